// The device client against the camera simulator: settings read and written through the
// command queue, pan/tilt, the restart after a network write, refused logins, the SD-card
// listing and playback, and the live streams on the camera's HTTP port.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/net/device_host_test_util.h"
#include "player/net/media_packet.h"
#include "player/net/param_blocks.h"
#include "player/net/tcp_net_device.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/tcp_script_server.h"

namespace {

using camera_sim::CameraSim;
using camera_sim::SimCamera;

using Sink = testutil::DeviceHost;
using testutil::PutText;

// Each test gets its own simulator started with every port field set to 0. The camera's real HTTP
// port is read from Cameras() after Start. Log lines are appended under log_mutex_ and announced
// on log_changed_, so WaitCgiLog can block until the simulator has handled a request.
class SimDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_sim::SimOptions options;
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    options.frame_interval_ms = 2;
    sim_ = std::make_unique<CameraSim>(options);
    sim_->OnLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.push_back(line);
      log_changed_.notify_all();
    };
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    // A copy of the first camera as it was at start. Tests compare its settings and port with
    // later reads of sim_->Cameras().
    camera_ = sim_->Cameras()[0];
  }

  // A port of 0 means the camera's HTTP port at start. A test passes another port to reach a
  // camera that has moved.
  DeviceInfo Info(const char* password = "", int port = 0) {
    DeviceInfo info{};
    PutText(info.user, camera_.user.c_str());
    PutText(info.password, password);
    PutText(info.host, "127.0.0.1");
    info.port = port != 0 ? port : camera_.http_port;
    return info;
  }
  // Gets and sets from every device of the test are reported into the same sink_.
  std::unique_ptr<CTcpNetDevice> Device(const DeviceInfo& info) {
    StreamSettings s;
    s.command_poll_ms = 5;
    s.receive_poll_ms = 20;
    auto device = std::make_unique<CTcpNetDevice>(info, s);
    device->param_callback(&Sink::OnGet, &Sink::OnSet, &sink_);
    return device;
  }
  // Waits until `count` of the simulator's log lines about CGI requests contain `text`.
  bool WaitCgiLog(const std::string& text, size_t count = 1) {
    // The predicate rescans the whole log each time the simulator adds a line, and gives up after
    // 10 seconds.
    std::unique_lock<std::mutex> lock(log_mutex_);
    return log_changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return CgiLogLocked(text).size() >= count; });
  }
  // Must be called with log_mutex_ held. Only lines starting with "CGI" are counted.
  std::vector<std::string> CgiLogLocked(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : log_) {
      if (line.starts_with("CGI") && line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::mutex log_mutex_;
  std::condition_variable log_changed_;
  std::vector<std::string> log_;
  std::unique_ptr<CameraSim> sim_;
  SimCamera camera_;
  Sink sink_;
};

TEST_F(SimDeviceTest, NetworkReadMatchesTheCamera) {
  auto device = Device(Info());
  device->get_network(kCmdGetNetwork);
  NetworkBlock net{};
  ASSERT_TRUE(sink_.Got(kCmdGetNetwork, net));
  EXPECT_EQ(net.ip, camera_.ip);
  EXPECT_EQ(net.mask, camera_.netmask);
  EXPECT_EQ(net.gateway, camera_.gateway);
  EXPECT_EQ(net.dns1, camera_.dns1);
  EXPECT_EQ(net.dns2, camera_.dns2);
  EXPECT_EQ(net.dhcp, camera_.dhcp ? 1 : 0);
  EXPECT_EQ(net.port, camera_.http_port);
}

// Each write is read back through its own get, so a parameter sent under the wrong name or read
// from the wrong variable shows on one side or the other.
TEST_F(SimDeviceTest, SettingsWrittenAreReadBack) {
  auto device = Device(Info());
  DdnsBlock ddns{};
  ddns.service = 3;
  PutText(ddns.user, "me");
  PutText(ddns.pwd, "p&ss word");
  PutText(ddns.host, "cam.example.net");
  PutText(ddns.proxy_svr, "proxy.localhost");
  ddns.mode = 1;
  ddns.proxy_port = 8088;
  FtpBlock ftp{};
  PutText(ftp.svr, "ftp.localhost");
  PutText(ftp.user, "up");
  PutText(ftp.pwd, "#1");
  PutText(ftp.dir, "/cam one");
  ftp.port = 2121;
  ftp.mode = 1;
  ftp.upload_interval = 30;
  MailBlock mail{};
  PutText(mail.svr, "smtp.localhost");
  PutText(mail.user, "m");
  PutText(mail.pwd, "mp");
  PutText(mail.sender, "cam@localhost");
  PutText(mail.receiver1, "a@localhost");
  PutText(mail.receiver4, "d@localhost");
  mail.port = 465;
  mail.ssl = 1;
  // The second field matches because set_misc never sends it and the camera already reports 1. The
  // third field stays 0 because it is neither sent nor read.
  const MiscBlock misc{0, 1, 0, 7, 1, 2, 3, 4, 5, 1, 6};  // ptz_center_onstart is read only
  // A return of 1 only means the write was queued. Its result arrives later in sets_ as a (code,
  // result) pair, where 0 means the camera answered ok.
  ASSERT_EQ(device->set_network(kCmdSetDdns, &ddns, sizeof ddns), 1);
  ASSERT_EQ(device->set_network(kCmdSetFtp, &ftp, sizeof ftp), 1);
  ASSERT_EQ(device->set_network(kCmdSetMail, &mail, sizeof mail), 1);
  ASSERT_EQ(device->set_network(kCmdSetMisc, &misc, sizeof misc), 1);
  // The reads are queued after the four writes. The comparison below relies on the queue running
  // codes in the order given.
  for (int code : {kCmdGetDdns, kCmdGetFtp, kCmdGetMail, kCmdGetMisc}) device->get_network(code);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return s.sets_.size() == 4; }));
  EXPECT_EQ(sink_.sets_,
            (std::vector<std::pair<int, int>>{
                {kCmdSetDdns, 0}, {kCmdSetFtp, 0}, {kCmdSetMail, 0}, {kCmdSetMisc, 0}}));

  DdnsBlock ddns_back;
  ASSERT_TRUE(sink_.Got(kCmdGetDdns, ddns_back));
  EXPECT_EQ(std::memcmp(&ddns_back, &ddns, sizeof ddns), 0);
  FtpBlock ftp_back;
  ASSERT_TRUE(sink_.Got(kCmdGetFtp, ftp_back));
  EXPECT_EQ(std::memcmp(&ftp_back, &ftp, sizeof ftp), 0);
  MailBlock mail_back;
  ASSERT_TRUE(sink_.Got(kCmdGetMail, mail_back));
  // set_mail sends no inet_ip, so the camera keeps its own 0. That field is copied over before the
  // block comparison.
  EXPECT_EQ(mail_back.inet_ip, 0);  // the camera's own
  mail_back.inet_ip = mail.inet_ip;
  EXPECT_EQ(std::memcmp(&mail_back, &mail, sizeof mail), 0);
  MiscBlock misc_back;
  ASSERT_TRUE(sink_.Got(kCmdGetMisc, misc_back));
  EXPECT_EQ(std::memcmp(&misc_back, &misc, sizeof misc), 0);
}

