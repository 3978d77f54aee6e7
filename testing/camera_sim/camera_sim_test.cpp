// The simulator against the wizard's own discovery, set and CGI code on loopback: what the
// wizard's parsers make of the simulated cameras' replies, and what the wizard's set commands do
// to them. The expected records are written from the protocols' tables, not from either side's
// code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_listener.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/http_server.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/search_protocols.h"
#include "wizard/discovery/search_protocols_test_util.h"

namespace {

using camera_sim::CameraSim;
using camera_sim::SimCamera;
using camera_sim::SimOptions;

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A TCP port that was free a moment ago.
uint16_t FreeTcpPort() {
  fakes::HttpServer probe;
  return probe.Start(0);
}

// What the wizard's "DH" reader must make of camera `n` (from 1) as the simulator starts it.
TDevInfo ExpectedDhRecord(int n, uint16_t http_port) {
  const std::string two = n < 10 ? "0" + std::to_string(n) : std::to_string(n);
  TDevInfo d;
  d.SubType = 0;
  d.Kind = 9;
  d.Mac = "00:1A:2B:5E:00:" + two;
  d.MacNorm = "001A2B5E00" + two;
  d.SerialNo = "SIMDH0000" + two;
  d.DevName = "Camera " + std::to_string(n);
  d.Version = "48.2.0.121";
  d.IP = "127.0.0.1";
  d.NetMask = "255.0.0.0";
  d.Gateway = "127.0.0.1";
  d.Dns1 = "127.0.0.1";
  d.Dns2 = "127.0.0.1";
  d.HttpPort = http_port;
  d.IPMode = 2;
  d.DhFlag = 1;
  d.User = "admin";
  d.Password = "";
  d.DdnsServer = "ddns.localhost";
  d.DdnsId = "cam" + std::to_string(n);
  d.DdnsPwd = "ddns" + std::to_string(n);
  d.DdnsPort = 808;
  return d;
}

// Four cameras on free ports (DH, MO_I, CTP, DH), the wizard's fixed ports mapped onto them.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimOptions options;
    options.cameras = 4;
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    sim_ = std::make_unique<CameraSim>(options);
    sim_->OnLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    platform::net::MapPort(kDhPort, sim_->DhPort());
    platform::net::MapPort(kMoiPort, sim_->MoiPort());
    platform::net::MapPort(kCtpPort, sim_->CtpPort());
    dh_.search_local_port = 0;
    dh_.set_local_port = 0;
    // Long enough for a loaded machine's late simulator: a search ends by its Stop, at once, and
    // a set request that must go unanswered shortens its wait.
    dh_.wait_ms = 5000;
    dh_.empty_waits = 2;
  }
  void TearDown() override {
    sim_->Stop();
    platform::net::ClearPortMap();
  }

  // One "DH" search by the wizard's searcher; the records by MAC order of arrival.
  std::vector<TDevInfo> DhSearch(size_t expected) {
    std::mutex m;
    std::vector<TDevInfo> found;
    DhSearcher searcher(hook_, dh_);
    EXPECT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo& d) {
      std::lock_guard<std::mutex> lock(m);
      found.push_back(d);
    }));
    WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(m);
          return found.size() >= expected;
        },
        20000);
    searcher.Stop();
    // Only this simulator's cameras, once each: on a busy machine a datagram meant for another
    // test's searcher can reach this one's port once that searcher has gone.
    std::vector<TDevInfo> ours;
    for (const TDevInfo& d : found) {
      const bool simulated = d.SerialNo.rfind("SIMDH", 0) == 0;
      const bool seen =
          std::any_of(ours.begin(), ours.end(), [&](const TDevInfo& o) { return o.Mac == d.Mac; });
      if (simulated && !seen) ours.push_back(d);
    }
    std::sort(ours.begin(), ours.end(),
              [](const TDevInfo& a, const TDevInfo& b) { return a.Mac < b.Mac; });
    return ours;
  }

  SimCamera Camera(size_t index) const { return sim_->Cameras().at(index); }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  testutil::InlineHook hook_;
  std::unique_ptr<CameraSim> sim_;
  DhOptions dh_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(SimTest, DhSearchGivesOneRecordPerDhCamera) {
  const std::vector<TDevInfo> found = DhSearch(2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], ExpectedDhRecord(1, Camera(0).http_port));
  EXPECT_EQ(found[1], ExpectedDhRecord(4, Camera(3).http_port));
  // Each DH camera listens on the port it announces.
  EXPECT_NE(found[0].HttpPort, 80);
  EXPECT_NE(found[0].HttpPort, found[1].HttpPort);

  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("search probe, 2 replies"), std::string::npos) << log.back();
}

