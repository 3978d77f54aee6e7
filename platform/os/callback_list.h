// callback_list.h
//
// A list of callbacks that a model calls when something changes, for any number of watchers.
// Add hands out a CallbackSubscription; the callback stays in the list exactly as long as that
// object lives, so a watcher that holds its subscriptions as members is unhooked when it goes
// and can never be called after it has gone, and no watcher can unhook another.
//
// Notify calls the callbacks in the order they were added. During a notification a callback may
// end any subscription (its own included, or by destroying its holder), add callbacks (they are
// first called by the next notification), notify again, or destroy the list (the notification
// then stops). A subscription may outlive its list; ending it then does nothing.
//
// Not thread-safe: the list and its subscriptions belong to the thread of the model that owns
// the list (the main thread for the wizard's models).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::os {

namespace internal {

// The part of a list's state that a subscription needs to remove its callback.
class CallbackListStateBase {
 public:
  virtual ~CallbackListStateBase() = default;
  virtual void Remove(uint64_t id) = 0;
};

}  // namespace internal

// Keeps one callback in one list while it lives. Move-only; an empty subscription (made by
// default, moved from or Reset) holds nothing.
class [[nodiscard]] CallbackSubscription {
 public:
  CallbackSubscription() = default;
  CallbackSubscription(std::weak_ptr<internal::CallbackListStateBase> list, uint64_t id)
      : list_(std::move(list)), id_(id) {}
  ~CallbackSubscription() { Reset(); }
  CallbackSubscription(CallbackSubscription&& other) noexcept
      : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}
  CallbackSubscription& operator=(CallbackSubscription&& other) noexcept {
    if (this != &other) {
      Reset();
      list_ = std::move(other.list_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  CallbackSubscription(const CallbackSubscription&) = delete;
  CallbackSubscription& operator=(const CallbackSubscription&) = delete;

  // Removes the callback now (nothing when the list has gone).
  void Reset() {
    if (id_ == 0) return;
    const uint64_t id = std::exchange(id_, 0);
    if (auto list = list_.lock()) list->Remove(id);
    list_.reset();
  }

 private:
  std::weak_ptr<internal::CallbackListStateBase> list_;
  uint64_t id_ = 0;  // 0: holds nothing
};

template <class Signature>
class CallbackList;

template <class... Args>
class CallbackList<void(Args...)> {
 public:
  using Callback = std::function<void(Args...)>;

  CallbackList() = default;
  ~CallbackList() { state_->list_gone = true; }
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;

  // Adds `callback` (an empty one is never called); it stays until the subscription ends.
  CallbackSubscription Add(Callback callback) {
    const uint64_t id = ++state_->last_id;
    state_->entries.push_back(std::make_unique<Entry>(Entry{id, std::move(callback), false}));
    return CallbackSubscription(state_, id);
  }

  // Calls every callback that was added before this call and is still subscribed.
  void Notify(Args... args) {
    if (state_->entries.empty()) return;
    // Held for the loop: a callback may destroy the list.
    const std::shared_ptr<State> state = state_;
    const size_t count = state->entries.size();
    ++state->notifying;
    struct EndOfNotification {
      State& state;
      ~EndOfNotification() {
        if (--state.notifying == 0 && state.removed_pending) state.Compact();
      }
    } end{*state};
    for (size_t i = 0; i < count && !state->list_gone; ++i) {
      // Fetched afresh: an Add inside a callback may have moved the vector (not its entries).
      Entry& entry = *state->entries[i];
      if (!entry.removed && entry.callback) entry.callback(args...);
    }
  }

 private:
  struct Entry {
    uint64_t id;
    Callback callback;
    bool removed;
  };

  struct State : internal::CallbackListStateBase {
    void Remove(uint64_t id) override {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->id != id) continue;
        if (notifying > 0) {
          // The callback may be running: it is dropped when the outermost notification ends.
          entries[i]->removed = true;
          removed_pending = true;
        } else {
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
      }
    }

    void Compact() {
      removed_pending = false;
      std::erase_if(entries, [](const std::unique_ptr<Entry>& e) { return e->removed; });
    }

    // Each entry on the heap, so a running callback stays put while others are added.
    std::vector<std::unique_ptr<Entry>> entries;
    uint64_t last_id = 0;
    int notifying = 0;  // nesting depth of Notify
    bool removed_pending = false;
    bool list_gone = false;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::os
