// The device client against the media server: the exact request bytes, the watchdog on a fake
// clock, events for the status and alarm packets, audio, and talk packets up the connection.
#include "player/net/tcp_net_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "player/net/media_packet.h"
#include "testing/mains/harness.h"
#include "testing/media_server.h"

namespace {

using fakes::MediaPacket;
using fakes::MediaScript;
using fakes::MediaServer;

// What the host sees: events and frames, with waits.
class Host {
 public:
  // Called on the device's receive and watchdog threads, so each code is appended under the lock
  // and every waiter is woken to recheck its count.
  static void OnEvent(int code, void* user) {
    auto* h = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(h->mutex_);
    h->events_.push_back(code);
    h->cv_.notify_all();
  }
  // Copies the packet bytes into a string, so later comparisons hold whatever the device does with
  // its buffer afterwards.
  static int OnFrame(const uint8_t* packet, int length, void* user) {
    auto* h = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(h->mutex_);
    h->frames_.emplace_back(reinterpret_cast<const char*>(packet), static_cast<size_t>(length));
    h->cv_.notify_all();
    return 1;
  }
  // The predicate form returns at once if n events already arrived before the call, and survives
  // spurious wakeups; false means fewer than n came within the timeout (5 s by default).
  bool WaitEvents(size_t n, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return events_.size() >= n; });
  }
  bool WaitFrames(size_t n, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return frames_.size() >= n; });
  }
  // Returns a copy taken under the lock, so a test can compare it while device threads keep
  // appending.
  std::vector<int> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> events_;
  std::vector<std::string> frames_;
};

// DeviceInfo is zero-initialised and each copy stops one byte short of the field, so an overlong
// value is truncated yet still ends in a zero byte.
DeviceInfo Camera(const char* host, int port, const char* user = "admin",
                  const char* password = "123456") {
  DeviceInfo info{};
  std::strncpy(info.user, user, sizeof(info.user) - 1);
  std::strncpy(info.password, password, sizeof(info.password) - 1);
  std::strncpy(info.host, host, sizeof(info.host) - 1);
  info.port = port;
  return info;
}

class DeviceTest : public ::testing::Test {
 protected:
  // Short polls and timeouts keep each test to milliseconds; the clock is the fake one, so silence
  // is reached only through clock_.Advance and never by wall time passing.
  StreamSettings Settings() {
    StreamSettings s;
    s.connect_timeout_ms = 500;
    s.receive_poll_ms = 20;
    s.resolve_interval_ms = 50;
    s.resolved_poll_ms = 2;
    s.watchdog_pass_ms = 2;
    s.watchdog_frozen_poll_ms = 2;
    s.clock = &clock_;
    return s;
  }
  // The event callback is set before any stream starts, so the first event (the silence that opens
  // the stream) is never missed.
  std::unique_ptr<CTcpNetDevice> Make(const DeviceInfo& info) {
    auto device = std::make_unique<CTcpNetDevice>(info, Settings());
    device->set_event_callback(&Host::OnEvent, &host_);
    return device;
  }

  platform::os::FakeClock clock_;
  MediaServer server_;
  Host host_;
};