// A set through the wizard's own set request: the camera takes it, the next search sees it, and
// its CGI follows it to the new HTTP port. The other "DH" camera stays as it was.
TEST_F(SimTest, DhSetMovesTheCameraAndTheNextSearchSeesIt) {
  const std::vector<TDevInfo> before = DhSearch(2);
  ASSERT_EQ(before.size(), 2u);
  TDevInfo settings = before[0];
  settings.IP = "127.0.0.9";
  settings.NetMask = "255.255.255.0";
  settings.Gateway = "127.0.0.254";
  settings.Dns1 = "127.0.0.53";
  settings.Dns2 = "";
  settings.HttpPort = FreeTcpPort();
  settings.DevName = "Lobby";
  settings.IPMode = 1;
  ASSERT_TRUE(DhSetNetwork(dh_, settings, "admin", ""));

  const std::vector<TDevInfo> after = DhSearch(2);
  ASSERT_EQ(after.size(), 2u);
  TDevInfo expected = ExpectedDhRecord(1, settings.HttpPort);
  expected.IP = "127.0.0.9";
  expected.NetMask = "255.255.255.0";
  expected.Gateway = "127.0.0.254";
  expected.Dns1 = "127.0.0.53";
  expected.Dns2 = "";
  expected.DevName = "Lobby";
  expected.IPMode = 1;
  EXPECT_EQ(after[0], expected);
  EXPECT_EQ(after[1], before[1]);

  // The camera's server follows it to its new loopback address and port.
  TTarnSeries tarn(hook_);
  const std::string moved = "http://127.0.0.9:" + std::to_string(settings.HttpPort);
  const std::string old = "http://127.0.0.1:" + std::to_string(before[0].HttpPort);
  const std::string old_address = "http://127.0.0.1:" + std::to_string(settings.HttpPort);
  EXPECT_TRUE(tarn.CheckAuth(moved, "admin", ""));
  EXPECT_FALSE(tarn.CheckAuth(old, "admin", ""));  // the old server is gone
  EXPECT_FALSE(tarn.CheckAuth(old_address, "admin", ""));
}

// A camera placed elsewhere in 127.0.0.0/8, in DHCP mode and with another login: its search
// reply says so and its server listens on its own address only.
TEST(SimCustomize, CameraAtItsOwnLoopbackAddress) {
  SimOptions options = camera_sim::FreePortsNoMedia(1);
  options.customize = [](int, SimCamera& camera) {
    camera.ip = "127.0.1.20";
    camera.dhcp = true;
    camera.user = "rediz";
  };
  CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  const SimCamera camera = sim.Cameras().at(0);
  TDevInfo reply;
  const camera_sim::Bytes bytes = EncodeDhSearchReply(camera);
  ASSERT_TRUE(ParseDhSearchReply(bytes.data(), bytes.size(), reply));
  EXPECT_EQ(reply.IP, "127.0.1.20");
  EXPECT_EQ(reply.IPMode, 1);
  testutil::InlineHook hook;
  TTarnSeries tarn(hook);
  const std::string port = std::to_string(camera.http_port);
  EXPECT_TRUE(tarn.CheckAuth("http://127.0.1.20:" + port, "rediz", ""));
  EXPECT_FALSE(tarn.CheckAuth("http://127.0.1.20:" + port, "admin", ""));
  EXPECT_FALSE(tarn.CheckAuth("http://127.0.0.1:" + port, "rediz", ""));
}

// Sets the camera does not take: no acceptance, nothing changes.
TEST_F(SimTest, DhSetsThatChangeNothing) {
  struct Case {
    const char* what;
    std::string mac_norm;
    std::string password;
    std::string ip;
    bool answered;  // a refusal comes; else the request waits out a short wait
  };
  const Case cases[] = {
      {"wrong password", "001A2B5E0001", "secret", "127.0.0.9", true},
      {"no camera with that MAC (no answer)", "001A2B5E0099", "", "127.0.0.9", false},
      {"address that is no address", "001A2B5E0001", "", "camera.local", true},
  };
  const SimCamera original = Camera(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo settings = ExpectedDhRecord(1, original.http_port);
    settings.MacNorm = c.mac_norm;
    settings.IP = c.ip;
    DhOptions options = dh_;
    if (!c.answered) options.wait_ms = 300;
    bool refused = false;
    EXPECT_FALSE(DhSetNetwork(options, settings, "admin", c.password, &refused));
    EXPECT_EQ(refused, c.answered);
    EXPECT_EQ(Camera(0).ip, original.ip);
  }
}

