// Tests of the outside search library binding against the stand-in library built in the test
// tree: loading by case-insensitive path, found cameras inline and from the library's thread,
// Config's arguments, missing exports, and the stop before unloading.
#include "wizard/discovery/find_hisi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "wizard/discovery/fake_dvsnet/fake_dvsnet.h"

namespace {

// A program folder holding a copy of one build of the stand-in library under a name that differs
// in case from what the binding asks for, and the library's test controls.
class HisiFolder {
 public:
  // Copies one build of the library into a temporary "bRiX" folder as "dvsnetclient.SO", so each
  // test that loads it also checks the case-insensitive lookup. Loading that same copy for the
  // controls lets them act on the state that the binding's calls change.
  explicit HisiFolder(const char* built_library) {
    const std::string folder = temp_.Join("bRiX");
    platform::os::ForceDirectories(folder);
    library_path_ = platform::os::JoinPath(folder, "dvsnetclient.SO");
    std::filesystem::copy_file(built_library, library_path_);
    EXPECT_TRUE(controls_.Open(library_path_)) << controls_.Error();
    // Reset gives each test no cameras, inline mode, zero results and zero counts.
    controls_.Function<void()>("FakeDvsnet_Reset")();
  }
  const std::string& path() const { return temp_.path(); }
  template <typename F>
  F* Control(const char* name) {
    return controls_.Function<F>(name);
  }
  void AddCamera(const FakeDvsnetCamera& camera) {
    Control<void(const FakeDvsnetCamera*)>("FakeDvsnet_AddCamera")(&camera);
  }
  void SetMode(int32_t mode) { Control<void(int32_t)>("FakeDvsnet_SetMode")(mode); }
  int32_t Callbacks() { return Control<int32_t()>("FakeDvsnet_CallbacksMade")(); }

 private:
  // Declared before controls_, so members are destroyed in reverse order and the copy is unloaded
  // before the temporary folder goes.
  platform::os::TestTempDir temp_;
  std::string library_path_;
  platform::os::DynamicLibrary controls_;  // keeps the copy loaded while the test reads it
};

// Builds one camera with fixed fields; ip_mode 1 is what the binding reads as DHCP, and any other
// value reads as static.
FakeDvsnetCamera Camera(const char* ip, int32_t mode) {
  FakeDvsnetCamera c{};
  std::snprintf(c.name, sizeof c.name, "%s", "Porch");
  std::snprintf(c.ip, sizeof c.ip, "%s", ip);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(c.mac, mac, 6);
  c.http_port = 81;
  c.data_port = 8000;
  std::snprintf(c.netmask, sizeof c.netmask, "%s", "255.255.255.0");
  std::snprintf(c.gateway, sizeof c.gateway, "%s", "192.168.1.1");
  std::snprintf(c.lib_text, sizeof c.lib_text, "%s", "lib");
  std::snprintf(c.dns, sizeof c.dns, "%s", "8.8.8.8");
  c.lib_port = 0x12345;  // only the low 16 bits are a port
  c.lib_value = -7;
  c.ip_mode = mode;
  return c;
}

// Collects what the binding hands to its owner, from whatever thread.
struct Collector {
  // Guards records and threads, which the callback fills on whichever thread the library reports
  // from.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TDevInfo> records;
  // The id of the calling thread for each record tells an inline report from one made on the
  // library's thread.
  std::vector<std::thread::id> threads;

  TFind_Hisi::TFoundCallback Callback() {
    return [this](const TDevInfo& record) {
      std::lock_guard<std::mutex> lock(mutex);
      records.push_back(record);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  // Waits at most 10 seconds for at least count records and returns false on timeout, so a missing
  // callback fails the test instead of hanging it.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return records.size() >= count; });
  }
};

// An empty folder holds no library, so Loaded, Search and Config all report false.
TEST(FindHisi, WithoutTheLibraryEverythingReportsFalse) {
  platform::os::TestTempDir empty;
  TFind_Hisi hisi(empty.path());
  EXPECT_FALSE(hisi.Loaded());
  EXPECT_FALSE(hisi.Search());
  TDevInfo record;
  record.Kind = 4;
  EXPECT_FALSE(hisi.Config(record));
}

TEST(FindHisi, LoadsFromTheProgramFolder) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  // Points the program file into the folder so the default constructor's ProgramFolder finds the
  // copy; it is cleared again after the binding is destroyed.
  platform::os::SetProgramFileForTesting(platform::os::JoinPath(folder.path(), "quorvin"));
  {
    TFind_Hisi hisi;
    EXPECT_TRUE(hisi.Loaded());
  }
  platform::os::SetProgramFileForTesting("");
}

TEST(FindHisi, FoundCamerasInline) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  folder.AddCamera(Camera("192.168.1.30", 0));
  folder.AddCamera(Camera("192.168.1.31", 1));
  Collector collector;
  TFind_Hisi hisi(folder.path());
  ASSERT_TRUE(hisi.Loaded());
  hisi.SetCallback(collector.Callback());
  // The default inline mode reports both cameras before Search returns.
  EXPECT_TRUE(hisi.Search());