TEST_F(SimDeviceTest, WifiWriteAndScan) {
  auto device = Device(Info());
  WifiBlock wifi{};
  wifi.enable = 1;
  // The "&", "#" and blanks in these values must reach the camera's stored settings unchanged,
  // after escaping on the way out.
  PutText(wifi.ssid, "Home & Garden");
  wifi.authtype = 2;
  PutText(wifi.wpa_psk, "pre shared#key");
  ASSERT_EQ(device->set_network(kCmdSetWifi, &wifi, sizeof wifi), 1);
  device->get_network(kCmdWifiScan);
  auto scan = std::make_unique<WifiScanBlock>();
  ASSERT_TRUE(sink_.Got(kCmdWifiScan, *scan));
  EXPECT_STREQ(scan->records[0].ssid, "SimHome");
  EXPECT_EQ(scan->records[0].security, 3);
  EXPECT_STREQ(scan->records[1].ssid, "SimOffice 5G");
  EXPECT_STREQ(scan->records[1].dbm0, "-63");
  EXPECT_STREQ(scan->records[2].mac, "02:00:00:00:00:03");
  EXPECT_EQ(scan->records[2].mode, 1);
  // The simulator's scan lists three networks, so the fourth record stays cleared.
  EXPECT_STREQ(scan->records[3].ssid, "");
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return !s.sets_.empty(); }));
  EXPECT_EQ(sink_.sets_[0], std::make_pair(int{kCmdSetWifi}, 0));
  const SimCamera after = sim_->Cameras()[0];
  EXPECT_EQ(after.settings.at("wifi_ssid"), "\"Home & Garden\"");
  EXPECT_EQ(after.settings.at("wifi_wpa_psk"), "\"pre shared#key\"");
  // A confirmed WiFi write restarts the camera.
  EXPECT_TRUE(WaitCgiLog("reboot.cgi"));
}