const char kHeaderBlock[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, application/QVOD, */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "UA-CPU: x86\r\n"
    "Accept-Encoding: gzip,deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; windows NT 5.1; .NET CLR 1.1.4222; .NET CLR "
    "2.0.50727)\r\n";

// The Host line carries the host exactly as configured, not the resolved address; the blank line
// that ends the headers closes the block, e.g. "...Host: localhost:8080\r\nConnection:
// Keep-Alive\r\n\r\n".
std::string HeaderBlock(const std::string& host, int port) {
  return kHeaderBlock + ("Host: " + host + ":" + std::to_string(port)) +
         "\r\nConnection: Keep-Alive\r\n\r\n";
}

TEST_F(DeviceTest, OpensTheStreamWithTheExactRequestThenDeliversFrames) {
  const std::string key = MediaPacket(kPacketH264KeyFrame, std::string(4000, 'k'), 1);
  const std::string jpeg = MediaPacket(kPacketJpeg, "jpeg", 2);
  // The JPEG packet is written split rather than in one piece, so the frame check below holds only
  // if the receiver joins partial reads into whole packets.
  server_.QueueScript(MediaScript().Write(key).WriteSplit(jpeg, 7, 1));
  auto device = Make(Camera("localhost", server_.port()));
  EXPECT_EQ(device->startStream(1, &Host::OnFrame, &host_), 1);
  ASSERT_TRUE(host_.WaitEvents(2));
  // The first open is reported like a reopen: silence, then the result of opening.
  EXPECT_EQ(host_.events(), (std::vector<int>{kEventSilence, kEventReopened}));
  ASSERT_TRUE(server_.WaitForRequests(1));
  EXPECT_EQ(server_.requests()[0],
            "GET /livestream.cgi?user=admin&pwd=123456&streamid=1&audio=0&filename= "
            "HTTP/1.1\r\n" +
                HeaderBlock("localhost", server_.port()));
  // The request names "localhost" while the connection goes to the address the resolver found.
  EXPECT_EQ(device->ResolvedAddress(), "127.0.0.1");
  ASSERT_TRUE(host_.WaitFrames(2));
  EXPECT_EQ(host_.frames(), (std::vector<std::string>{key, jpeg}));
  EXPECT_EQ(device->stopStream(), 1);
}

// Worked case: space becomes %20, & %26, % %25, # %23, and CR LF %0D%0A; the colon passes
// unescaped, so no credential can end the request line or add a header.
TEST_F(DeviceTest, CredentialsThatWouldBreakTheRequestLineAreEscaped) {
  auto device = Make(Camera("127.0.0.1", server_.port(), "a b&c", "p%w#d\r\nX: 1"));
  device->startStream(0, &Host::OnFrame, &host_);
  ASSERT_TRUE(server_.WaitForRequests(1));
  const std::string request = server_.requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "GET /livestream.cgi?user=a%20b%26c&pwd=p%25w%23d%0D%0AX:%201&streamid=0&audio=0"
            "&filename= HTTP/1.1");
  // Letters, digits and . _ - ~ = + pass unchanged.
  EXPECT_EQ(EscapeRequestValue("plain.Name_9-~=+"), "plain.Name_9-~=+");
  device->stopStream();
}

TEST_F(DeviceTest, StatusAndAlarmPacketsBecomeEvents) {
  struct Case {
    const char* what;
    uint8_t type;
    int event;
  };
  const Case cases[] = {
      {"auth refused", kPacketStatusAuthRefused, kEventAuthRefused},
      {"max connections", kPacketStatusMaxConnections, kEventMaxConnections},
      {"request error", kPacketStatusRequestError, kEventRequestError},
      {"video loss", kPacketStatusVideoLoss, kEventVideoLoss},
      {"motion begins", kPacketMotionAlarmBegin, kEventMotionAlarmBegin},
      {"gpio begins", kPacketGpioAlarmBegin, kEventGpioAlarmBegin},
      {"motion ends", kPacketMotionAlarmEnd, kEventMotionAlarmEnd},
      {"gpio ends", kPacketGpioAlarmEnd, kEventGpioAlarmEnd},
  };
  // Each case gets its own server and host, so events and frames from one case never reach
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaServer server;
    Host host;
    const std::string frame = MediaPacket(kPacketH264Frame, "after");
    // The status or alarm packet and a frame arrive in one write on one connection.
    server.QueueScript(MediaScript().Write(MediaPacket(c.type, "") + frame));
    auto device = std::make_unique<CTcpNetDevice>(Camera("127.0.0.1", server.port()), Settings());
    device->set_event_callback(&Host::OnEvent, &host);
    device->startStream(0, &Host::OnFrame, &host);
    ASSERT_TRUE(host.WaitFrames(1));
    // Three events: the initial silence, the open, and the event the packet maps to.
    ASSERT_TRUE(host.WaitEvents(3));
    // The packet may overtake the watchdog's report of the opened stream.
    std::vector<int> events = host.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], kEventSilence);
    // Only the first event has a fixed place; the other two are sorted and checked against min and
    // max, so either order passes.
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events[1], std::min<int>(kEventReopened, c.event));
    EXPECT_EQ(events[2], std::max<int>(kEventReopened, c.event));
    EXPECT_EQ(host.frames(), std::vector<std::string>{frame}) << "events are not frames";
    device->stopStream();
  }
}

