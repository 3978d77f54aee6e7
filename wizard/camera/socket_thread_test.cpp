// Firmware upload over TCP: whole uploads to a simulated CTP camera (files byte for byte with
// their digests, the restart and the attempts to reach the camera again), the failures before
// and during the upload, and the answer reading against scripted replies split by TCP.
#include "wizard/camera/socket_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str_res_test_fixture.h"
#include "platform/os/clock.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/sim_clock.h"
#include "testing/descriptor_limit.h"
#include "testing/pk2_builder.h"
#include "testing/tcp_script_server.h"

namespace {

using fakes::Pk2Builder;

constexpr size_t kCtpCamera = 2;  // the simulator's third camera speaks CTP/1.0

// The English texts StrRes loads; the tests compare FailText and the exception message against
// them literally.
const char kTexts[] =
    "[StrRes]\r\n"
    "IDS_ERRFILE=The selected file is incorrect.\r\n"
    "IDS_CANTCONNECT=Unable to connect cameras!\r\n"
    "IDS_ERRACCESS=The camera can not be accessed, maybe the account or password is "
    "incorrect.\r\n"
    "IDS_EXITCURMODE=IP camera exit current mode operation failed!\r\n"
    "IDS_CLOSEIPCAMERA=Closed IP camera connection failed!\r\n"
    "IDS_CREATESOCKETERR=Creates a Socket connection error!\r\n"
    "IDS_UPGRADE_NOTBACK=Not back within %d s.\r\n";

using camera_sim::SimClock;

// Each test gets a language folder with kTexts and shorter reply waits. TearDown stops the
// simulator and restores the waits.
class Upload : public LanguageFolder {
 protected:
  void SetUp() override {
    LanguageFolder::SetUp();
    WriteLanguage("en", kTexts);
    StrRes::SetLanguage("en");
    // The timeouts are process-wide, so they are saved here and restored in TearDown for the tests
    // that follow.
    saved_ = GetCtpUpgradeTimeouts();
    CtpUpgradeTimeouts t;
    t.reply_ms = 3000;
    t.reply_total_ms = 10000;
    t.line_pause_ms = 20;
    t.send_ms = 3000;
    SetCtpUpgradeTimeouts(t);
  }
  void TearDown() override {
    // sim_ is null when a test never started the simulator.
    if (sim_) sim_->Stop();
    SetCtpUpgradeTimeouts(saved_);
    LanguageFolder::TearDown();
  }

  // restart_ms is how long the simulated camera stays down after its restart. The default 30 s is
  // within the 40 s wait, so the first attempt reaches it.
  void StartSim(int64_t restart_ms = 30000) {
    camera_sim::SimOptions options;
    options.cameras = 3;
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    options.ctp_restart_ms = restart_ms;
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    // The CTP camera's port is kept in its http_port field; Run connects to port_.
    port_ = sim_->Cameras()[kCtpCamera].http_port;
  }

  std::string WritePackage(const std::string& bytes, const std::string& name = "fw.pk2") {
    const std::string path = dir_ + name;
    // Written in binary mode so NUL bytes in the package survive.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  bool Run(const std::string& file, SimClock& clock, std::string& fail,
           const std::string& user = "admin", const std::string& password = "") {
    return UpgradeOverCtp(file, "127.0.0.1", port_, user, password, fail, clock);
  }

