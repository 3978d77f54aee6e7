// The UDP listener's synchronised delivery, on a test main thread.
#include "platform/net/udp_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/net/udp_socket.h"
#include "testing/main_thread_hooks.h"
#include "testing/udp_peer.h"

namespace platform::net {
namespace {

using fakes::PumpedHook;

std::string AsText(const Datagram& d) { return std::string(d.bytes.begin(), d.bytes.end()); }

TEST(UdpListener, DeliversInOrderOnTheMainThreadOneAtATime) {
  for (bool can_post : {true, false}) {
    SCOPED_TRACE(can_post ? "queuing hook" : "synchronous hook");
    PumpedHook hook(can_post);
    UdpListener listener(hook);
    std::vector<std::string> got;
    std::vector<std::string> peers;
    bool off_main = false;
    const auto main = std::this_thread::get_id();
    listener.OnRead = [&](const Datagram& d) {
      off_main = off_main || std::this_thread::get_id() != main;
      got.push_back(AsText(d));
      peers.push_back(d.peer_ip + ":" + std::to_string(d.peer_port));
    };
    const uint16_t port = listener.Start(0);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(listener.IsActive());
    EXPECT_EQ(listener.Port(), port);

    UdpSocket sender;
    ASSERT_TRUE(sender.Bind(0, "127.0.0.1"));
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
      expected.push_back("datagram " + std::to_string(i));
      ASSERT_TRUE(sender.SendTo("127.0.0.1", port, expected.back().data(), expected.back().size()));
    }
    // One delivery job at a time, however many datagrams wait.
    ASSERT_TRUE(hook.PumpUntil([&] {
      EXPECT_LE(hook.Queued(), 1u);
      return got.size() == expected.size();
    }));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(off_main);
    EXPECT_EQ(peers[0], "127.0.0.1:" + std::to_string(sender.LocalPort()));
    listener.Stop();
    EXPECT_FALSE(listener.IsActive());
  }
}

// A burst far beyond the socket's default buffer arrives while the main thread is busy: the
// receive thread keeps draining, the main thread then gets every datagram in order, in
// batches, and a stop between batches drops the rest.
TEST(UdpListener, BurstWhileTheMainThreadIsBusy) {
  constexpr int kBurst = 2000;
  PumpedHook hook;
  UdpListener listener(hook);
  std::vector<int> got;
  std::vector<size_t> batch_ends;  // deliveries so far at each batch end
  listener.OnRead = [&](const Datagram& d) {
    int n = -1;
    if (d.bytes.size() == 516) std::memcpy(&n, d.bytes.data(), sizeof n);
    got.push_back(n);
  };
  listener.OnBatchEnd = [&] { batch_ends.push_back(got.size()); };
  const uint16_t port = listener.Start(0);
  ASSERT_NE(port, 0);

  UdpSocket sender;
  ASSERT_TRUE(sender.Bind(0, "127.0.0.1"));
  auto burst = [&](int first) {
    std::vector<uint8_t> reply(516, 0x5A);  // the size of a "DH" search reply
    for (int i = first; i < first + kBurst; ++i) {
      std::memcpy(reply.data(), &i, sizeof i);
      ASSERT_TRUE(sender.SendTo("127.0.0.1", port, reply.data(), reply.size()));
    }
  };
  burst(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the main thread is busy
  ASSERT_TRUE(hook.PumpUntil([&] { return got.size() == kBurst; }, 20000));
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(got[i], i) << "out of order or lost";
  EXPECT_EQ(listener.QueueDropped(), 0u);
  ASSERT_FALSE(batch_ends.empty());
  EXPECT_EQ(batch_ends.back(), got.size()) << "a batch end follows the last delivery";
  EXPECT_LT(batch_ends.size(), got.size()) << "deliveries come in batches";

  // A second burst, stopped part-way: nothing more after Stop returned.
  got.clear();
  burst(kBurst);
  ASSERT_TRUE(hook.PumpUntil([&] { return !got.empty(); }, 20000));
  listener.Stop();
  const size_t at_stop = got.size();
  hook.PumpUntil([&] { return hook.Queued() == 0; }, 1000);
  EXPECT_EQ(got.size(), at_stop);
  EXPECT_LT(at_stop, static_cast<size_t>(kBurst));
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], kBurst + static_cast<int>(i));
}