TEST_F(DeviceTest, WatchdogReopensAfterSilence) {
  auto device = Make(Camera("127.0.0.1", server_.port()));
  device->startStream(2, &Host::OnFrame, &host_);
  ASSERT_TRUE(host_.WaitEvents(2));
  ASSERT_TRUE(server_.WaitForRequests(1));

  // Silence therefore needs strictly more than 30000 ms without a packet; the script is queued
  // before the limit is crossed, so the new connection has a frame to deliver.
  clock_.Advance(30000);  // exactly the limit: not yet silence
  server_.QueueScript(MediaScript().Write(MediaPacket(kPacketH264Frame, "x")));
  clock_.Advance(1);
  ASSERT_TRUE(host_.WaitEvents(4));
  ASSERT_TRUE(server_.WaitForRequests(2));
  EXPECT_EQ(host_.events(),
            (std::vector<int>{kEventSilence, kEventReopened, kEventSilence, kEventReopened}));
  // The reopen repeats the first request byte for byte.
  EXPECT_EQ(server_.requests()[1], server_.requests()[0]);
  EXPECT_EQ(server_.connections(), 2) << "the reopened stream is a new connection";
  ASSERT_TRUE(host_.WaitFrames(1));
  device->stopStream();
}

TEST_F(DeviceTest, RefusedCameraReportsFailureEachSilence) {
  std::unique_ptr<CTcpNetDevice> device;
  {
    // A port that was just free: nothing listens there.
    MediaServer gone;
    // The server is destroyed at the end of this scope, so its port refuses connections.
    device = Make(Camera("127.0.0.1", gone.port()));
  }
  device->startStream(0, &Host::OnFrame, &host_);
  ASSERT_TRUE(host_.WaitEvents(2));
  // Each 30001 ms advance past the last open gives one more silence followed by a failed reopen.
  clock_.Advance(30001);
  ASSERT_TRUE(host_.WaitEvents(4));
  EXPECT_EQ(host_.events(), (std::vector<int>{kEventSilence, kEventReopenFailed, kEventSilence,
                                              kEventReopenFailed}));
  device->stopStream();
}