  std::unique_ptr<camera_sim::CameraSim> sim_;
  uint16_t port_ = 0;
  CtpUpgradeTimeouts saved_;
};

TEST_F(Upload, WholePackageArrivesAndCameraIsReachedAfterRestart) {
  StartSim();
  std::string big(5000, '\0');
  // i * 7 cut to a char repeats every 256 bytes and includes NUL, so the byte-for-byte compare
  // catches shifted or lost bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // NOTE is neither FILE nor CMD, so SendEntry skips it and no message appears for it.
  const std::string file = WritePackage(Pk2Builder()
                                            .File("kernel.img", big)
                                            .Other("NOTE", "skipped")
                                            .Command("flash kernel.img")
                                            .File("empty.cfg", "")
                                            .Build());
  SimClock clock(sim_.get());
  // A preset text shows that success leaves FailText as given.
  std::string fail = "untouched";
  ASSERT_TRUE(Run(file, clock, fail));
  EXPECT_EQ(fail, "untouched");

  const camera_sim::CtpCameraState state = sim_->CtpState(kCtpCamera);
  ASSERT_EQ(state.files.size(), 2u);
  EXPECT_EQ(state.files[0].first, "kernel.img");
  EXPECT_EQ(state.files[0].second, big);
  EXPECT_EQ(state.files[1].first, "empty.cfg");
  EXPECT_EQ(state.files[1].second, "");
  EXPECT_TRUE(state.bad_digests.empty());
  // "echo hello" is SendEcho's, sent before the package; the CMD entry follows it.
  EXPECT_EQ(state.commands, (std::vector<std::string>{"echo hello", "flash kernel.img"}));
  // 5,000 bytes go in chunks of 1,400; the empty file sends no data message.
  EXPECT_EQ(state.messages, (std::vector<std::string>{"CMD", "FILE", "DATA", "DATA", "DATA", "DATA",
                                                      "MD5", "CMD", "FILE", "MD5"}));
  ASSERT_EQ(state.logins.size(), 1u);
  EXPECT_EQ(state.logins[0], (std::pair<std::string, std::string>{"admin", ""}));
  EXPECT_EQ(state.restarts, 1);
  // There is no 10,000 ms sleep: the camera, down for 30 s, answers the first attempt after the 40
  // s wait.
  EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{5000, 5000, 40000, 5000}));
}

// Only the echo's CMD goes out, yet the upload still counts as done and reaches the camera again.
TEST_F(Upload, EmptyPackageStillRestartsNothingSent) {
  StartSim();
  SimClock clock(sim_.get());
  std::string fail;
  EXPECT_TRUE(Run(WritePackage(Pk2Builder().Build()), clock, fail));
  const camera_sim::CtpCameraState state = sim_->CtpState(kCtpCamera);
  EXPECT_EQ(state.messages, std::vector<std::string>{"CMD"});
  EXPECT_TRUE(state.echo);
}

// Every attempt to reach the restarted camera counts, the eleventh too; 10 s between them. A
// camera that does not come back within them is said so, with the seconds waited.
TEST_F(Upload, AttemptsAfterRestart) {
  struct Case {
    int64_t restart_ms;
    bool reached;
    int retries;
    const char* fail;
  };
  // The camera goes down at the first step after the upload and is tried 40 s later, then
  // every 10 s, eleven times in all.
  const Case cases[] = {{40000, true, 0, "untouched"},
                        {60000, true, 2, "untouched"},
                        {140000, true, 10, "untouched"},
                        {141000, false, 10, "Not back within 140 s."}};
  // Traced for 60,000: attempts at 40 s and 50 s find the camera down and the one at 60 s reaches
  // it, after two 10 s sleeps. At 141,000 the eleventh attempt, at 140 s, still fails, and the
  // text carries 140.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restart_ms);
    // Each case gets its own simulator with its own restart time, stopped at the end of the loop
    // body.
    StartSim(c.restart_ms);
    SimClock clock(sim_.get());
    std::string fail = "untouched";
    EXPECT_EQ(Run(WritePackage(Pk2Builder().Command("x").Build()), clock, fail), c.reached);
    // Only the gaps between attempts are 10,000 ms; the other waits are 5 s and 40 s.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 10000), c.retries);
    EXPECT_EQ(fail, c.fail);
    sim_->Stop();
  }
}