// A confirmed network write moves the camera to its new port and restarts it; pan/tilt codes
// reach the camera without a reply being read.
TEST_F(SimDeviceTest, NetworkWriteMovesThePortAndRestarts) {
  // The probe takes a free port and releases it when destroyed, so the camera can be moved there.
  const uint16_t new_port = [] {
    fakes::TcpScriptServer probe;
    return probe.Start();  // free again once the probe is gone
  }();
  auto device = Device(Info());
  NetworkBlock net{};
  PutText(net.ip, "127.0.0.1");
  PutText(net.mask, "255.0.0.0");
  PutText(net.gateway, "127.0.0.1");
  net.port = new_port;
  ASSERT_EQ(device->set_network(kCmdSetNetwork, &net, sizeof net), 1);
  // The pan/tilt code is queued behind the network write. Its reply is never read.
  ASSERT_EQ(device->ptz(2), 1);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return !s.sets_.empty(); }));
  EXPECT_EQ(sink_.sets_[0], std::make_pair(int{kCmdSetNetwork}, 0));
  EXPECT_TRUE(WaitCgiLog("reboot.cgi"));
  // The simulator logs the password as "***".
  EXPECT_TRUE(WaitCgiLog("decoder_control.cgi?loginuse=admin&loginpas=***&command=2 -> 200"));
  EXPECT_EQ(sim_->Cameras()[0].http_port, new_port);

  // The camera now answers on the new port.
  auto moved = Device(Info("", new_port));
  moved->get_network(kCmdGetNetwork);
  NetworkBlock back{};
  ASSERT_TRUE(sink_.Got(kCmdGetNetwork, back));
  EXPECT_EQ(back.port, new_port);
}

// With a wrong password, the read reports nothing and the write reports -1. The two "Auth Failed"
// lines are one per request, and the camera's settings stay as they were at start.
TEST_F(SimDeviceTest, WrongLoginGivesNothingOrMinusOne) {
  auto device = Device(Info("wrong"));
  const FtpBlock ftp{};
  device->get_network(kCmdGetNetwork);
  device->set_network(kCmdSetFtp, &ftp, sizeof ftp);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return !s.sets_.empty(); }));
  EXPECT_EQ(sink_.sets_[0], std::make_pair(int{kCmdSetFtp}, -1));
  EXPECT_TRUE(sink_.gets_.empty());
  EXPECT_TRUE(WaitCgiLog("Auth Failed", 2));
  EXPECT_EQ(sim_->Cameras()[0].settings, camera_.settings);

  // The streams refuse it with status packet 200.
  device->set_event_callback(&Sink::OnEvent, &sink_);
  // The stream refusal shows up only as an event, and no data packet is delivered.
  device->startStream(0, &Sink::OnData, &sink_);
  EXPECT_TRUE(sink_.Wait([](Sink& s) {
    for (int e : s.events_) {
      if (e == kEventAuthRefused) return true;
    }
    return false;
  }));
  device->stopStream();
  EXPECT_TRUE(sink_.data_.empty());
}

