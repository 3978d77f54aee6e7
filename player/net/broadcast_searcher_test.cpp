// The player's broadcast search against a scripted peer on loopback: replies as records, the
// zero behind every datagram, what never reaches the callback, the process searcher's
// references, and the callback's end at release.
#include "player/net/broadcast_searcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_settings.h"
#include "testing/udp_peer.h"

namespace {

using fakes::Bytes;
using fakes::ReceivedDatagram;
using fakes::UdpPeer;
using fakes::UdpReply;

Bytes Reply(const std::string& ip, uint16_t http_port, const std::string& name, size_t size = 516) {
  Bytes b(size, 0);
  const uint8_t head[4] = {'D', 'H', 0x01, 0x08};
  std::memcpy(b.data(), head, 4);
  std::memcpy(b.data() + 4, ip.data(), ip.size());
  if (size > 91) {
    b[90] = static_cast<uint8_t>(http_port & 0xff);
    b[91] = static_cast<uint8_t>(http_port >> 8);
  }
  if (size > 124 + name.size()) std::memcpy(b.data() + 124, name.data(), name.size());
  return b;
}

Bytes Ack(uint32_t value) {
  Bytes b(328, 0);
  const uint8_t head[4] = {'D', 'H', 0x02, 0x08};
  std::memcpy(b.data(), head, 4);
  std::memcpy(b.data() + 324, &value, 4);
  return b;
}

// What the search callback saw: each record's bytes up to the end of the receive buffer.
class Seen {
 public:
  static void OnReply(SearchReply* reply, void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->records_.emplace_back(reinterpret_cast<const char*>(reply),
                             BroadcastSearcher::kReceiveBufferSize + 1 - 4);
    s->changed_.notify_all();
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return records_.size() >= n; });
  }
  std::vector<std::string> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> records_;
};

const SearchReply& AsReply(const std::string& record) {
  return *reinterpret_cast<const SearchReply*>(record.data());
}

class SearcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(camera_.Start(), 0);
    platform::net::MapPort(BroadcastSearcher::kDhPort, camera_.port());
  }
  void TearDown() override {
    while (broadcast_search::Current()) broadcast_search::UnInitialization();
    platform::net::ClearPortMap();
  }
  // Sends `bytes` to the searcher straight from the peer, then an acknowledgement, and waits
  // for it: once it is in, the datagram before it has been handled.
  void SendAndSettle(const Bytes& bytes) {
    std::shared_ptr<BroadcastSearcher> s = broadcast_search::Current();
    ASSERT_TRUE(s);
    ASSERT_TRUE(camera_.SendTo("127.0.0.1", s->LocalPort(), bytes));
    ASSERT_TRUE(camera_.SendTo("127.0.0.1", s->LocalPort(), Ack(0x8000)));
    ASSERT_TRUE(s->Acknowledged().WaitFor(10000));
  }

  UdpPeer camera_;
  Seen seen_;
};

TEST_F(SearcherTest, ProbeAndRepliesOneCallbackEach) {
  struct Case {
    const char* what;
    std::vector<Bytes> replies;
  };
  const Case cases[] = {
      {"two cameras", {Reply("10.1.2.3", 80, "front"), Reply("10.1.2.4", 8081, "back")}},
      {"one camera twice", {Reply("10.1.2.3", 80, "front"), Reply("10.1.2.3", 80, "front")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UdpReply> replies;
    for (const Bytes& b : c.replies) {
      UdpReply reply;
      reply.bytes = b;
      replies.push_back(reply);
    }
    camera_.SetResponder(fakes::ReplyWith(replies));
    camera_.ClearReceived();
    Seen seen;
    ASSERT_EQ(broadcast_search::Initialization(), 1);
    ASSERT_EQ(broadcast_search::Search(&Seen::OnReply, &seen), 1);
    ASSERT_TRUE(seen.WaitCount(2));
    SendAndSettle(Ack(0x8000));  // nothing more is on its way
    const std::vector<std::string> records = seen.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(AsReply(records[0]).ip, "10.1.2.3");
    EXPECT_EQ(AsReply(records[0]).http_port, 80);
    EXPECT_STREQ(AsReply(records[0]).name, "front");
    EXPECT_STREQ(AsReply(records[1]).ip, c.what[0] == 't' ? "10.1.2.4" : "10.1.2.3");

    const std::vector<ReceivedDatagram> probes = camera_.Received();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].bytes, (Bytes{'D', 'H', 0x01, 0x01}));
    EXPECT_EQ(probes[0].from_port, broadcast_search::Current()->LocalPort());
    EXPECT_EQ(broadcast_search::UnInitialization(), 1);
  }
}