// The MO_I and CTP cameras through the wizard's senders and parsers on one of its listeners.
TEST_F(SimTest, MoiAndCtpSearchAndSet) {
  std::mutex m;
  std::vector<platform::net::Datagram> got;
  platform::net::UdpListener listener(hook_);
  listener.OnRead = [&](const platform::net::Datagram& d) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(d);
  };
  ASSERT_NE(listener.Start(0), 0);
  const auto search = [&](TDevInfo& moi, TDevInfo& ctp) {
    {
      std::lock_guard<std::mutex> lock(m);
      got.clear();
    }
    EXPECT_TRUE(SearchMoi(kMoiPort, listener));
    EXPECT_TRUE(SearchCtp(kCtpPort, listener));
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(m);
      return got.size() >= 2;
    }));
    std::lock_guard<std::mutex> lock(m);
    for (const auto& d : got) {
      TDevInfo r;
      if (d.peer_port == sim_->MoiPort()) {
        EXPECT_TRUE(ParseMoiReply(d.bytes.data(), d.bytes.size(), r));
        moi = r;
      } else {
        EXPECT_TRUE(ParseCtpReply(d.bytes.data(), d.bytes.size(), r));
        ctp = r;
      }
    }
  };

  TDevInfo moi, ctp;
  search(moi, ctp);
  EXPECT_EQ(moi.Kind, 2);
  EXPECT_EQ(moi.Mac, "SIMMO000002");
  EXPECT_EQ(moi.MacNorm, "SIMMO000002");
  EXPECT_EQ(moi.DevName, "Camera 2");
  EXPECT_EQ(moi.IP, "127.0.0.1");
  EXPECT_EQ(moi.NetMask, "255.0.0.0");
  EXPECT_EQ(moi.Gateway, "127.0.0.1");
  EXPECT_EQ(moi.Dns1, "127.0.0.1");
  EXPECT_EQ(moi.Version, "21.2.0.5:2.4.0.1");
  EXPECT_EQ(moi.HttpPort, sim_->Cameras()[1].http_port);  // where it serves its CGIs
  EXPECT_NE(moi.HttpPort, 0);
  EXPECT_EQ(moi.IPMode, 2);
  EXPECT_EQ(moi.DdnsServer, "ddns.localhost");
  EXPECT_EQ(moi.DdnsId, "cam2");

  EXPECT_EQ(ctp.Kind, 5);
  EXPECT_EQ(ctp.SerialNo, "SIMCTP000003");
  EXPECT_EQ(ctp.DevName, "Camera 3");
  EXPECT_EQ(ctp.IP, "127.0.0.1");
  EXPECT_EQ(ctp.NetMask, "255.0.0.0");
  EXPECT_EQ(ctp.Gateway, "127.0.0.1");
  EXPECT_EQ(ctp.Dns1, "127.0.0.1");
  EXPECT_EQ(ctp.Dns2, "127.0.0.1");
  // The port of its TCP commands.
  EXPECT_EQ(ctp.HttpPort, Camera(2).http_port);
  EXPECT_NE(ctp.HttpPort, 80);
  EXPECT_EQ(ctp.Mac, "001a2b5e0003");
  EXPECT_EQ(ctp.MacNorm, "001A2B5E0003");
  EXPECT_EQ(ctp.DdnsServer, "ddns.localhost");
  EXPECT_EQ(ctp.DdnsId, "cam3");
  EXPECT_EQ(ctp.DdnsPwd, "ddns3");
  EXPECT_EQ(ctp.Version, "V1.0.3");

  TDevInfo moi_new = moi;
  moi_new.IP = "127.0.0.12";
  moi_new.HttpPort = 8012;
  EXPECT_TRUE(SetIpMoi(listener, moi, moi_new, "admin", ""));
  TDevInfo ctp_new = ctp;
  ctp_new.IP = "127.0.0.13";
  ctp_new.DevName = "Yard";
  ctp_new.HttpPort = 8013;
  ctp_new.IPMode = 1;
  EXPECT_TRUE(SetIpCtp(listener, ctp, ctp_new, "admin", ""));
  ASSERT_TRUE(
      WaitFor([&] { return Camera(1).ip == "127.0.0.12" && Camera(2).ip == "127.0.0.13"; }));

  search(moi, ctp);
  EXPECT_EQ(moi.IP, "127.0.0.12");
  EXPECT_EQ(moi.HttpPort, 8012);
  EXPECT_EQ(ctp.IP, "127.0.0.13");
  EXPECT_EQ(ctp.DevName, "Yard");
  EXPECT_EQ(ctp.HttpPort, 8013);
  EXPECT_TRUE(Camera(2).dhcp);
  listener.Stop();
}

