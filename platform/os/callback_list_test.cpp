// Tests of CallbackList: watchers hooked and unhooked by their subscriptions, and every change of
// the list that a callback can make while a notification runs.
#include "platform/os/callback_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::os {
namespace {

// A watcher that notes what it saw and is unhooked when it goes.
struct Watcher {
  Watcher(CallbackList<void(int)>& list, std::vector<std::string>& log, std::string name)
      : subscription(list.Add([&log, name](int v) { log.push_back(name + std::to_string(v)); })) {}
  CallbackSubscription subscription;
};

TEST(CallbackList, EveryWatcherIsCalledInOrderUntilItsSubscriptionEnds) {
  CallbackList<void(int)> list;
  std::vector<std::string> log;
  list.Notify(0);  // nobody listens
  auto first = std::make_unique<Watcher>(list, log, "a");
  {
    Watcher second(list, log, "b");
    list.Notify(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1"})) << "a second watcher unhooks no one";
  }
  list.Notify(2);
  first.reset();
  list.Notify(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "a2"}));
}

TEST(CallbackList, SubscriptionsMoveResetAndIgnoreEmptyCallbacks) {
  CallbackList<void(int)> list;
  int calls = 0;
  CallbackSubscription a = list.Add([&](int) { ++calls; });
  CallbackSubscription empty_callback = list.Add(nullptr);
  CallbackSubscription moved = std::move(a);
  list.Notify(0);
  EXPECT_EQ(calls, 1) << "the moved subscription still holds the callback, once";

  CallbackSubscription b = list.Add([&](int) { calls += 10; });
  b = std::move(moved);  // b's own callback goes, moved's stays
  list.Notify(0);
  EXPECT_EQ(calls, 2);
  b.Reset();
  b.Reset();
  list.Notify(0);
  EXPECT_EQ(calls, 2);
}

TEST(CallbackList, ArgumentsReachEveryCallbackUnchanged) {
  CallbackList<void(const std::string&, int)> list;
  std::vector<std::string> seen;
  auto a = list.Add([&](const std::string& s, int n) { seen.push_back(s + std::to_string(n)); });
  auto b = list.Add([&](const std::string& s, int n) { seen.push_back(s + std::to_string(n)); });
  list.Notify("row", 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"row7", "row7"}));
}

// What a callback does to the list during a notification, and who is called then and next time.
TEST(CallbackList, ChangesMadeDuringANotification) {
  struct Case {
    const char* what;
    // Runs inside the first callback; subs[1] and subs[2] hold the second and third.
    std::function<void(CallbackList<void()>&, std::vector<CallbackSubscription>&,
                       std::vector<std::string>&)>
        act;
    std::vector<std::string> first_pass;
    std::vector<std::string> second_pass;
  };
  const Case cases[] = {
      {"ends its own subscription",
       [](auto&, auto& subs, auto&) { subs[0].Reset(); },
       {"a", "b", "c"},
       {"b", "c"}},
      {"ends a later one, which is then not called",
       [](auto&, auto& subs, auto&) { subs[1].Reset(); },
       {"a", "c"},
       {"a", "c"}},
      {"ends every subscription, its own by moving it away",
       [](auto&, auto& subs, auto&) {
         CallbackSubscription gone = std::move(subs[0]);
         subs[1].Reset();
         subs[2].Reset();
       },
       {"a"},
       {}},
      {"adds one, first called next time",
       [](auto& list, auto& subs, auto& log) {
         if (subs.size() == 3) subs.push_back(list.Add([&log] { log.push_back("d"); }));
       },
       {"a", "b", "c"},
       {"a", "b", "c", "d"}},
      {"notifies again from inside",
       [](auto& list, auto&, auto& log) {
         static int depth = 0;
         if (depth++ == 0) {
           log.push_back("[");
           list.Notify();
           log.push_back("]");
         }
         --depth;
       },
       {"a", "[", "a", "b", "c", "]", "b", "c"},
       {"a", "[", "a", "b", "c", "]", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallbackList<void()> list;
    std::vector<std::string> log;
    std::vector<CallbackSubscription> subs;
    subs.reserve(8);  // the case's own Add must not move the subscriptions being used
    subs.push_back(list.Add([&] {
      log.push_back("a");
      c.act(list, subs, log);
    }));
    subs.push_back(list.Add([&] { log.push_back("b"); }));
    subs.push_back(list.Add([&] { log.push_back("c"); }));
    list.Notify();
    EXPECT_EQ(log, c.first_pass);
    log.clear();
    list.Notify();
    EXPECT_EQ(log, c.second_pass);
  }
}

// A watcher destroyed from inside a callback (its own or another's) is never called afterwards,
// and its callback object lives until it has returned.
TEST(CallbackList, HolderDestroyedInsideACallback) {
  CallbackList<void(int)> list;
  std::vector<std::string> log;
  std::optional<Watcher> later;
  std::optional<CallbackSubscription> self;
  auto guard = std::make_shared<int>(5);
  self = list.Add([&self, &log, guard](int v) {
    self.reset();  // the holder and its subscription go while this runs
    log.push_back("self" + std::to_string(v + *guard));  // captures are still alive
  });
  auto killer = list.Add([&](int) { later.reset(); });
  later.emplace(list, log, "later");
  list.Notify(1);
  list.Notify(2);
  EXPECT_EQ(log, (std::vector<std::string>{"self6"}));
  EXPECT_EQ(guard.use_count(), 1) << "the removed callback was freed after the notification";
}

TEST(CallbackList, SubscriptionsMayOutliveTheirList) {
  std::vector<std::string> log;
  std::optional<Watcher> watcher;
  {
    CallbackList<void(int)> list;
    watcher.emplace(list, log, "w");
    list.Notify(1);
  }
  watcher->subscription.Reset();  // the list went first: nothing to do, nothing touched
  watcher.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"w1"}));
}

TEST(CallbackList, ListDestroyedByOneOfItsCallbacksStopsTheNotification) {
  auto list = std::make_unique<CallbackList<void()>>();
  std::vector<std::string> log;
  auto a = list->Add([&] {
    log.push_back("a");
    list.reset();
  });
  auto b = list->Add([&] { log.push_back("b"); });
  list->Notify();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  a.Reset();
}

}  // namespace
}  // namespace platform::os