// Short and full datagrams: fields past the received bytes read zero, and a text that fills
// the whole datagram still ends inside the buffer.
TEST_F(SearcherTest, RecordsEndInZeros) {
  ASSERT_EQ(broadcast_search::Initialization(), 1);
  ASSERT_EQ(broadcast_search::Search(&Seen::OnReply, &seen_), 1);
  Bytes full = Reply("", 0, "", BroadcastSearcher::kReceiveBufferSize);
  std::memset(full.data() + 4, 'A', full.size() - 4);
  SendAndSettle(full);
  SendAndSettle(Reply("10.9.8.7", 80, "", 100));
  const std::vector<std::string> records = seen_.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::strlen(records[0].data()), BroadcastSearcher::kReceiveBufferSize - 4);
  const SearchReply& short_reply = AsReply(records[1]);
  EXPECT_STREQ(short_reply.ip, "10.9.8.7");
  EXPECT_EQ(short_reply.http_port, 80);
  EXPECT_STREQ(short_reply.name, "");  // past the datagram's 100 bytes
  EXPECT_EQ(records[1].find_first_not_of('\0', 96), std::string::npos);
}

// What the receive thread must skip without ending: set acknowledgements, other datagrams, an
// empty one.
TEST_F(SearcherTest, OtherDatagramsNeverReachTheCallbackNorStopTheSearch) {
  ASSERT_EQ(broadcast_search::Initialization(), 1);
  ASSERT_EQ(broadcast_search::Search(&Seen::OnReply, &seen_), 1);
  Bytes not_success = Ack(0x4000);
  SendAndSettle(not_success);
  SendAndSettle(Bytes{});
  SendAndSettle(Bytes{'D', 'H', 0x01});
  SendAndSettle(Bytes{'X', 'H', 0x01, 0x08, '1'});
  SendAndSettle(Bytes{'D', 'H', 0x01, 0x09});
  EXPECT_TRUE(seen_.records().empty());
  EXPECT_FALSE(broadcast_search::Current()->Acknowledged().IsSet());  // 0x4000 set nothing
  SendAndSettle(Reply("10.0.0.9", 80, "after"));
  ASSERT_EQ(seen_.records().size(), 1u);
  EXPECT_STREQ(AsReply(seen_.records()[0]).name, "after");
}

TEST_F(SearcherTest, ReferencesShareOneSearcher) {
  EXPECT_EQ(broadcast_search::Search(&Seen::OnReply, &seen_), 0);  // none yet
  EXPECT_EQ(broadcast_search::UnInitialization(), 1);              // none: still 1
  ASSERT_EQ(broadcast_search::Initialization(), 1);
  const std::shared_ptr<BroadcastSearcher> first = broadcast_search::Current();
  const uint16_t port = first->LocalPort();
  ASSERT_NE(port, 0);
  ASSERT_EQ(broadcast_search::Initialization(), 1);
  EXPECT_EQ(broadcast_search::Current(), first);
  EXPECT_EQ(first->LocalPort(), port);

  // The first release leaves it open but forgets the pair.
  ASSERT_EQ(broadcast_search::Search(&Seen::OnReply, &seen_), 1);
  EXPECT_EQ(broadcast_search::UnInitialization(), 1);
  ASSERT_EQ(broadcast_search::Current(), first);
  SendAndSettle(Reply("10.0.0.1", 80, "forgotten"));
  EXPECT_TRUE(seen_.records().empty());

  // The last closes it.
  EXPECT_EQ(broadcast_search::UnInitialization(), 1);
  EXPECT_FALSE(broadcast_search::Current());
  EXPECT_FALSE(first->IsListening());
}