// Accept runs on the receive thread: what it refuses is counted and never queued.
TEST(UdpListener, AcceptDropsBeforeTheQueue) {
  PumpedHook hook;
  UdpListener listener(hook);
  std::vector<std::string> got;
  listener.OnRead = [&](const Datagram& d) { got.push_back(AsText(d)); };
  bool accept_on_main = false;
  const auto main = std::this_thread::get_id();
  listener.Accept = [&](const uint8_t* data, size_t size) {
    accept_on_main = accept_on_main || std::this_thread::get_id() == main;
    return size > 0 && data[0] == 'k';
  };
  const uint16_t port = listener.Start(0);
  ASSERT_NE(port, 0);
  UdpSocket sender;
  ASSERT_TRUE(sender.Bind(0, "127.0.0.1"));
  for (const std::string text : {"keep 1", "drop 1", "", "keep 2", "drop 2", "drop 3"}) {
    ASSERT_TRUE(sender.SendTo("127.0.0.1", port, text.data(), text.size()));
  }
  ASSERT_TRUE(hook.PumpUntil([&] { return got.size() == 2 && listener.Rejected() == 4; }));
  EXPECT_EQ(got, (std::vector<std::string>{"keep 1", "keep 2"}));
  EXPECT_FALSE(accept_on_main);
  EXPECT_EQ(listener.QueueDropped(), 0u);
  EXPECT_GT(listener.PeakQueuedBytes(), 0u);
  EXPECT_EQ(listener.QueuedBytes(), 0u);
}

TEST(UdpListener, RepliesLeaveFromTheListenersPort) {
  PumpedHook hook;
  UdpListener listener(hook);
  std::vector<std::string> got;
  listener.OnRead = [&](const Datagram& d) { got.push_back(AsText(d)); };
  const uint16_t port = listener.Start(0);
  ASSERT_NE(port, 0);
  fakes::UdpPeer peer;
  ASSERT_NE(peer.Start(), 0);
  peer.SetResponder(fakes::Echo());
  ASSERT_TRUE(listener.SendTo("127.0.0.1", peer.port(), "ping", 4));
  ASSERT_TRUE(hook.PumpUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0], "ping");
  EXPECT_EQ(peer.Received()[0].from_port, port);
}

TEST(UdpListener, StopOnTheMainThreadDropsAWaitingDelivery) {
  PumpedHook hook;
  int calls = 0;
  {
    UdpListener listener(hook);
    listener.OnRead = [&](const Datagram&) { ++calls; };
    const uint16_t port = listener.Start(0);
    ASSERT_NE(port, 0);
    UdpSocket sender;
    ASSERT_TRUE(sender.Open());
    ASSERT_TRUE(sender.SendTo("127.0.0.1", port, "x", 1));
    ASSERT_TRUE(hook.WaitQueued(1));  // the receive thread now waits for the main thread
    listener.Stop();                  // must not wait for the delivery
  }
  hook.PumpUntil([&] { return hook.Queued() == 0; }, 1000);  // the stale delivery runs late
  EXPECT_EQ(calls, 0);
}

TEST(UdpListener, StopFromInsideTheHandler) {
  for (bool can_post : {true, false}) {
    SCOPED_TRACE(can_post ? "queuing hook" : "synchronous hook");
    PumpedHook hook(can_post);
    UdpListener listener(hook);
    int calls = 0;
    listener.OnRead = [&](const Datagram&) {
      ++calls;
      listener.Stop();
    };
    const uint16_t port = listener.Start(0);
    ASSERT_NE(port, 0);
    UdpSocket sender;
    ASSERT_TRUE(sender.Open());
    ASSERT_TRUE(sender.SendTo("127.0.0.1", port, "a", 1));
    ASSERT_TRUE(sender.SendTo("127.0.0.1", port, "b", 1));
    ASSERT_TRUE(hook.PumpUntil([&] { return calls > 0; }));
    EXPECT_FALSE(listener.IsActive());
    // Restarting joins the old receive thread; only the new listener's datagrams arrive.
    const uint16_t again = listener.Start(0);
    ASSERT_NE(again, 0);
    ASSERT_TRUE(sender.SendTo("127.0.0.1", again, "c", 1));
    ASSERT_TRUE(hook.PumpUntil([&] { return calls > 1; }));
    EXPECT_EQ(calls, 2);
  }
}

TEST(UdpListener, SynchronousHookThatShutsDownReleasesStop) {
  PumpedHook hook(/*can_post=*/false);
  UdpListener listener(hook);
  listener.OnRead = [](const Datagram&) {};
  const uint16_t port = listener.Start(0);
  ASSERT_NE(port, 0);
  UdpSocket sender;
  ASSERT_TRUE(sender.Open());
  ASSERT_TRUE(sender.SendTo("127.0.0.1", port, "x", 1));
  ASSERT_TRUE(hook.WaitQueued(1));
  hook.ShutDown();  // the hook gives up on the waiting call, so Stop can join
  listener.Stop();
  EXPECT_FALSE(listener.IsActive());
}

TEST(UdpListener, StartSkipsAHeldPort) {
  PumpedHook hook;
  UdpSocket held;
  ASSERT_TRUE(held.Bind(0));
  UdpListener listener(hook);
  const uint16_t port = listener.Start(held.LocalPort(), 50);
  ASSERT_NE(port, 0);
  EXPECT_NE(port, held.LocalPort());
  UdpListener none(hook);
  EXPECT_EQ(none.Start(held.LocalPort(), 1), 0);
  EXPECT_FALSE(none.IsActive());
}

}  // namespace
}  // namespace platform::net