// The wizard's CGI calls against a "DH" camera: login check, DDNS and WiFi reads. The log shows
// every request without its password.
TEST_F(SimTest, CgiAnswersTheWizardsCalls) {
  const SimCamera cam = Camera(0);
  const std::string base = "http://127.0.0.1:" + std::to_string(cam.http_port);
  TTarnSeries tarn(hook_);

  struct Case {
    const char* what;
    const char* user;
    const char* password;
    bool accepted;
  };
  const Case cases[] = {
      {"the camera's login", "admin", "", true},
      {"wrong password", "admin", "hunter2", false},
      {"wrong user", "root", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tarn.CheckAuth(base, c.user, c.password), c.accepted);
  }
  for (const std::string& line : Log()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
  EXPECT_TRUE(WaitFor([&] {
    for (const std::string& line : Log()) {
      if (line.find("pwd=*** -> 200 Auth Failed") != std::string::npos) return true;
    }
    return false;
  }));

  TDevInfo device = ExpectedDhRecord(1, cam.http_port);
  tarn.SetDevice(device);
  const TDdnsParams ddns = tarn.GetDDNS("admin", "", false);
  EXPECT_EQ(ddns.status, 0);
  EXPECT_EQ(ddns.service, "11");
  EXPECT_EQ(ddns.server, "ddns.localhost");
  EXPECT_EQ(ddns.port, "808");
  EXPECT_EQ(ddns.user, "cam1");
  EXPECT_EQ(ddns.password, "ddns1");
  const std::optional<TWifiParams> wifi = tarn.GetWifiParams("admin", "");
  ASSERT_TRUE(wifi.has_value());
  EXPECT_EQ(*wifi, TWifiParams{});
}

// A 0x10 camera: the wizard's reader makes its record of the description, the wizard's set moves
// it, and its CGIs answer the WiFi forms the wizard sends a kind-8 camera (the scan result at the
// plain path only).
TEST(SimBin, SearchSetAndWifiCgis) {
  SimOptions options;
  options.kinds = {camera_sim::SimKind::kBin};
  options.dh_port = options.moi_port = options.ctp_port = options.bin_port = 0;
  options.http_port = 0;
  options.clips_dir = "";
  CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  ASSERT_NE(sim.BinPort(), 0);
  EXPECT_EQ(sim.DhPort(), 0);
  platform::net::MapPort(kBinPort, sim.BinPort());

  testutil::InlineHook hook;
  std::mutex m;
  std::vector<platform::net::Datagram> got;
  platform::net::UdpListener listener(hook);
  listener.OnRead = [&](const platform::net::Datagram& d) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(d);
  };
  ASSERT_NE(listener.Start(0), 0);
  const auto search = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      got.clear();
    }
    EXPECT_TRUE(SearchBin(kBinPort, listener));
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(m);
      return !got.empty();
    }));
    std::lock_guard<std::mutex> lock(m);
    TDevInfo r;
    ByteVector answer;
    if (!got.empty()) {
      EXPECT_TRUE(ParseBinDevice(got[0].bytes.data(), got[0].bytes.size(), r, answer));
    }
    return r;
  };

  const SimCamera cam = sim.Cameras()[0];
  TDevInfo record = search();
  EXPECT_EQ(record.Kind, 8);
  EXPECT_EQ(record.MacNorm, "001A2B5E0001");
  EXPECT_EQ(record.DevName, "Camera 1");
  EXPECT_EQ(record.IP, "127.0.0.1");
  EXPECT_EQ(record.NetMask, "255.0.0.0");
  EXPECT_EQ(record.Gateway, "127.0.0.1");
  EXPECT_EQ(record.HttpPort, cam.http_port);
  EXPECT_NE(record.HttpPort, 0);
  EXPECT_EQ(record.DataPort, 9000);
  EXPECT_EQ(record.IPMode, 2);  // a fixed address
  EXPECT_EQ(record.Version, "3.2.1.18");

  const uint16_t moved_port = FreeTcpPort();
  TDevInfo next = record;
  next.IP = "127.0.0.15";
  next.HttpPort = moved_port;
  EXPECT_TRUE(SetIpBin(listener, kBinPort, record, next));
  ASSERT_TRUE(WaitFor([&] { return sim.Cameras()[0].ip == "127.0.0.15"; }));
  record = search();
  EXPECT_EQ(record.IP, "127.0.0.15");
  EXPECT_EQ(record.HttpPort, moved_port);
  listener.Stop();

  const std::string base = "http://127.0.0.15:" + std::to_string(moved_port);
  struct Case {
    const char* what;
    std::string url;
    int status;
    const char* holds;
  };
  const Case cases[] = {
      {"status without a login", base + "/get_status.cgi", 200, "sys_ver=\"3.2.1.18\""},
      {"scan", base + "/cgi-bin/wifi_scan.cgi?loginuse=admin&loginpas=&next_url=wireless.htm", 200,
       ""},
      {"result at the plain path", base + "/get_wifi_scan_result.cgi?user=admin&pwd=", 200,
       "var ap_ssid[0] =\"SimHome\";"},
      {"signals in single quotes", base + "/get_wifi_scan_result.cgi?user=admin&pwd=", 200,
       "var ap_dbm0[0]='-41';\r\nvar ap_dbm1[0]='88';"},
      {"no result under /cgi-bin/",
       base + "/cgi-bin/get_wifi_scan_result.cgi?loginuse=admin&loginpas=", 404, ""},
      {"result with a wrong login", base + "/get_wifi_scan_result.cgi?user=admin&pwd=x", 200,
       "Auth Failed"},
      {"write",
       base + "/cgi-bin/set_wifi.cgi?next_url=rebootme.htm&loginuse=admin&loginpas="
              "&channel=5&enable=1&ssid=SimOffice%205G&mode=0&encrypt=4&authtype=0"
              "&keyformat=0&defkey=0&key1=&key2=&key3=&key4=&key1_bits=0&key2_bits=0"
              "&key3_bits=0&key4_bits=0&wpa_psk=k%26y",
       200, "rebootme.htm"},
      {"restart without credentials", base + "/cgi-bin/reboot.cgi?next_url=reboot.htm", 200,
       "\"ok\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::net::HttpRequest request;
    request.url = c.url;
    request.total_timeout_ms = 5000;
    const platform::net::HttpResponse response = platform::net::HttpClient::Get(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_NE(response.body.find(c.holds), std::string::npos) << response.body;
  }
  // The wizard's restart request carries the login as Basic credentials only.
  platform::net::HttpRequest restart;
  restart.url = base + "/cgi-bin/reboot.cgi?next_url=reboot.htm";
  restart.user = "admin";
  restart.total_timeout_ms = 5000;
  const platform::net::HttpResponse restarted = platform::net::HttpClient::Get(restart);
  EXPECT_EQ(restarted.status, 200);
  EXPECT_NE(restarted.body.find("\"ok\""), std::string::npos) << restarted.body;
  const SimCamera written = sim.Cameras()[0];
  EXPECT_EQ(written.settings.at("wifi_ssid"), "\"SimOffice 5G\"");
  EXPECT_EQ(written.settings.at("wifi_enable"), "1");
  EXPECT_EQ(written.settings.at("wifi_wpa_psk"), "\"k&y\"");
  sim.Stop();
}

// The wizard's restart request after a WiFi write carries the login as Basic credentials only,
// and none when the password is empty: a camera without a password restarts without them; with
// one it wants them right. The player's form, with the login in its query, is read as before.
TEST(SimCgi, RestartRequestLogin) {
  struct Case {
    const char* what;
    bool basic;        // Basic credentials sent
    const char* user;  // their user, and their password, or null for the camera's own
    const char* password;
    bool restarts_without_password;  // the camera's answer when it has no password
    bool restarts_with_password;     // and when it has one
  };
  const Case cases[] = {
      {"no credentials", false, nullptr, nullptr, true, false},
      {"the camera's login", true, nullptr, nullptr, true, true},
      {"a wrong password", true, "admin", "nope", false, false},
      {"another user", true, "guest", "", false, false},
  };
  const std::pair<camera_sim::SimKind, const char*> kinds[] = {
      {camera_sim::SimKind::kDh, "/reboot.cgi?next_url=reboot.htm"},
      {camera_sim::SimKind::kBin, "/cgi-bin/reboot.cgi?next_url=reboot.htm"},
  };
  for (const auto& [kind, path] : kinds) {
    for (const std::string password : {"", "p&w"}) {
      SimOptions options = camera_sim::FreePortsNoMedia(1);
      options.kinds = {kind};
      options.bin_port = 0;
      options.user = "admin";
      options.password = password;
      CameraSim sim(options);
      std::string error;
      ASSERT_TRUE(sim.Start(error)) << error;
      const SimCamera cam = sim.Cameras()[0];
      const std::string base = "http://" + cam.ip + ":" + std::to_string(cam.http_port);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(path) + ", password \"" + password + "\", " + c.what);
        platform::net::HttpRequest restart;
        restart.url = base + path;
        restart.total_timeout_ms = 5000;
        if (c.basic) {
          restart.user = c.user ? c.user : "admin";
          restart.password = c.password ? c.password : password;
        }
        const platform::net::HttpResponse reply = platform::net::HttpClient::Get(restart);
        EXPECT_EQ(reply.status, 200);
        const bool restarts =
            password.empty() ? c.restarts_without_password : c.restarts_with_password;
        EXPECT_EQ(reply.body.find("Auth Failed") == std::string::npos, restarts) << reply.body;
      }
      // The player's restart names its login itself: a wrong one stays wrong.
      platform::net::HttpRequest player;
      const std::string restart_path(path);
      player.url =
          base + restart_path.substr(0, restart_path.find('?')) + "?loginuse=admin&loginpas=wrong";
      player.total_timeout_ms = 5000;
      EXPECT_NE(platform::net::HttpClient::Get(player).body.find("Auth Failed"), std::string::npos);
      sim.Stop();
    }
  }
}

