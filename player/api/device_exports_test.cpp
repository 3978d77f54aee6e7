// The plain exports: handle checks over every function, the fixed answers, streams and
// commands through them against the camera simulator, and destroys that race other calls or
// come from inside the device's own callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/api/zelvio.h"
#include "player/net/device_registry.h"
#include "player/net/reaper.h"
#include "testing/camera_sim/camera_sim.h"

namespace {

// Zeroes the field, then copies at most N-1 bytes, so the field always ends in NUL and longer text
// is cut: with N=4, "admin" becomes "adm".
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Builds login data for the local host; the tests that need no camera pass port 1.
DeviceInfo Info(const std::string& user, uint16_t port) {
  DeviceInfo info{};
  Put(info.user, user);
  Put(info.host, "127.0.0.1");
  info.port = port;
  return info;
}

// Stub callbacks of the export callback types; Frame returns 1.
int Frame(const uint8_t*, int, void*) { return 1; }
void Event(int, void*) {}
void Get(int, void*, int, void*) {}
void Set(int, int) {}
void File(const char*, const char*, int, void*) {}

// Every export that takes a device handle, called with harmless arguments.
const std::vector<std::pair<const char*, std::function<int(DeviceHandle)>>>& HandleCalls() {
  // Static, so the pointer given to set_network stays valid for every call.
  static const NetworkBlock block{};
  // Built once; destroyInstance must stay the last entry, because DestroyRacingCalls leaves out
  // the last entry by taking the index modulo size()-1.
  static const std::vector<std::pair<const char*, std::function<int(DeviceHandle)>>> calls = {
      {"startStream", [](DeviceHandle h) { return device_net_work_startStream(h, 0, Frame, 0); }},
      {"stopStream", [](DeviceHandle h) { return device_net_work_stopStream(h); }},
      {"startAudio", [](DeviceHandle h) { return device_net_work_startAudio(h, 0, Frame, 0); }},
      {"stopAudio", [](DeviceHandle h) { return device_net_work_stopAudio(h); }},
      {"set_event_callback",
       [](DeviceHandle h) { return device_net_work_set_event_callback(h, Event, 0); }},
      {"startTalk", [](DeviceHandle h) { return device_net_work_startTalk(h); }},
      {"stopTalk", [](DeviceHandle h) { return device_net_work_stopTalk(h); }},
      {"sendTalkData",
       [](DeviceHandle h) {
         const uint8_t data[8] = {};
         return device_net_work_sendTalkData(h, data, sizeof data);
       }},
      {"ptz", [](DeviceHandle h) { return device_net_work_ptz(h, 1); }},
      {"param_callback",
       [](DeviceHandle h) { return device_net_work_param_callback(h, Get, Set, 0); }},
      {"set_network",
       [](DeviceHandle h) {
         return device_net_work_set_network(h, ZELVIO_CMD_SET_NETWORK, &block, sizeof block);
       }},
      {"get_network",
       [](DeviceHandle h) { return device_net_work_get_network(h, ZELVIO_CMD_GET_NETWORK); }},
      {"search_list",
       [](DeviceHandle h) {
         return device_record_file_search_list(h, 2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59, File,
                                               0);
       }},
      {"file_start", [](DeviceHandle h) { return device_record_file_start(h, "a.264", Frame, 0); }},
      {"file_stop", [](DeviceHandle h) { return device_record_file_stop(h); }},
      {"set_pos", [](DeviceHandle h) { return device_record_file_set_pos(h, 0); }},
      {"destroyInstance", [](DeviceHandle h) { return device_net_work_destroyInstance(h); }},
  };
  return calls;
}

TEST(DeviceExports, HandlesNotRegisteredGiveZero) {
  int not_a_device = 0;
  // A handle that was real and then destroyed must be refused just like null or an address that
  // was never registered.
  DeviceHandle destroyed = device_net_work_createInstance(Info("admin", 1));
  ASSERT_NE(destroyed, nullptr);
  ASSERT_EQ(device_net_work_destroyInstance(destroyed), 1);
  const std::pair<const char*, DeviceHandle> handles[] = {
      {"null", nullptr}, {"never created", &not_a_device}, {"destroyed", destroyed}};
  for (const auto& [what, h] : handles) {
    for (const auto& [name, call] : HandleCalls()) {
      SCOPED_TRACE(std::string(what) + " " + name);
      EXPECT_EQ(call(h), 0);
    }
  }
  // None of the refused calls left an entry in the registry.
  EXPECT_EQ(DeviceRegistry::Instance().Count(), 0u);
}

TEST(DeviceExports, FixedAnswersAndRefusedArguments) {
  EXPECT_EQ(device_net_work_init(), 1);
  EXPECT_EQ(device_net_work_deInit(), 1);
  // Nobody listens on port 1: nothing here needs the camera.
  DeviceHandle h = device_net_work_createInstance(Info("admin", 1));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(device_net_work_init(), 1);
  EXPECT_EQ(device_net_work_deInit(), 1);
  EXPECT_EQ(device_net_work_set_event_callback(h, Event, nullptr), 1);
  // The startTalk and stopTalk exports return 0 for any found device, so 0 here does not mean
  // refusal.
  EXPECT_EQ(device_net_work_startTalk(h), 0);
  EXPECT_EQ(device_net_work_stopTalk(h), 0);
  // A null buffer with a non-zero length is refused; with length 0 it is accepted.
  EXPECT_EQ(device_net_work_sendTalkData(h, nullptr, 16), 0);
  EXPECT_EQ(device_net_work_sendTalkData(h, nullptr, 0), 1);
  EXPECT_EQ(device_net_work_set_network(h, ZELVIO_CMD_SET_NETWORK, nullptr, 332), 0);
  EXPECT_EQ(device_record_file_start(h, nullptr, Frame, nullptr), 0);
  // The stream start is accepted although nothing listens on port 1.
  EXPECT_EQ(device_net_work_startStream(h, 0, Frame, nullptr), 1);
  EXPECT_EQ(device_net_work_stopStream(h), 1);
  EXPECT_EQ(device_net_work_destroyInstance(h), 1);
  // The handle is already gone, so the second destroy finds nothing.
  EXPECT_EQ(device_net_work_destroyInstance(h), 0);
  EXPECT_EQ(device_net_work_init(), 1);
}

// Against the simulator's first camera.
class SimExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_sim::SimOptions options;
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    // Frames come every 2 ms, so the frame counts the tests wait for are reached quickly.
    options.frame_interval_ms = 2;
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    camera_ = sim_->Cameras()[0];
  }
  // Waits for the reaper, so devices destroyed in one test are gone before the next test starts.
  void TearDown() override { reaper::WaitIdle(); }
  DeviceHandle Create() {
    return device_net_work_createInstance(Info(camera_.user, camera_.http_port));
  }

  std::unique_ptr<camera_sim::CameraSim> sim_;
  camera_sim::SimCamera camera_;
};