// A value that is no destination is told once on standard error, with what is used instead.
TEST_F(SearcherTest, DestinationFromTheEnvironment) {
  struct Case {
    const char* value;
    const char* ip;
    uint16_t port;  // 0: the mapped "DH" port
    bool told;
  };
  const Case cases[] = {
      {"127.0.0.5:4321", "127.0.0.5", 4321, false},
      {"127.0.0.6", "127.0.0.6", 0, false},
      {"127.0.0.7:0", "127.0.0.1", 0, true},
      {"127.0.0.7:70000", "127.0.0.1", 0, true},
      {"127.0.0.7:80x", "127.0.0.1", 0, true},
      {"camera.local:80", "127.0.0.1", 0, true},
      {"localhost", "127.0.0.1", 0, true},
      {"127.0.0.300", "127.0.0.1", 0, true},
      {"127.0.0.300", "127.0.0.1", 0, false},  // told once
      {"", "127.0.0.1", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("ZELVIO_BROADCAST", c.value, 1);
    testing::internal::CaptureStderr();
    BroadcastSearcher searcher;
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(searcher.DestinationAddress(), c.ip);
    EXPECT_EQ(searcher.DestinationPort(), c.port != 0 ? c.port : camera_.port());
    EXPECT_EQ(told, c.told ? "ZELVIO_BROADCAST=\"" + std::string(c.value) +
                                 "\" is ignored: not an IPv4 address (a.b.c.d or a.b.c.d:port); "
                                 "using 127.0.0.1:" +
                                 std::to_string(camera_.port()) + "\n"
                           : "");
  }
  unsetenv("ZELVIO_BROADCAST");
}

// A release returns only after a running callback has returned, and nothing is called after.
TEST_F(SearcherTest, NoCallbackAfterTheReleaseReturned) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    std::atomic<bool> running{false};
    std::atomic<bool> released{false};
    std::atomic<int> late{0};
  } gate;
  auto on_reply = [](SearchReply*, void* user) {
    auto* g = static_cast<Gate*>(user);
    if (g->released) ++g->late;
    g->running = true;
    {
      std::lock_guard<std::mutex> lock(g->mutex);
      g->entered = true;
      g->changed.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still running at release
    g->running = false;
  };
  for (int references : {1, 2}) {
    SCOPED_TRACE(references);
    gate.entered = false;
    for (int i = 0; i < references; ++i) ASSERT_EQ(broadcast_search::Initialization(), 1);
    const std::shared_ptr<BroadcastSearcher> searcher = broadcast_search::Current();
    ASSERT_EQ(broadcast_search::Search(on_reply, &gate), 1);
    for (int i = 0; i < 3; ++i) {
      camera_.SendTo("127.0.0.1", searcher->LocalPort(), Reply("10.0.0.2", 80, "busy"));
    }
    {
      std::unique_lock<std::mutex> lock(gate.mutex);
      ASSERT_TRUE(
          gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.entered; }));
    }
    EXPECT_EQ(broadcast_search::UnInitialization(), 1);
    gate.released = true;
    EXPECT_FALSE(gate.running);
    if (references == 2) SendAndSettle(Reply("10.0.0.2", 80, "late"));
    EXPECT_EQ(gate.late, 0);
    while (broadcast_search::Current()) broadcast_search::UnInitialization();
    gate.released = false;
  }
}

// A release from inside the callback neither waits for itself nor frees the searcher under it.
TEST_F(SearcherTest, LastReleaseFromInsideTheCallback) {
  struct State {
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
  } state;
  auto on_reply = [](SearchReply*, void* user) {
    auto* s = static_cast<State*>(user);
    if (s->calls++ == 0) s->result = broadcast_search::UnInitialization();
  };
  ASSERT_EQ(broadcast_search::Initialization(), 1);
  const std::shared_ptr<BroadcastSearcher> searcher = broadcast_search::Current();
  ASSERT_EQ(broadcast_search::Search(on_reply, &state), 1);
  camera_.SendTo("127.0.0.1", searcher->LocalPort(), Reply("10.0.0.3", 80, "a"));
  camera_.SendTo("127.0.0.1", searcher->LocalPort(), Reply("10.0.0.3", 80, "b"));
  for (int i = 0; i < 1000 && searcher->IsListening(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(searcher->IsListening());
  EXPECT_EQ(state.result, 1);
  EXPECT_EQ(state.calls, 1);
  EXPECT_FALSE(broadcast_search::Current());
}

// An open that fails leaves the searcher; the next Initialization opens it.
TEST_F(SearcherTest, FailedOpenIsRetried) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Fill every descriptor, then free exactly one: the searcher's stop signal takes it and its
  // socket finds none.
  std::vector<int> held;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  ASSERT_GE(held.size(), 2u);
  close(held.back());
  held.pop_back();
  const int first = broadcast_search::Initialization();
  close(held.back());
  held.pop_back();
  const int second = broadcast_search::Initialization();
  for (int fd : held) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ASSERT_TRUE(broadcast_search::Current());
  EXPECT_NE(broadcast_search::Current()->LocalPort(), 0);
  SendAndSettle(Ack(0x8000));
}

}  // namespace
