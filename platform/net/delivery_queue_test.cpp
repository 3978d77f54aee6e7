// The bounds of the hand-over queue: by items, by bytes and by age, each dropping the oldest
// and counting it, on a test main thread with a clock of the test's own.
#include "platform/net/delivery_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "testing/main_thread_hooks.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

struct Item {
  int n = 0;
  size_t bytes = 100;
};
size_t DeliveryBytes(const Item& item) { return item.bytes; }

TEST(DeliveryQueue, BoundsDropTheOldestAndCountThem) {
  struct Push {
    std::chrono::milliseconds at;  // on the test's clock
    std::vector<Item> items;
  };
  struct Case {
    const char* what;
    DeliveryLimits limits;
    std::vector<Push> pushes;  // the main thread is busy meanwhile
    std::chrono::milliseconds delivered_at;
    std::vector<int> delivered;
    uint64_t dropped;
    size_t peak_bytes;
  };
  DeliveryLimits roomy;
  roomy.age = 3s;
  DeliveryLimits three_items = roomy;
  three_items.items = 3;
  DeliveryLimits bytes_250 = roomy;
  bytes_250.bytes = 250;
  const Case cases[] = {
      {"within every bound", roomy, {{0ms, {{1}, {2}, {3}}}}, 10ms, {1, 2, 3}, 0, 300},
      {"items beyond the count",
       three_items,
       {{0ms, {{1}, {2}, {3}, {4}, {5}}}},
       10ms,
       {3, 4, 5},
       2,
       300},
      {"bytes beyond the limit",
       bytes_250,
       {{0ms, {{1}, {2}}}, {1ms, {{3, 120}}}},
       10ms,
       {2, 3},
       1,
       220},
      {"an item larger than the whole limit",
       bytes_250,
       {{0ms, {{1}, {2, 300}, {3}}}},
       10ms,
       {1, 3},
       1,
       200},
      {"stale when more arrives", roomy, {{0ms, {{1}, {2}}}, {3500ms, {{3}}}}, 3600ms, {3}, 2, 200},
      {"stale by the time the main thread comes",
       roomy,
       {{0ms, {{1}}}, {2000ms, {{2}}}},
       4000ms,
       {2},
       1,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::PumpedHook hook;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    const auto start = now;
    DeliveryLimits limits = c.limits;
    limits.now = [&now] { return now; };
    std::vector<int> got;
    auto queue = std::make_shared<DeliveryQueue<Item>>(
        hook, [&](const Item& item) { got.push_back(item.n); }, nullptr, limits);
    for (const Push& p : c.pushes) {
      now = start + p.at;
      std::vector<Item> items = p.items;
      ASSERT_TRUE(queue->Push(items));
    }
    now = start + c.delivered_at;
    ASSERT_TRUE(hook.PumpUntil([&] { return hook.Queued() == 0; }));
    EXPECT_EQ(got, c.delivered);
    EXPECT_EQ(queue->Dropped(), c.dropped);
    EXPECT_EQ(queue->PeakBytes(), c.peak_bytes);
    EXPECT_EQ(queue->QueuedBytes(), 0u);
    queue->Stop();
  }
}

// A flood far beyond the bounds while the main thread never comes: the bytes that wait never
// pass the limit, and once the main thread comes it gets only the newest.
TEST(DeliveryQueue, FloodWhileTheMainThreadIsAwayStaysWithinTheBytes) {
  fakes::PumpedHook hook;
  DeliveryLimits limits;
  limits.bytes = 64 * 1024;
  std::vector<int> got;
  auto queue = std::make_shared<DeliveryQueue<Item>>(
      hook, [&](const Item& item) { got.push_back(item.n); }, nullptr, limits);
  constexpr int kFlood = 100000;
  for (int first = 0; first < kFlood; first += 64) {
    std::vector<Item> items;
    for (int n = first; n < std::min(first + 64, kFlood); ++n) items.push_back({n, 1000});
    ASSERT_TRUE(queue->Push(items));
    ASSERT_LE(queue->QueuedBytes(), limits.bytes);
  }
  EXPECT_LE(queue->PeakBytes(), limits.bytes);
  ASSERT_TRUE(hook.PumpUntil([&] { return hook.Queued() == 0; }));
  ASSERT_EQ(got.size(), 65u);  // 64 KiB of 1,000-byte items
  EXPECT_EQ(got.back(), kFlood - 1);
  EXPECT_EQ(queue->Dropped(), static_cast<uint64_t>(kFlood) - got.size());
  queue->Stop();
}

}  // namespace
}  // namespace platform::net