// The simulator's own reading of a CTP set: the length must count the whole body.
TEST(SimCamera, CtpSetIsCheckedBeforeItApplies) {
  const SimCamera base = camera_sim::MakeCamera(2, 80);
  const std::string body =
      "\r\n-sn SIMCTP000003\r\n-interface 127.0.0.1\r\n-pswd \r\n-dhcpen 0\r\n-ip 127.0.0.7\r\n"
      "-netmask 255.0.0.0\r\n-defgw 127.0.0.1\r\n-name Cam\r\n-mdns 127.0.0.1\r\n"
      "-sdns 127.0.0.1\r\n-mac 00:1a:2b:5e:00:03\r\n-port 81\r\n\r\n";
  const auto set = [](const std::string& b, size_t length) {
    return "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(length) + "\r\n" + b;
  };
  std::string other_mac = body;
  other_mac.replace(other_mac.find("00:03"), 5, "00:09");
  std::string bad_port = body;
  bad_port.replace(bad_port.find("-port 81"), 8, "-port 0x");

  struct Case {
    const char* what;
    std::string text;
    camera_sim::SetOutcome outcome;
  };
  const Case cases[] = {
      {"as the wizard sends it", set(body, body.size()), camera_sim::SetOutcome::kApplied},
      {"length one short", set(body, body.size() - 1), camera_sim::SetOutcome::kRefused},
      {"another camera", set(other_mac, other_mac.size()), camera_sim::SetOutcome::kOtherCamera},
      {"port not a number", set(bad_port, bad_port.size()), camera_sim::SetOutcome::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimCamera cam = base;
    EXPECT_EQ(camera_sim::ApplyCtpSet(c.text, cam), c.outcome);
    EXPECT_EQ(cam.ip, c.outcome == camera_sim::SetOutcome::kApplied ? "127.0.0.7" : "127.0.0.1");
  }
}

// The options of a command line, or nullopt when it is refused (a refusal must say why).
std::optional<SimOptions> ParseOrRefuse(const std::vector<std::string>& args) {
  SimOptions o;
  bool help = false;
  std::string error;
  if (camera_sim::ParseSimArgs(args, o, help, error)) return o;
  EXPECT_FALSE(error.empty());
  return std::nullopt;
}

TEST(SimArgs, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int cameras;
    uint16_t dh, moi, ctp, http;
  };
  const Case cases[] = {
      {{}, true, 1, 8600, 10000, 7999, 8081},
      {{"--cameras", "3"}, true, 3, 8600, 10000, 7999, 8081},
      {{"--cameras=5", "--ports", "20000"}, true, 5, 20000, 20001, 20002, 20003},
      {{"--ports=0"}, true, 1, 0, 0, 0, 0},
      {{"--cameras", "0"}, false, 0, 0, 0, 0, 0},
      {{"--cameras", "251"}, false, 0, 0, 0, 0, 0},
      {{"--cameras"}, false, 0, 0, 0, 0, 0},
      {{"--ports", "65534"}, false, 0, 0, 0, 0, 0},
      {{"--ports", "-1"}, false, 0, 0, 0, 0, 0},
      {{"--color"}, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<SimOptions> parsed = ParseOrRefuse(c.args);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!parsed) continue;
    const SimOptions& o = *parsed;
    EXPECT_EQ(o.cameras, c.cameras);
    EXPECT_EQ(o.dh_port, c.dh);
    EXPECT_EQ(o.moi_port, c.moi);
    EXPECT_EQ(o.ctp_port, c.ctp);
    EXPECT_EQ(o.http_port, c.http);
  }
  // The kinds the cameras take in turn.
  using camera_sim::SimKind;
  SimOptions o;
  bool help = false;
  std::string error;
  ASSERT_TRUE(camera_sim::ParseSimArgs({"--kinds", "dh,bin"}, o, help, error)) << error;
  EXPECT_EQ(o.kinds, (std::vector<SimKind>{SimKind::kDh, SimKind::kBin}));
  EXPECT_EQ(o.bin_port, 6801);
  ASSERT_TRUE(camera_sim::ParseSimArgs({"--kinds=bin", "--ports", "20000"}, o, help, error));
  EXPECT_EQ(o.kinds, std::vector<SimKind>{SimKind::kBin});
  EXPECT_EQ(o.bin_port, 0);
  for (const char* bad : {"cam", "dh,,bin", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(camera_sim::ParseSimArgs({"--kinds", bad}, o, help, error));
  }
}

// --address and --login: the cameras' place and login, and what is refused.
TEST(SimArgs, AddressAndLogin) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* address;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {{"--address", "192.168.1.126", "--login", "rediz:"}, true, "192.168.1.126", "rediz", ""},
      {{"--login=rediz"}, true, "", "rediz", ""},
      {{"--login", "user:pa:ss"}, true, "", "user", "pa:ss"},
      {{"--login", ":pw"}, false, "", "", ""},
      {{"--address", "127.0.0.5"}, false, "", "", ""},
      {{"--address", "10.0.0.255"}, false, "", "", ""},
      {{"--address", "10.0.0"}, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<SimOptions> parsed = ParseOrRefuse(c.args);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!parsed) continue;
    const SimOptions& o = *parsed;
    EXPECT_EQ(o.address, c.address);
    EXPECT_EQ(o.user, c.user);
    EXPECT_EQ(o.password, c.password);
  }
}