  FakeDvsnetSearch search{};
  EXPECT_EQ(folder.Control<int32_t(FakeDvsnetSearch*)>("FakeDvsnet_SearchCalls")(&search), 1);
  // The binding's fixed arguments, and its own address as the user pointer, reach the library
  // unchanged.
  EXPECT_EQ(search.a, 3000);
  EXPECT_EQ(search.b, 1);
  EXPECT_EQ(search.c, 0);
  EXPECT_EQ(search.user, &hisi);

  std::lock_guard<std::mutex> lock(collector.mutex);
  ASSERT_EQ(collector.records.size(), 2u);  // inside Search, on this thread
  EXPECT_EQ(collector.threads[0], std::this_thread::get_id());
  TDevInfo expected;
  expected.SubType = 0;
  expected.Kind = 4;
  expected.DevName = "Porch";
  expected.IP = "192.168.1.30";
  expected.Mac = "001A2B3C4D5E";
  expected.HttpPort = 81;
  expected.DataPort = 8000;
  expected.NetMask = "255.255.255.0";
  expected.Gateway = "192.168.1.1";
  expected.LibText = "lib";
  expected.Dns1 = "8.8.8.8";
  // The 0x12345 sent by Camera keeps only its low 16 bits.
  expected.LibPort = 0x2345;
  expected.LibValue = -7;
  expected.IPMode = 2;  // mode 0 is static
  EXPECT_EQ(collector.records[0], expected);
  // The second camera was added with mode 1, so it reads as DHCP; HisiRecord never fills MacNorm.
  EXPECT_EQ(collector.records[1].IPMode, 1);
  EXPECT_TRUE(collector.records[1].MacNorm.empty());
}

TEST(FindHisi, FoundCamerasFromTheLibrarysThread) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  folder.AddCamera(Camera("192.168.1.30", 1));
  // Thread mode reports once from the library's worker, so the callback may arrive after Search
  // returns and the test waits for it.
  folder.SetMode(kFakeDvsnetThread);
  Collector collector;
  TFind_Hisi hisi(folder.path());
  hisi.SetCallback(collector.Callback());
  EXPECT_TRUE(hisi.Search());
  ASSERT_TRUE(collector.WaitFor(1));
  std::lock_guard<std::mutex> lock(collector.mutex);
  EXPECT_NE(collector.threads[0], std::this_thread::get_id());
  EXPECT_EQ(collector.records[0].IP, "192.168.1.30");
}

TEST(FindHisi, SearchWithoutCallbackOrRefusedByTheLibrary) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  folder.AddCamera(Camera("192.168.1.30", 1));
  TFind_Hisi hisi(folder.path());
  // With no callback set, Deliver drops the record, but the library still counts the callback it
  // made.
  EXPECT_TRUE(hisi.Search());  // no callback set: the cameras go nowhere
  EXPECT_EQ(folder.Callbacks(), 1);
  // A search result of 5 makes the library refuse, and Search turns that into false.
  folder.Control<void(int32_t, int32_t)>("FakeDvsnet_SetResults")(5, 0);
  EXPECT_FALSE(hisi.Search());
}