// After a status packet that freezes the watchdog, silence no longer reopens the stream. The
// camera's refusal is handled while the opener is still between its request and its return (held
// there by the test), which is where a late "reopening allowed" used to wipe it out.
TEST_F(DeviceTest, StatusPacketStopsReopening) {
  struct Case {
    const char* what;
    uint8_t type;
    bool with_event_callback;
  };
  // The last case shows that reopening stops even when no event callback is set.
  const Case cases[] = {
      {"max connections", kPacketStatusMaxConnections, true},
      {"request error", kPacketStatusRequestError, true},
      {"auth refused without an event callback", kPacketStatusAuthRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaServer server;
    Host host;
    server.QueueScript(
        MediaScript().Write(MediaPacket(c.type, "") + MediaPacket(kPacketH264Frame, "marker")));
    StreamSettings settings = Settings();
    // The marker follows the status packet on the same connection: once it is in, the status
    // packet has been handled.
    settings.after_stream_request = [&host] { host.WaitFrames(1); };
    auto device = std::make_unique<CTcpNetDevice>(Camera("127.0.0.1", server.port()), settings);
    if (c.with_event_callback) device->set_event_callback(&Host::OnEvent, &host);
    device->startStream(0, &Host::OnFrame, &host);
    ASSERT_TRUE(host.WaitFrames(1));
    // The first open reports silence, then the open itself; the status packet its own event.
    if (c.with_event_callback) {
      ASSERT_TRUE(host.WaitEvents(3));
    }
    const std::vector<int> events = host.events();
    // Four times the silence limit passes on the fake clock; the real sleep lets the watchdog run
    // its passes.
    clock_.Advance(120000);
    // Many watchdog passes (2 ms apart) run in this window; none may reconnect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still one connection and no new events: the status packet stopped all reopening.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(host.events(), events);
    device->stopStream();
  }
}

// startStream is called again without stopStream; the second request must carry the new id.
TEST_F(DeviceTest, RestartingTheStreamUsesTheNewStreamId) {
  auto device = Make(Camera("127.0.0.1", server_.port()));
  device->startStream(0, &Host::OnFrame, &host_);
  ASSERT_TRUE(server_.WaitForRequests(1));
  device->startStream(3, &Host::OnFrame, &host_);
  ASSERT_TRUE(server_.WaitForRequests(2));
  EXPECT_NE(server_.requests()[1].find("&streamid=3&audio=0&"), std::string::npos);
  device->stopStream();
  // A second stopStream on a stopped stream returns 1.
  EXPECT_EQ(device->stopStream(), 1) << "stopping twice is harmless";
}

// The .invalid name never resolves, so no address is ever known.
TEST_F(DeviceTest, UnresolvedHostConnectsNothing) {
  auto device = Make(Camera("camera.invalid", server_.port()));
  device->startStream(0, &Host::OnFrame, &host_);
  // startAudio has no watchdog to wait for the address and returns 0 while none is known.
  EXPECT_EQ(device->startAudio(0, &Host::OnFrame, &host_), 0);
  clock_.Advance(60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(device->IsResolved());
  EXPECT_EQ(server_.connections(), 0);
  // Not even the initial silence is reported while the host is unresolved.
  EXPECT_TRUE(host_.events().empty());
  device->stopStream();
}

TEST_F(DeviceTest, AudioStream) {
  // The temporary is destroyed at the end of this statement; stopAudio on a never-started audio
  // stream returns 1.
  EXPECT_EQ(CTcpNetDevice(Camera("127.0.0.1", server_.port()), Settings()).stopAudio(), 1)
      << "stopAudio without startAudio";

  const std::string audio = MediaPacket(kPacketAudio, std::string(512, 'a'));
  const std::string alarm = MediaPacket(kPacketMotionAlarmBegin, "");
  server_.QueueScript(MediaScript().Write(audio + alarm));
  auto device = Make(Camera("127.0.0.1", server_.port(), "u", "p"));
  // Polls up to 2500 × 2 ms = 5 s for the resolver, since startAudio fails until an address is
  // known.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 2500 && !device->IsResolved(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return device->IsResolved();
  }());
  EXPECT_EQ(device->startAudio(5, &Host::OnFrame, &host_), 1);
  ASSERT_TRUE(server_.WaitForRequests(1));
  // Unlike the video request, the audio request has no audio= parameter.
  EXPECT_EQ(server_.requests()[0],
            "GET /audiostream.cgi?user=u&pwd=p&streamid=5&filename= HTTP/1.1\r\n" +
                HeaderBlock("127.0.0.1", server_.port()));
  ASSERT_TRUE(host_.WaitFrames(2));
  // On the audio connection an alarm packet is a frame like any other and raises no event.
  EXPECT_EQ(host_.frames(), (std::vector<std::string>{audio, alarm}))
      << "every audio-connection packet goes to the audio callback unchanged";
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(device->stopAudio(), 1);
}