// The program itself: started on free ports, it is found by the wizard's search, logs the
// probe, and ends cleanly on SIGTERM.
TEST(SimProgram, RunsAndIsFound) {
  const char* binary_dir = std::getenv("ZV_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr);
  const std::string program = std::string(binary_dir) + "/bin/camera_sim";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), "--ports", "0", "--cameras", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);

  std::string text;
  const auto read_until = [&](const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out[0], POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.find(marker) != std::string::npos;
  };
  ASSERT_TRUE(read_until("ready")) << text;
  const std::string tag = "DH search on UDP 127.0.0.1:";
  const size_t at = text.find(tag);
  ASSERT_NE(at, std::string::npos) << text;
  const auto port = static_cast<uint16_t>(std::stoi(text.substr(at + tag.size())));

  platform::net::MapPort(kDhPort, port);
  testutil::InlineHook hook;
  DhOptions options;
  options.search_local_port = 0;
  options.wait_ms = 5000;  // ended by the Stop below once the reply came
  options.empty_waits = 2;
  std::mutex m;
  std::vector<TDevInfo> found;
  DhSearcher searcher(hook, options);
  ASSERT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo& d) {
    std::lock_guard<std::mutex> lock(m);
    found.push_back(d);
  }));
  EXPECT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(m);
        return !found.empty();
      },
      20000));
  searcher.Stop();
  platform::net::ClearPortMap();
  EXPECT_TRUE(read_until("search probe, 1 reply")) << text;

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].DevName, "Camera 1");
}