TEST(FindHisi, StopsTheSearchBeforeUnloading) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  folder.AddCamera(Camera("192.168.1.30", 1));
  // Repeat mode keeps reporting every millisecond; waiting for three records makes sure the loop
  // is running when the binding is destroyed.
  folder.SetMode(kFakeDvsnetRepeat);
  Collector collector;
  {
    TFind_Hisi hisi(folder.path());
    hisi.SetCallback(collector.Callback());
    ASSERT_TRUE(hisi.Search());
    ASSERT_TRUE(collector.WaitFor(3));
  }
  // The destructor calls the stop export exactly once, and the callback count must not grow during
  // the 20 ms that follow.
  EXPECT_EQ(folder.Control<int32_t()>("FakeDvsnet_StopCalls")(), 1);
  const int32_t after = folder.Callbacks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a late callback would show
  EXPECT_EQ(folder.Callbacks(), after);
}

TEST(FindHisi, ConfigPassesTheRecord) {
  HisiFolder folder(FAKE_DVSNET_PATH);
  TFind_Hisi hisi(folder.path());
  TDevInfo record;
  record.Kind = 4;
  // Lower-case MAC text still reaches the library as the bytes checked below.
  record.Mac = "001a2b3c4d5e";
  record.User = "admin";
  record.Password = "secret";
  record.DevName = "Porch";
  record.IP = "192.168.1.40";
  record.HttpPort = 82;
  record.DataPort = 8001;
  record.NetMask = "255.255.255.0";
  record.Gateway = "192.168.1.1";
  record.LibText = "lib";
  record.Dns1 = "8.8.8.8";
  record.LibPort = 9000;
  record.IPMode = 1;
  EXPECT_TRUE(hisi.Config(record));

  FakeDvsnetConfig got{};
  auto config_calls = folder.Control<int32_t(FakeDvsnetConfig*)>("FakeDvsnet_ConfigCalls");
  ASSERT_EQ(config_calls(&got), 1);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(std::memcmp(got.mac, mac, 6), 0);
  EXPECT_STREQ(got.user, "admin");
  EXPECT_STREQ(got.password, "secret");
  EXPECT_STREQ(got.name, "Porch");
  EXPECT_STREQ(got.ip, "192.168.1.40");
  EXPECT_EQ(got.http_port, 82);
  EXPECT_EQ(got.data_port, 8001);
  EXPECT_STREQ(got.netmask, "255.255.255.0");
  EXPECT_STREQ(got.gateway, "192.168.1.1");
  EXPECT_STREQ(got.lib_text, "lib");
  EXPECT_STREQ(got.dns, "8.8.8.8");
  EXPECT_EQ(got.lib_port, 9000);
  EXPECT_EQ(got.dhcp, 1);

  // IPMode 0 and 2 both go out as dhcp 0.
  for (uint8_t mode : {0, 2}) {
    record.IPMode = mode;
    EXPECT_TRUE(hisi.Config(record));
    config_calls(&got);
    EXPECT_EQ(got.dhcp, 0);
  }

  // A text with a NUL would reach the library cut short: refused, nothing called.
  record.Password = std::string("sec\0ret", 7);
  EXPECT_FALSE(hisi.Config(record));
  // Only the first call and the two in the loop were counted, so the count is 3.
  EXPECT_EQ(config_calls(nullptr), 3);

  record.Password = "secret";
  // A config result of -1 makes Config report false even though the library received the call.
  folder.Control<void(int32_t, int32_t)>("FakeDvsnet_SetResults")(0, -1);
  EXPECT_FALSE(hisi.Config(record));
}

TEST(FindHisi, MissingExports) {
  TDevInfo record;
  record.Kind = 4;
  record.Mac = "001A2B3C4D5E";
  {
    // Without the search export, Search fails, Config still works, and destruction finds no stop
    // export to call.
    HisiFolder folder(FAKE_DVSNET_NO_SEARCH_PATH);
    TFind_Hisi hisi(folder.path());
    ASSERT_TRUE(hisi.Loaded());
    EXPECT_FALSE(hisi.Search());
    EXPECT_TRUE(hisi.Config(record));
  }  // no DVSNET_StopSearch to call at destruction
  {
    // Without the config export, only Config fails.
    HisiFolder folder(FAKE_DVSNET_NO_CONFIG_PATH);
    TFind_Hisi hisi(folder.path());
    ASSERT_TRUE(hisi.Loaded());
    EXPECT_TRUE(hisi.Search());
    EXPECT_FALSE(hisi.Config(record));
  }
}

}  // namespace
