// device_host_test_util.h
//
// What a host sees through a device's callbacks (gets, sets, listed files, packets, events),
// kept with waits, for the device client's tests. The set callback carries no user value: the
// first recorder alive takes those reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

class DeviceHost {
 public:
  struct Get {
    int code;
    std::string block;
  };
  struct File {
    std::string name;
    std::string head;
    int size;
  };

  static void OnGet(int code, void* block, int length, void* user) {
    auto* h = static_cast<DeviceHost*>(user);
    h->Add([&] { h->gets_.push_back({code, std::string(static_cast<char*>(block), length)}); });
  }
  static void OnSet(int code, int result) {
    DeviceHost* h = current_;
    if (h) h->Add([&] { h->sets_.emplace_back(code, result); });
  }
  static void OnFile(const char* name, const char* head, int size, void* user) {
    auto* h = static_cast<DeviceHost*>(user);
    h->Add([&] { h->files_.push_back({name, head, size}); });
  }
  static int OnData(const uint8_t* packet, int length, void* user) {
    auto* h = static_cast<DeviceHost*>(user);
    h->Add([&] { h->data_.emplace_back(reinterpret_cast<const char*>(packet), length); });
    return 1;
  }
  static void OnEvent(int code, void* user) {
    auto* h = static_cast<DeviceHost*>(user);
    h->Add([&] { h->events_.push_back(code); });
  }

  DeviceHost() {
    std::lock_guard<std::mutex> lock(current_mutex_);
    if (!current_) current_ = this;
  }
  ~DeviceHost() {
    std::lock_guard<std::mutex> lock(current_mutex_);
    if (current_ == this) current_ = nullptr;
  }
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Waits until `pred(*this)` holds; reads the recorded vectors under the recorder's lock.
  template <typename Pred>
  bool Wait(Pred pred, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(*this); });
  }

  // Waits for a get reported under `code` and copies the first such block (which must be
  // that size).
  template <typename Block>
  bool Got(int code, Block& block) {
    std::string found;
    const bool ok = Wait([&](DeviceHost& h) {
      for (const Get& g : h.gets_) {
        if (g.code != code) continue;
        found = g.block;
        return true;
      }
      return false;
    });
    if (!ok || found.size() != sizeof block) return false;
    std::memcpy(&block, found.data(), sizeof block);
    return true;
  }

  std::vector<Get> gets_;
  std::vector<std::pair<int, int>> sets_;
  std::vector<File> files_;
  std::vector<std::string> data_;
  std::vector<int> events_;

 private:
  template <typename F>
  void Add(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
    cv_.notify_all();
  }
  static inline DeviceHost* current_ = nullptr;
  static inline std::mutex current_mutex_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Writes `text` into a fixed text field, cut to leave its NUL.
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

}  // namespace testutil