// The simulator's own reading of the player's writes: a write with a wrong login or an unusable
// value changes nothing.
TEST(SimCamera, PlayerWritesAreCheckedBeforeTheyApply) {
  const SimCamera base = camera_sim::MakeCamera(0, 8081);
  const std::string login = "loginuse=admin&loginpas=";
  const std::string network = "&mask=255.0.0.0&gateway=&dns1=&dns2=&dhcp=0";
  struct Case {
    const char* what;
    const char* path;
    std::string query;
    bool known;
    std::string body;
  };
  const Case cases[] = {
      {"network", "set_network.cgi", login + "&ipaddr=127.0.0.9" + network + "&port=81", true,
       "var result=\"ok\";\r\n"},
      {"network, bad address", "set_network.cgi", login + "&ipaddr=127.0.0" + network + "&port=81",
       true, "var result=\"error\";\r\n"},
      {"network, port 0", "set_network.cgi", login + "&ipaddr=127.0.0.9" + network + "&port=0",
       true, "var result=\"error\";\r\n"},
      {"ftp, port not a number", "set_ftp.cgi",
       login + "&svr=s&port=2x&user=&pwd=&dir=&mode=0&upload_interval=0", true,
       "var result=\"error\";\r\n"},
      {"wrong login", "set_ftp.cgi",
       "loginuse=admin&loginpas=x&svr=s&port=21&user=&pwd=&dir=&mode=0&upload_interval=0", true,
       "Auth Failed\r\n"},
      {"the wizard's form", "/set_ftp.cgi", login, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimCamera cam = base;
    const camera_sim::PlayerCgiAnswer a = camera_sim::AnswerPlayerCgi(c.path, c.query, {}, cam);
    EXPECT_EQ(a.known, c.known);
    EXPECT_EQ(a.body, c.body);
    const bool applied = c.body == "var result=\"ok\";\r\n";
    EXPECT_EQ(cam.ip, applied ? "127.0.0.9" : "127.0.0.1");
    EXPECT_EQ(cam.http_port, applied ? 81 : 8081);
    EXPECT_EQ(cam.settings, base.settings);
  }
}

}  // namespace