TEST_F(DeviceTest, TalkPacketsGoUpTheVideoConnection) {
  auto device = Make(Camera("127.0.0.1", server_.port()));
  const uint8_t block[256] = {1, 2, 3};
  // With no stream the packet is dropped, yet the call still returns 1.
  EXPECT_EQ(device->sendTalkData(block, sizeof(block)), 1) << "dropped before the stream is up";

  device->startStream(0, &Host::OnFrame, &host_);
  ASSERT_TRUE(host_.WaitEvents(2));
  ASSERT_TRUE(server_.WaitForRequests(1));
  EXPECT_EQ(device->sendTalkData(block, sizeof(block)), 1);
  // A zero-length payload is accepted and sent as a bare header.
  EXPECT_EQ(device->sendTalkData(block, 0), 1);
  ASSERT_TRUE(server_.WaitForTalkPackets(2));
  const std::vector<std::string> talk = server_.talk_packets();
  // 32 header bytes followed by the 256 payload bytes.
  ASSERT_EQ(talk[0].size(), 32u + 256u);
  const auto* h = reinterpret_cast<const uint8_t*>(talk[0].data());
  const MediaPacketHeader header = LoadMediaPacketHeader(h);
  EXPECT_EQ(header.magic, kMediaPacketMagic);
  EXPECT_EQ(header.type, kPacketTalk);
  EXPECT_EQ(header.reserved2, 0);
  // The send before startStream took a number, but startStream set the sequence back to 0.
  EXPECT_EQ(header.sequence, 0u) << "startStream restarts the sequence";
  EXPECT_EQ(header.length, 256u);
  // The tick is the clock's milliseconds truncated to 32 bits.
  EXPECT_EQ(header.tick, static_cast<uint32_t>(clock_.NowMs()));
  EXPECT_EQ(std::memcmp(h + 32, block, sizeof(block)), 0);
  EXPECT_EQ(LoadMediaPacketHeader(reinterpret_cast<const uint8_t*>(talk[1].data())).sequence, 1u);
  // Nothing but the request and whole talk packets reached the server.
  EXPECT_EQ(server_.stray_bytes(), 0u);

  // 4064 + 1 = 4065 bytes exceeds the payload limit and is refused with 0, as is null data with a
  // nonzero length.
  std::vector<uint8_t> too_long(CTcpNetDevice::kMaxTalkPayload + 1);
  EXPECT_EQ(device->sendTalkData(too_long.data(), static_cast<int>(too_long.size())), 0);
  EXPECT_EQ(device->sendTalkData(nullptr, 5), 0);
  // Exactly the limit fills the 4096-byte buffer: 32 header bytes plus 4064 payload bytes.
  std::vector<uint8_t> largest(CTcpNetDevice::kMaxTalkPayload, 0x5A);
  EXPECT_EQ(device->sendTalkData(largest.data(), static_cast<int>(largest.size())), 1);
  ASSERT_TRUE(server_.WaitForTalkPackets(3));
  const std::string last = server_.talk_packets()[2];
  EXPECT_EQ(last.size(), 4096u);
  EXPECT_EQ(LoadMediaPacketHeader(reinterpret_cast<const uint8_t*>(last.data())).sequence, 2u)
      << "refused payloads take no sequence number";
  device->stopStream();
}

// Talk packets sent while the stream waits for its camera are dropped, yet each takes a
// sequence number: the camera can tell that some went missing.
TEST_F(DeviceTest, TalkSequenceAdvancesWhileDropped) {
  // Read by the stub resolver on the device's resolver thread, hence atomic.
  std::atomic<bool> known{false};
  // The stub returns no address until known is set, so the stream first waits for its camera.
  platform::net::SetResolver([&known](const std::string& host) -> std::vector<std::string> {
    if (host == "late.camera" && known) return {"127.0.0.1"};
    return {};
  });
  auto device = Make(Camera("late.camera", server_.port()));
  device->startStream(0, &Host::OnFrame, &host_);
  const uint8_t block[4] = {9, 9, 9, 9};
  // These two sends come after startStream, so they take numbers 0 and 1 and are dropped.
  EXPECT_EQ(device->sendTalkData(block, 4), 1);
  EXPECT_EQ(device->sendTalkData(block, 4), 1);
  known = true;  // the resolver finds the camera on its next pass
  ASSERT_TRUE(host_.WaitEvents(2));
  EXPECT_EQ(host_.events(), (std::vector<int>{kEventSilence, kEventReopened}));
  EXPECT_EQ(device->sendTalkData(block, 4), 1);
  ASSERT_TRUE(server_.WaitForTalkPackets(1));
  const std::vector<std::string> talk = server_.talk_packets();
  ASSERT_EQ(talk.size(), 1u) << "nothing went out before the stream was up";
  // Sequence 2 follows the two dropped sends that took 0 and 1.
  EXPECT_EQ(LoadMediaPacketHeader(reinterpret_cast<const uint8_t*>(talk[0].data())).sequence, 2u);
  device->stopStream();
  // The device is destroyed first, ending the resolver thread that calls the stub, which refers to
  // a local of this test.
  device.reset();
  // SetResolver replaces name lookup for every later device, so the stub must not outlive the
  // test.
  testing_harness::SetUp();  // the harness's resolver again
}

}  // namespace