// A callback that destroys its own device the first time it runs.
struct SelfDestroy {
  DeviceHandle h = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> result{-1};
  std::mutex mutex;
  std::condition_variable changed;

  void Run() {
    // Only the first call destroys; calls that come later, from callbacks already under way,
    // return at once.
    if (calls++ != 0) return;
    const int r = device_net_work_destroyInstance(h);
    // The result is stored under the mutex, so a waiter that checks its predicate cannot miss the
    // notify.
    std::lock_guard<std::mutex> lock(mutex);
    result = r;
    changed.notify_all();
  }
  bool WaitDestroyed() {
    std::unique_lock<std::mutex> lock(mutex);
    // A 20 s limit makes a destroy that hangs fail the test instead of blocking it.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return result != -1; });
  }
  static SelfDestroy* Of(void* user) { return static_cast<SelfDestroy*>(user); }
};

// Each case arranges for one kind of callback to run on a device thread and destroy its own device
// there; that destroy must give 1.
TEST_F(SimExportsTest, DestroyFromInsideEachCallback) {
  struct Case {
    const char* what;
    std::function<void(DeviceHandle, SelfDestroy*)> start;
  };
  const Case cases[] = {
      {"frame",
       [](DeviceHandle h, SelfDestroy* s) {
         ASSERT_EQ(device_net_work_startStream(
                       h, 0,
                       [](const uint8_t*, int, void* user) {
                         SelfDestroy::Of(user)->Run();
                         return 1;
                       },
                       s),
                   1);
       }},
      {"event",
       [](DeviceHandle h, SelfDestroy* s) {
         ASSERT_EQ(device_net_work_set_event_callback(
                       h, [](int, void* user) { SelfDestroy::Of(user)->Run(); }, s),
                   1);
         ASSERT_EQ(device_net_work_startStream(h, 0, Frame, nullptr), 1);
       }},
      {"get",
       [](DeviceHandle h, SelfDestroy* s) {
         ASSERT_EQ(
             device_net_work_param_callback(
                 h, [](int, void*, int, void* user) { SelfDestroy::Of(user)->Run(); }, Set, s),
             1);
         // The get reply arrives through the param callback, which then destroys the device.
         ASSERT_EQ(device_net_work_get_network(h, ZELVIO_CMD_GET_NETWORK), 1);
       }},
      {"file",
       [](DeviceHandle h, SelfDestroy* s) {
         ASSERT_EQ(
             device_record_file_search_list(
                 h, 2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59,
                 [](const char*, const char*, int, void* user) { SelfDestroy::Of(user)->Run(); },
                 s),
             1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelfDestroy state;
    state.h = Create();
    ASSERT_NE(state.h, nullptr);
    c.start(state.h, &state);
    ASSERT_TRUE(state.WaitDestroyed());
    EXPECT_EQ(state.result, 1);
    // After destroying itself from inside the callback, the handle is unknown.
    EXPECT_EQ(device_net_work_destroyInstance(state.h), 0);
    reaper::WaitIdle();  // the device is gone once the reaper is idle
    EXPECT_EQ(DeviceRegistry::Instance().Count(), 0u);
  }
}

// Other threads keep calling while the device is destroyed: each call either ran on the live
// device or answered 0.
TEST_F(SimExportsTest, DestroyRacingCalls) {
  for (int round = 0; round < 3; ++round) {
    DeviceHandle h = Create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(device_net_work_startStream(h, 0, Frame, nullptr), 1);
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
    std::atomic<int> zeros_after{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        const auto& all = HandleCalls();
        for (size_t i = 0;; ++i) {
          // Read before the call, so a 0 counts as coming after the destroy only when the destroy
          // was already flagged as the call began; calls that overlap the destroy are not counted.
          const bool was_destroyed = destroyed.load();
          // Skip the destroy entry and the stream restarts; those belong to the main thread.
          const auto& [name, call] = all[(i + static_cast<size_t>(t)) % (all.size() - 1)];
          if (std::strcmp(name, "startStream") == 0) continue;
          // With the 17 entries, indices run over 0 to 15, so thread t starts at entry t and never
          // reaches destroyInstance at 16.
          const int r = call(h);
          ++calls;
          if (was_destroyed) {
            if (r == 0) ++zeros_after;
            // The zero counter is shared, so all four threads stop once more than 20 zeros in
            // total were seen after the destroy.
            if (zeros_after.load() > 20) return;
          }
        }
      });
    }
    while (calls.load() < 40) std::this_thread::yield();
    ASSERT_EQ(device_net_work_destroyInstance(h), 1);
    destroyed = true;
    for (auto& t : threads) t.join();
    // Every thread has joined, so nothing still holds the handle, and it must be unknown.
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
  }
  reaper::WaitIdle();
  EXPECT_EQ(DeviceRegistry::Instance().Count(), 0u);
}

// The stream and a command through the exports reach the camera with the login.
TEST_F(SimExportsTest, StreamAndCommandThroughTheExports) {
  struct Host {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    NetworkBlock network{};
    bool got = false;
  } host;
  DeviceHandle h = Create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(device_net_work_param_callback(
                h,
                [](int code, void* block, int length, void* user) {
                  auto* host = static_cast<Host*>(user);
                  std::lock_guard<std::mutex> lock(host->mutex);
                  // Only a GET_NETWORK reply of the full block size is copied; any other reply
                  // just wakes the waiter.
                  if (code == ZELVIO_CMD_GET_NETWORK && length == sizeof(NetworkBlock)) {
                    std::memcpy(&host->network, block, sizeof(NetworkBlock));
                    host->got = true;
                  }
                  host->changed.notify_all();
                },
                Set, &host),
            1);
  ASSERT_EQ(device_net_work_get_network(h, ZELVIO_CMD_GET_NETWORK), 1);
  ASSERT_EQ(device_net_work_startStream(
                h, 0,
                [](const uint8_t*, int, void* user) {
                  auto* host = static_cast<Host*>(user);
                  std::lock_guard<std::mutex> lock(host->mutex);
                  ++host->frames;
                  host->changed.notify_all();
                  return 1;
                },
                &host),
            1);
  {
    std::unique_lock<std::mutex> lock(host.mutex);
    // Waits for both the network reply and ten frames, within 20 s.
    ASSERT_TRUE(host.changed.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return host.got && host.frames >= 10; }));
  }
  // The reply carries the camera's own address and port, which shows the command reached the
  // camera with the login.
  EXPECT_STREQ(host.network.ip, camera_.ip.c_str());
  EXPECT_EQ(host.network.port, camera_.http_port);
  EXPECT_EQ(device_net_work_destroyInstance(h), 1);
}

}  // namespace