// The CTP camera's command side, fed directly: each request in one or several pieces.
TEST(SimCtp, CommandsAndUploadOrder) {
  const camera_sim::SimCamera camera = camera_sim::MakeCamera(2, 9000);
  camera_sim::CtpCameraState state;
  camera_sim::CtpSession session(camera, state, {});
  const auto feed = [&](const std::string& bytes) {
    camera_sim::CtpOutput out;
    // Byte by byte: the session must frame across pieces.
    for (char c : bytes) session.Feed(std::string_view(&c, 1), out);
    std::string all;
    for (const auto& w : out.writes) all += w;
    return all;
  };
  const std::string login = "-login admin:\r\n\r\n";
  const std::string cfgusr =
      "CMD cfgusr CTP/1.0\r\nContent-Length:" + std::to_string(login.size()) + "\r\n\r\n" + login;
  EXPECT_EQ(feed("CMD 10\r\necho hello"), "REPLY Denied\r\n");  // not in upgrade mode yet
  EXPECT_EQ(feed("CMD exit CTP/1.0\r\n"), camera_sim::CtpAnswer("401 Unauthorized"));
  EXPECT_EQ(feed("CMD nosuch CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n"),
            camera_sim::CtpAnswer("404 Not Found"));
  EXPECT_EQ(feed(cfgusr), camera_sim::CtpAnswer("200 OK"));
  EXPECT_EQ(feed("CMD exit CTP/1.0\r\n"), camera_sim::CtpAnswer("200 OK"));
  EXPECT_EQ(feed("FILE 5\r\nf b 3"), "REPLY OK\r\n");  // a name with a blank
  EXPECT_EQ(feed("DATA 4\r\nabcd"), "REPLY Overflow\r\n");
  EXPECT_EQ(feed("DATA 3\r\nabc"), "REPLY OK\r\n");
  EXPECT_EQ(feed("MD5 16\r\n" + std::string(16, '\0')), "REPLY Md5Error\r\n");
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files[0], (std::pair<std::string, std::string>{"f b", "abc"}));
  EXPECT_EQ(state.bad_digests, std::vector<std::string>{"f b"});
  EXPECT_TRUE(session.Uploaded());
  EXPECT_EQ(feed("JUNK 1\r\nx"), "REPLY Error\r\n");
}