TEST_F(Upload, FailuresBeforeTheCameraLeavesItsMode) {
  StartSim();
  const std::string good = WritePackage(Pk2Builder().Command("x").Build(), "good.pk2");
  // WrongDigest makes the package check fail, so it is refused before any contact.
  const std::string damaged =
      WritePackage(Pk2Builder().File("a", "data").WrongDigest().Build(), "damaged.pk2");
  struct Case {
    const char* what;
    std::string file;
    std::string user;
    std::string password;
    const char* text;
  };
  const Case cases[] = {
      {"damaged package", damaged, "admin", "", "The selected file is incorrect."},
      {"no such file", dir_ + "missing.pk2", "admin", "", "The selected file is incorrect."},
      {"wrong password", good, "admin", "secret",
       "The camera can not be accessed, maybe the account or password is incorrect."},
      {"line break in the user", good, "admin\r\n-x", "",
       "The camera can not be accessed, maybe the account or password is incorrect."},
  };
  // One simulator serves every case; each case has its own clock, so its sleeps are checked alone.
  for (const Case& c : cases) {
    SimClock clock(sim_.get());
    std::string fail;
    EXPECT_FALSE(Run(c.file, clock, fail, c.user, c.password)) << c.what;
    EXPECT_EQ(fail, c.text) << c.what;
    // No sleeps: every failure here comes before the first 5 s wait.
    EXPECT_TRUE(clock.sleeps.empty()) << c.what;
  }
  const camera_sim::CtpCameraState state = sim_->CtpState(kCtpCamera);
  // The package checks contact nobody; the line break is refused before sending.
  EXPECT_EQ(state.logins.size(), 1u);
  // "exit" follows only a successful login, so the camera stayed in its mode.
  EXPECT_FALSE(state.upgrade_mode);
}

TEST_F(Upload, TrimmedLoginAndNoCameraAtAll) {
  StartSim();
  const std::string file = WritePackage(Pk2Builder().Build());
  SimClock clock(sim_.get());
  std::string fail;
  // User and password are trimmed before the login: the blank password becomes empty and the login
  // succeeds.
  EXPECT_TRUE(Run(file, clock, fail, "  admin ", " "));
  EXPECT_EQ(sim_->CtpState(kCtpCamera).logins[0].first, "admin");

  sim_->Stop();  // nobody listens there now
  // The same package now fails at the connection, reported with IDS_CANTCONNECT.
  EXPECT_FALSE(Run(file, clock, fail));
  EXPECT_EQ(fail, "Unable to connect cameras!");
}

// Scripted CTP answers for the first phase.
TEST_F(Upload, StatusAnswers) {
  struct Case {
    const char* what;
    std::string login;
    std::string exit;
    const char* text;
  };
  // A 401 answer that mentions 200 later is still refused, because the login needs "200 OK", not
  // the bare number.
  const Case cases[] = {
      {"200 elsewhere in the login answer", "CTP/1.0 401 Unauthorized\r\n-code 200\r\n\r\n",
       "CTP/1.0 200 OK\r\n\r\n",
       "The camera can not be accessed, maybe the account or password is incorrect."},
      {"exit refused", "CTP/1.0 200 OK\r\n\r\n", "CTP/1.0 500 Busy\r\n\r\n",
       "IP camera exit current mode operation failed!"},
  };
  for (const Case& c : cases) {
    fakes::TcpScriptServer camera;
    // The framer tells the script server where a request ends: 0 waits for more bytes, any other
    // value is the request's length.
    camera.SetFramer([](std::string_view b) -> size_t {
      // The login ends with its body's empty line; "exit" is its request line alone.
      if (b.starts_with("CMD exit")) return b.find("\r\n") == b.npos ? 0 : b.find("\r\n") + 2;
      // The login's header ends at the first empty line and its body at the second, so the request
      // is whole only after both.
      const size_t end = b.find("\r\n\r\n");
      if (end == b.npos) return 0;
      const size_t body_end = b.find("\r\n\r\n", end + 4);
      return body_end == b.npos ? 0 : body_end + 4;
    });
    camera.SetResponder([&c](const fakes::TcpRequest& r) {
      fakes::TcpReply reply;
      reply.segments.push_back(r.bytes.starts_with("CMD exit") ? c.exit : c.login);
      return reply;
    });
    port_ = camera.Start();
    // No simulator behind the clock, since the scripted server plays the camera.
    SimClock clock(nullptr);
    std::string fail;
    // An empty package is enough, since both cases fail at the login or the exit.
    EXPECT_FALSE(Run(WritePackage(Pk2Builder().Build()), clock, fail)) << c.what;
    EXPECT_EQ(fail, c.text) << c.what;
  }
}