TEST_F(SimDeviceTest, ListingAndPlaybackFromAnOffset) {
  auto device = Device(Info());
  // Returns 1 once the search is queued. Each listed file reaches the sink through OnFile.
  ASSERT_EQ(device->record_file_search_list(2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59,
                                            &Sink::OnFile, &sink_),
            1);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return s.files_.size() == 2; }));
  // Empty packet lists are enough here, because only the simulator's file names are compared.
  const std::vector<camera_sim::SimRecordFile> files = camera_sim::MakeRecordFiles(
      camera_sim::SplitPackets(""), camera_sim::SplitPackets(""));  // names only
  EXPECT_EQ(sink_.files_[0].name, files[0].name);
  EXPECT_EQ(sink_.files_[1].name, files[1].name);
  ASSERT_GT(sink_.files_[0].size, 0);

  // A day without recordings lists nothing.
  ASSERT_EQ(device->record_file_search_list(2024, 1, 3, 0, 0, 0, 2024, 1, 3, 23, 59, 59,
                                            &Sink::OnFile, &sink_),
            1);
  // A day with no files adds nothing to the sink. The second request is confirmed through the
  // simulator's log instead.
  ASSERT_TRUE(WaitCgiLog("get_record_file.cgi", 2));

  // Playback from the fourth packet on: exactly the file's packets from there.
  ASSERT_EQ(device->record_file_start(files[0].name.c_str(), &Sink::OnData, &sink_), 1);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return s.data_.size() >= 4; }));
  std::vector<std::string> whole;
  // The whole first file has been received once the byte total equals the listed size.
  ASSERT_TRUE(sink_.Wait([&](Sink& s) {
    int64_t total = 0;
    for (const auto& p : s.data_) total += static_cast<int64_t>(p.size());
    return total == s.files_[0].size;  // the camera closes at the end of the file
  }));
  ASSERT_EQ(device->record_file_stop(), 1);
  whole = sink_.data_;
  int64_t offset = 0;
  for (size_t i = 0; i < 3; ++i) offset += static_cast<int64_t>(whole[i].size());
  sink_.data_.clear();
  // The position is one byte before the fourth packet's start. The test expects playback to resume
  // exactly at the fourth packet, not partway through the third.
  ASSERT_EQ(device->record_file_set_pos(static_cast<int>(offset - 1)), 1);
  const std::vector<std::string> expected(whole.begin() + 3, whole.end());
  ASSERT_TRUE(sink_.Wait([&](Sink& s) { return s.data_.size() >= expected.size(); }));
  device->record_file_stop();
  EXPECT_EQ(sink_.data_, expected);
}

TEST_F(SimDeviceTest, LiveVideoAndAudioStreams) {
  auto device = Device(Info());
  Sink audio;
  device->startStream(1, &Sink::OnData, &sink_);
  while (!device->IsResolved()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(device->startAudio(0, &Sink::OnData, &audio), 1);
  ASSERT_TRUE(sink_.Wait([](Sink& s) { return s.data_.size() >= 30; }));
  ASSERT_TRUE(audio.Wait([](Sink& s) { return !s.data_.empty(); }));
  device->stopAudio();
  device->stopStream();
  EXPECT_EQ(sink_.data_[0][4], kPacketH264KeyFrame);
  // Each audio packet is a 32-byte header followed by 512 bytes, and byte 4 holds the packet type.
  EXPECT_EQ(audio.data_[0].size(), 32u + 512u);
  EXPECT_EQ(audio.data_[0][4], kPacketAudio);

  // Stream 3 is the cameras' JPEG picture stream.
  Sink pictures;
  device->startStream(3, &Sink::OnData, &pictures);
  ASSERT_TRUE(pictures.Wait([](Sink& s) { return s.data_.size() >= 3; }));
  device->stopStream();
  EXPECT_EQ(pictures.data_[0][4], kPacketJpeg);
  // Bytes 32 and 33 are the first two bytes after the 32-byte header.
  EXPECT_EQ(static_cast<uint8_t>(pictures.data_[0][32]), 0xFF);  // a JPEG's start marker
  EXPECT_EQ(static_cast<uint8_t>(pictures.data_[0][33]), 0xD8);
}

}  // namespace