TEST_F(Upload, CameraMisbehavingDuringTheUpload) {
  struct Case {
    const char* what;
    camera_sim::CtpFaults faults;
    bool succeeds;
  };
  std::vector<Case> cases(5);
  cases[0] = {"REPLY split over two writes", {}, true};
  cases[0].faults.split_reply = true;
  cases[1] = {"Continue before OK", {}, true};
  cases[1].faults.continue_first = true;
  cases[2] = {"FILE line refused", {}, false};
  cases[2].faults.refuse_file = true;
  cases[3] = {"closed early", {}, false};
  cases[3].faults.close_after = 3;
  cases[4] = {"silent", {}, false};
  cases[4].faults.silent_after = 3;
  // 3,000 bytes go as chunks of 1,400, 1,400 and 200, followed by a CMD entry.
  const std::string file =
      WritePackage(Pk2Builder().File("a.bin", std::string(3000, 'a')).Command("go").Build());
  for (const Case& c : cases) {
    // A short wait only where the camera stays silent.
    CtpUpgradeTimeouts t = GetCtpUpgradeTimeouts();
    t.reply_ms = c.faults.silent_after >= 0 ? 300 : 3000;
    SetCtpUpgradeTimeouts(t);
    StartSim();
    sim_->SetCtpFaults(kCtpCamera, c.faults);
    SimClock clock(sim_.get());
    std::string fail = "untouched";
    EXPECT_EQ(Run(file, clock, fail), c.succeeds) << c.what;
    // Failures after the camera left its mode leave the text alone.
    EXPECT_EQ(fail, "untouched") << c.what;
    // Split and Continue answers must leave the data intact: the file arrives whole.
    if (c.succeeds) {
      const auto state = sim_->CtpState(kCtpCamera);
      ASSERT_EQ(state.files.size(), 1u) << c.what;
      EXPECT_EQ(state.files[0].second, std::string(3000, 'a')) << c.what;
    } else {
      // No wait for a restart that an unfinished upload does not cause.
      EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{5000, 5000})) << c.what;
    }
    sim_->Stop();
  }
}

TEST_F(Upload, NoSocketRaisesItsText) {
  // Prime the text cache: nothing can be opened once the descriptors run out.
  ASSERT_EQ(StrRes::GetString("IDS_CREATESOCKETERR"), "Creates a Socket connection error!");
  std::string message;
  {
    // Room for the connection's wake-up descriptor, none for the socket.
    fakes::DescriptorLimit limit(1);
    // active() is false when the limit could not be set; the test then fails rather than passing
    // without a check.
    ASSERT_TRUE(limit.active());
    try {
      std::string fail;
      // The missing file would fail the package check, but no socket can be made, so ESocketError
      // comes out instead.
      UpgradeOverCtp("/nonexistent.pk2", "127.0.0.1", 1, "admin", "", fail);
    } catch (const ESocketError& e) {
      // message stays empty when nothing is raised, which fails the compare below.
      message = e.what();
    }
  }
  EXPECT_EQ(message, "Creates a Socket connection error!");
}

// ---- One message and its answer ----

struct Exchange {
  std::vector<std::string> segments;  // the answer as the camera writes it
  // The camera closes the connection after writing the segments.
  bool close = false;
};

// Sends "CMD 4\r\nping" once per exchange on one connection; returns each ReadReply result.
std::vector<int> Talk(const std::vector<Exchange>& script) {
  fakes::TcpScriptServer camera;
  // Each request is the 11 bytes of "CMD 4\r\nping": 5 for "CMD 4", 2 for CR LF, 4 for "ping".
  camera.SetFramer(fakes::FrameBySize(11));
  camera.SetResponder([&script](const fakes::TcpRequest& r) {
    fakes::TcpReply reply;
    // Requests beyond the script get an empty reply.
    if (r.index < script.size()) {
      reply.segments = script[r.index].segments;
      reply.close_after = script[r.index].close;
      // 30 ms between segments makes each one arrive in its own receive, so the answer must be
      // collected across reads.
      reply.gap_ms = 30;
    }
    return reply;
  });
  const uint16_t port = camera.Start();
  // One connection for all exchanges, so bytes left over from one answer meet the next read.
  TSocketThread socket("127.0.0.1", port);
  EXPECT_EQ(socket.Connect(), 0);
  std::vector<int> results;
  for (size_t i = 0; i < script.size(); ++i) results.push_back(socket.SendAndRead("CMD 4\r\nping"));
  return results;
}

TEST_F(Upload, AnswersCollectedUntilDecided) {
  struct Case {
    const char* what;
    std::vector<Exchange> script;
    std::vector<int> results;
  };
  const Case cases[] = {
      {"OK", {{{"REPLY OK\r\n"}}}, {0}},
      {"REPLY split", {{{"REP", "LY OK\r\n"}}}, {0}},
      {"OK split after REPLY", {{{"REPLY ", "O", "K\r\n"}}}, {0}},
      {"Continue then OK apart", {{{"REPLY Continue 1\r\n", "REPLY OK\r\n"}}}, {0}},
      {"Continue then OK together", {{{"REPLY Continue 1\r\nREPLY OK\r\n"}}}, {0}},
      {"Continue with 0", {{{"REPLY Continue 0\r\n"}}}, {0}},
      {"Continue then silence", {{{"REPLY Continue 1\r\n"}}}, {-2}},
      {"other answer", {{{"REPLY Busy\r\n"}}}, {1}},
      {"not REPLY", {{{"HELLO\r\n"}}}, {-3}},
      {"silence", {{{}}}, {-2}},
      {"closed", {{{}, true}}, {-4}},
      {"line end late, next answer after it", {{{"REPLY OK"}}, {{"\r\nREPLY OK\r\n"}}}, {0, 0}},
      {"no line ends at all", {{{"REPLY OK"}}, {{"REPLY OK"}}}, {0, 0}},
      {"refusal after an accepted chunk", {{{"REPLY OK\r\n"}}, {{"REPLY Md5Error\r\n"}}}, {0, 1}},
  };
  // "Continue with 0" passes because "0" sits at position 15 of "REPLY Continue 0". In "line end
  // late", the first answer is decided without its CR LF; the next read drops that late line end
  // and then finds "REPLY OK".
  for (const Case& c : cases) {
    // A short wait only where the answer is to time out.
    CtpUpgradeTimeouts t = GetCtpUpgradeTimeouts();
    t.reply_ms = std::count(c.results.begin(), c.results.end(), -2) > 0 ? 300 : 3000;
    SetCtpUpgradeTimeouts(t);
    EXPECT_EQ(Talk(c.script), c.results) << c.what;
  }
}

TEST_F(Upload, ConnectResults) {
  fakes::TcpScriptServer gone;
  // Starting and stopping a server leaves a port with no listener, so the connection is refused.
  const uint16_t closed_port = gone.Start();
  gone.Stop();
  struct Case {
    const char* ip;
    int port;
    int result;
  };
  // An octet over 255 and a host name are no dotted address; ports 0 and 70,000 lie outside
  // 1..65535. All four give 4.
  const Case cases[] = {
      {"127.0.0.1", closed_port, 5}, {"127.0.0.300", 80, 4},  {"localhost", 80, 4},
      {"127.0.0.1", 0, 4},           {"127.0.0.1", 70000, 4},
  };
  for (const Case& c : cases) {
    // The constructor only makes the socket; Connect reports the result.
    TSocketThread socket(c.ip, c.port);
    EXPECT_EQ(socket.Connect(), c.result) << c.ip << ":" << c.port;
  }
}

}  // namespace
