// The upgrade dialog, headless: the HTTP uploads of kinds 2, 8 and 9 against a loopback HTTP
// server, the package upload of kind 5 run modally against a simulated CTP camera, the
// dialog's state while an upload runs, browsing, and screenshots in English and Chinese.
#include "wizard/pages/upgrade_soft.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str_res.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/screenshot.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/sim_clock.h"
#include "testing/descriptor_limit.h"
#include "testing/http_server.h"
#include "testing/pk2_builder.h"
#include "testing/qt_pump.h"
#include "testing/qt_screen.h"
#include "wizard/camera/socket_thread.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/search_passes_test_util.h"

namespace {

using platform::ui::ScriptedDialogs;

constexpr size_t kCtpCamera = 2;  // the simulator's third camera speaks CTP/1.0

// Root of the test language files; the working directory when ZV_SOURCE_DIR is unset.
std::string SourceDir() {
  const char* dir = std::getenv("ZV_SOURCE_DIR");
  return dir ? dir : ".";
}

using camera_sim::SimClock;

// Each test gets its own temporary directory and English strings from the test data. CTP reply
// waits are cut to seconds so failing cases end quickly. TearDown restores every setting and
// deletes the directory.
class UpgradeSoft : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::SetProgramFileForTesting("/opt/quorvin/quorvin");
    StrRes::LangDir = SourceDir() + "/wizard/pages/upgrade_soft_testdata/";
    StrRes::SetLanguage("en");
    std::string pattern = (std::filesystem::temp_directory_path() / "upgrade-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created directory's real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    CtpUpgradeTimeouts t;
    t.reply_ms = 3000;
    t.reply_total_ms = 10000;
    t.line_pause_ms = 20;
    SetCtpUpgradeTimeouts(t);
  }
  void TearDown() override {
    SetCtpUpgradeTimeouts({});
    StrRes::SetLanguage("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes bytes as a binary file in the test's directory and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
    return dir_ + name;
  }

  // The path and user are padded with blanks and the password holds "&" and a space, so every
  // route must trim and encode. Short HTTP limits keep a stalled server from holding a test for
  // the default ten minutes.
  std::unique_ptr<TfrmUpgradeSoft> Dialog(int kind, uint16_t port, const std::string& file,
                                          bool firmware) {
    auto form = std::make_unique<TfrmUpgradeSoft>(nullptr);
    form->FKind = kind;
    form->FIP = "127.0.0.1";
    form->FPort = port;
    form->FUser = " admin ";
    form->FPassword = "p&w d";
    form->HttpConnectMs = 2000;
    form->HttpTotalMs = 3000;
    form->Edit1->SetText(" " + file + " ");
    (firmware ? form->RadioButton1 : form->RadioButton2)->SetChecked(true);
    return form;
  }

  std::string dir_;
};

// Only the box texts, in order, so a whole sequence can be compared in one expectation.
std::vector<std::string> Texts(const ScriptedDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& m : dialogs.messages) out.push_back(m.text);
  return out;
}

// Kind 2: the file's first bytes must match what was chosen; the login travels encoded in the
// query, with no Authorization header.
TEST_F(UpgradeSoft, Kind2PostsToTheCgiOfItsChoice) {
  // One server serves every case. requests counts the uploads expected so far, and the last check
  // proves that refused cases sent nothing.
  fakes::HttpServer camera;
  camera.HandleOther([](const fakes::HttpRecordedRequest&) { return fakes::Text(200, "ok"); });
  const uint16_t port = camera.Start();
  const std::string bneg = Write("sys.bin", "BNEG firmware");
  const std::string web = Write("web.bin", std::string("\xBD\x9A\x0C\x44", 4) + "pages");
  struct Case {
    const char* what;
    std::string file;
    bool firmware;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"system firmware", bneg, true, "/upgrade_firmware.cgi"},
      {"web pages", web, false, "/upgrade_htmls.cgi"},
      {"BNEG offered as web pages", bneg, false, nullptr},
      {"web pages offered as firmware", web, true, nullptr},
      {"three bytes", Write("short.bin", "BNE"), true, nullptr},
      {"no such file", dir_ + "none.bin", true, nullptr},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    auto form = Dialog(2, port, c.file, c.firmware);
    form->BitBtn2->Click();
    // A refused file gets exactly one error box and no request.
    if (!c.path) {
      EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"The selected file is incorrect."})
          << c.what;
      EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
      continue;
    }
    ++requests;
    ASSERT_TRUE(camera.WaitForRequests(requests)) << c.what;
    const fakes::HttpRecordedRequest r = camera.Requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, c.path) << c.what;
    // " admin " arrives trimmed, and "p&w d" as p%26w%20d, so its "&" cannot start a new
    // parameter.
    EXPECT_EQ(r.query, "user=admin&pwd=p%26w%20d&next_url=reboot.htm") << c.what;
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    const auto parts = fakes::ParseMultipart(r.Header("Content-Type"), r.body);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].file_name, std::filesystem::path(c.file).filename().string());
    EXPECT_EQ(parts[0].content_type, "application/octet-stream");
    std::ifstream in(c.file, std::ios::binary);
    EXPECT_EQ(parts[0].data, std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Upgrade success!"});
    EXPECT_EQ(dialogs.messages[0].caption, "Information");
    EXPECT_EQ(form->ModalResult(), mrOk);
  }
  EXPECT_EQ(camera.Requests().size(), requests);
}

// Kind 8: any file of four bytes or more, Basic authorization, success only on a 2xx answer.
TEST_F(UpgradeSoft, Kind8SendsBasicAuthorizationAndJudgesTheStatus) {
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    bool ok;
  };
  // A server that never answers: the post must give up within HttpTotalMs, 3000 ms here, and count
  // as a failure.
  fakes::HttpReply stall;
  stall.stall = true;
  const Case cases[] = {
      {"200", fakes::Text(200, "<html>rebooting</html>"), true},
      {"401", fakes::Text(401, "Unauthorized"), false},
      {"500", fakes::Text(500, "Internal Server Error"), false},
      {"stall", stall, false},
  };
  const std::string file = Write("any.zip", "ABCDEFG");
  for (const Case& c : cases) {
    // A fresh server per case, so each case sees exactly one request.
    fakes::HttpServer camera;
    camera.Handle("/cgi-bin/upgrade_htmls.cgi", c.reply);
    const uint16_t port = camera.Start();
    ScriptedDialogs dialogs;
    auto form = Dialog(8, port, file, false);
    form->BitBtn2->Click();
    ASSERT_EQ(camera.Requests().size(), 1u) << c.what;
    const fakes::HttpRecordedRequest r = camera.Requests()[0];
    EXPECT_EQ(r.target, "/cgi-bin/upgrade_htmls.cgi?next_url=reboot.htm");
    // "admin:p&w d", trimmed.
    EXPECT_EQ(r.Header("Authorization"), "Basic YWRtaW46cCZ3IGQ=");
    EXPECT_EQ(r.Header("Accept-Encoding"), "gzip,deflate");
    const auto parts = fakes::ParseMultipart(r.Header("Content-Type"), r.body);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].content_type, "application/x-zip-compressed");
    EXPECT_EQ(Texts(dialogs),
              std::vector<std::string>{c.ok ? "Upgrade success!" : "Upgrade failed!"})
        << c.what;
    // mrNone means the dialog is still open after a failure.
    EXPECT_EQ(form->ModalResult(), c.ok ? mrOk : mrNone) << c.what;
  }
}

// Other kinds go through the "DH" driver: firmware or web pages to the camera's base address.
TEST_F(UpgradeSoft, OtherKindsUseTheDhDriver) {
  fakes::HttpServer camera;
  // The driver reads this status page before sending a file; any other path simply accepts.
  camera.Handle("/get_Status.cgi", fakes::Text(200, "var sys_ver=\"48.2.0.121\";\r\n"));
  camera.HandleOther([](const fakes::HttpRecordedRequest&) { return fakes::Text(200, "ok"); });
  const uint16_t port = camera.Start();
  platform::ui::QtMainThreadHook hook;
  // TarnDevice is shared program state, so a loopback driver replaces it here and the saved one is
  // put back at the end.
  const std::shared_ptr<ITarnSeries> saved = TarnDevice;
  TarnDevice = testutil::LoopbackTarn(hook);
  const std::string file = Write("dh.bin", "DHFW....");
  for (bool firmware : {true, false}) {
    ScriptedDialogs dialogs;
    // Kind 9 is none of 2, 5 or 8, so it takes the driver route.
    auto form = Dialog(9, port, file, firmware);
    form->BitBtn2->Click();
    EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Upgrade success!"});
    EXPECT_EQ(camera.Requests().back().path,
              firmware ? "/upgrade_firmware.cgi" : "/upgrade_htmls.cgi");
  }
  TarnDevice = saved;
}

// A "DH" camera that refuses the login says so in an "Auth Failed" page: the dialog reports the
// refused login as it does for the package upload, and stays open.
TEST_F(UpgradeSoft, DhCameraRefusingTheLoginIsAFailure) {
  fakes::HttpServer camera;
  camera.Handle("/get_Status.cgi", fakes::Text(200, "var sys_ver=\"48.2.0.121\";\r\n"));
  camera.HandleOther([](const fakes::HttpRecordedRequest&) {
    return fakes::Text(200, "<html>Auth Failed</html>");
  });
  const uint16_t port = camera.Start();
  platform::ui::QtMainThreadHook hook;
  const std::shared_ptr<ITarnSeries> saved = TarnDevice;
  TarnDevice = testutil::LoopbackTarn(hook);
  const std::string file = Write("dh.bin", "DHFW....");
  for (bool firmware : {true, false}) {
    SCOPED_TRACE(firmware);
    ScriptedDialogs dialogs;
    auto form = Dialog(9, port, file, firmware);
    form->BitBtn2->Click();
    EXPECT_EQ(Texts(dialogs),
              std::vector<std::string>{
                  "Upgrade failed!\nThe camera can not be accessed, maybe the account or password "
                  "is incorrect."});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
    EXPECT_NE(form->ModalResult(), mrOk);
  }
  // A refused status read sends no file.
  camera.Handle("/get_Status.cgi", fakes::Text(200, "Auth Failed"));
  const size_t before = camera.Requests().size();
  ScriptedDialogs dialogs;
  auto form = Dialog(9, port, file, true);
  form->BitBtn2->Click();
  ASSERT_EQ(camera.Requests().size(), before + 1);
  EXPECT_EQ(camera.Requests().back().path, "/get_Status.cgi");
  TarnDevice = saved;
}

TEST_F(UpgradeSoft, BaseAddressLeavesOutPort80) {
  TfrmUpgradeSoft form(nullptr);
  form.FIP = "192.168.1.9";
  form.FPort = 80;
  EXPECT_EQ(form.BaseUrl(), "http://192.168.1.9");
  form.FPort = 8080;
  EXPECT_EQ(form.BaseUrl(), "http://192.168.1.9:8080");
}

// The first browse answers a file and the second is cancelled; both must show the package filter.
TEST_F(UpgradeSoft, BrowsingForKind5OffersPackagesEveryTime) {
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  form.FKind = 5;
  dialogs.AnswerFile(std::string("/tmp/new.pk2"));
  dialogs.AnswerFile(std::nullopt);
  form.BitBtn1Click();
  form.BitBtn1Click();
  ASSERT_EQ(dialogs.file_dialogs.size(), 2u);
  EXPECT_EQ(dialogs.file_dialogs[0].filter, "Upgrade package(*.pk2)|*.pk2");
  EXPECT_EQ(dialogs.file_dialogs[1].filter, "Upgrade package(*.pk2)|*.pk2");
  EXPECT_EQ(form.Edit1->Text(), "/tmp/new.pk2");  // a cancelled second browse keeps it
}

class UpgradeSoftCtp : public UpgradeSoft {
 protected:
  void SetUp() override {
    UpgradeSoft::SetUp();
    StartSim(30000);
  }
  // Starts the simulator afresh, its CTP camera down for `restart_ms` after an upload.
  void StartSim(int64_t restart_ms) {
    if (sim_) sim_->Stop();
    camera_sim::SimOptions options;
    options.cameras = 3;
    // Port 0 lets the system choose free ports, so parallel runs do not clash.
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    options.ctp_restart_ms = restart_ms;
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    // The CTP camera's http_port is what the dialog is given as FPort.
    port_ = sim_->Cameras()[kCtpCamera].http_port;
    // The simulated clock drives the upload's waits, and its on_sleep hook lets a test act in the
    // middle of an upload.
    clock_ = std::make_unique<SimClock>(sim_.get());
  }
  void TearDown() override {
    sim_->Stop();
    UpgradeSoft::TearDown();
  }

  // Runs the dialog modally: the user types `file` and presses Upgrade.
  int RunModal(TfrmUpgradeSoft& form, ScriptedDialogs& dialogs, const std::string& file) {
    form.FKind = 5;
    form.FIP = "127.0.0.1";
    form.FPort = port_;
    form.FUser = "admin";
    form.FPassword = "";
    form.Clock = clock_.get();
    dialogs.AnswerModal([file](TForm& f) {
      auto& dialog = static_cast<TfrmUpgradeSoft&>(f);
      dialog.Edit1->SetText(file);
      dialog.BitBtn2->Click();
      // Still open after a failure: the user leaves with Exit.
      if (dialog.ModalResult() == mrNone) dialog.BitBtn3->Click();
      return dialog.ModalResult();
    });
    return form.ShowModal();
  }

  std::unique_ptr<camera_sim::CameraSim> sim_;
  std::unique_ptr<SimClock> clock_;
  uint16_t port_ = 0;
};

TEST_F(UpgradeSoftCtp, PackageArrivesAndTheCameraComesBack) {
  const std::string data(4000, 'k');
  const std::string file =
      Write("fw.pk2", fakes::Pk2Builder().File("app.bin", data).Command("flash app.bin").Build());
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  // While the upload runs: the buttons are off and a close waits for the end.
  std::vector<bool> enabled;
  // At each sleep this records whether Upgrade or Exit is enabled and asks to close. The close
  // must be deferred, so the result is still mrNone.
  clock_->on_sleep = [&] {
    enabled.push_back(form.BitBtn2->Enabled() || form.BitBtn3->Enabled());
    form.Close();
    EXPECT_EQ(form.ModalResult(), mrNone);
  };
  // mrOk despite the close requests: once Finish has set mrOk, SetBusy skips the deferred Close.
  EXPECT_EQ(RunModal(form, dialogs, file), mrOk);
  EXPECT_FALSE(enabled.empty());
  EXPECT_EQ(std::count(enabled.begin(), enabled.end(), true), 0);
  EXPECT_TRUE(form.BitBtn2->Enabled());
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Upgrade success!"});
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONINFORMATION);
  // One file arrived intact with a good digest, the package's last command ran, and the camera
  // restarted once.
  const camera_sim::CtpCameraState state = sim_->CtpState(kCtpCamera);
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files[0].second, data);
  EXPECT_TRUE(state.bad_digests.empty());
  EXPECT_EQ(state.commands.back(), "flash app.bin");
  EXPECT_EQ(state.restarts, 1);
}

// The minute the upload takes: the dialog says that the camera is being upgraded, clear above
// its veil, and the window behind it is veiled on screen as the dialog is, from the start to the
// end of the wait.
TEST_F(UpgradeSoftCtp, TheWaitSaysWhatRunsAndVeilsEveryWindow) {
  const std::string file =
      Write("fw.pk2", fakes::Pk2Builder().File("app.bin", std::string(2000, 'k')).Build());
  TForm main(nullptr);  // the wizard's window behind the dialog
  main.SetBounds(0, 0, 300, 120);
  TLabel* text = CreateControl<TLabel>(&main, &main, "text", 10, 10, 200, 20);
  text->SetCaption("Advanced page");
  main.Show();
  // Waits until the main window is painted, with its dark text showing as a grey below 60.
  ASSERT_TRUE(testutil::PumpQtUntil(
      [&] { return testutil::DarkestGrey(testutil::OnScreen(main.Widget())) < 60; }));
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  EXPECT_FALSE(form.lblUpgrading->Visible());
  struct Seen {
    bool said;
    int main_grey;
    int dialog_grey;  // but for the text
    int text_grey;
  };
  std::vector<Seen> seen;  // at each sleep of the upload
  // The label's darkest pixel is measured first, then its area is blanked, so the dialog's darkest
  // remaining grey reflects only the veil.
  clock_->on_sleep = [&] {
    QImage dialog = testutil::OnScreen(form.Widget());
    const QRect text = form.lblUpgrading->Widget()->geometry();
    const int text_grey = testutil::DarkestGrey(dialog.copy(text));
    QPainter(&dialog).fillRect(text, Qt::white);
    seen.push_back({form.lblUpgrading->Visible() &&
                        form.lblUpgrading->Caption() == StrRes::GetString("IDS_UPGRADING"),
                    testutil::DarkestGrey(testutil::OnScreen(main.Widget())),
                    testutil::DarkestGrey(dialog), text_grey});
  };
  EXPECT_EQ(RunModal(form, dialogs, file), mrOk);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(StrRes::GetString("IDS_UPGRADING"),
            "Upgrading the camera, which then restarts. This takes a minute or more; please "
            "wait...");
  // Checks the first and the last sleep, that is, both ends of the wait.
  for (size_t i : {size_t{0}, seen.size() - 1}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(seen[i].said);
    // A darkest grey of 100 or more means no dark text shows through the veil.
    EXPECT_GE(seen[i].main_grey, 100) << "the window behind is veiled";
    EXPECT_GE(seen[i].dialog_grey, 100) << "the dialog is veiled";
    EXPECT_LT(seen[i].text_grey, 60) << "the text reads clearly";
  }
  EXPECT_FALSE(form.lblUpgrading->Visible()) << "the text goes with the wait";
  EXPECT_EQ(main.Widget()->findChild<QWidget*>("busyVeil"), nullptr);
}

// The dialog while a package upload runs, in the four languages of the program's own language
// files, for a person to look at: written to $QUORVIN_SCREENSHOTS when set
// (scripts/screenshots.sh), else beside the test binary.
TEST_F(UpgradeSoftCtp, ScreenshotsWhileUpgrading) {
  const std::string file = Write("fw.pk2", fakes::Pk2Builder().Build());
  const char* chosen = std::getenv("QUORVIN_SCREENSHOTS");
  const char* bin = std::getenv("ZV_BINARY_DIR");
  // QUORVIN_SCREENSHOTS wins; otherwise ZV_BINARY_DIR, or the working directory, plus
  // wizard/pages.
  const std::string dir = chosen ? chosen : std::string(bin ? bin : ".") + "/wizard/pages";
  StrRes::LangDir = SourceDir() + "/wizard/shell/lang/";
  for (const char* code : {"en", "cn", "b5", "pl"}) {
    SCOPED_TRACE(code);
    StrRes::SetLanguage(code);
    ASSERT_EQ(StrRes::CurLang, code);
    ScriptedDialogs dialogs;
    TfrmUpgradeSoft form(nullptr);
    const std::string png = dir + "/quorvin_TfrmUpgradeSoft_upgrading_" + code + ".png";
    bool saved = false;
    clock_->on_sleep = [&] {
      // Only the first sleep is captured, so each language yields one picture.
      if (!saved) saved = platform::ui::SaveScreenshot(form, png);
    };
    EXPECT_EQ(RunModal(form, dialogs, file), mrOk);
    EXPECT_TRUE(saved) << png;
  }
}

// Each case is refused before any connection is made. A missing path or an empty field is caught
// by SendPackage itself, so its box lacks the "Upgrade failed!" line.
TEST_F(UpgradeSoftCtp, RefusalsShowWhy) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> texts;
    int connections;
  };
  const Case cases[] = {
      {"damaged package",
       Write("bad.pk2", fakes::Pk2Builder().File("a", "b").WrongDigest().Build()),
       {"Upgrade failed!\nThe selected file is incorrect."},
       0},
      {"not a package",
       Write("fw.bin", "BNEG...."),
       {"Upgrade failed!\nThe selected file is incorrect."},
       0},
      {"no such file", dir_ + "none.pk2", {"The selected file is incorrect."}, 0},
      {"no file chosen", "", {"The selected file is incorrect."}, 0},
  };
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    TfrmUpgradeSoft form(nullptr);
    // mrCancel comes from RunModal's Exit click after the failure.
    EXPECT_EQ(RunModal(form, dialogs, c.file), mrCancel) << c.what;
    EXPECT_EQ(Texts(dialogs), c.texts) << c.what;
    EXPECT_EQ(sim_->CtpState(kCtpCamera).connections, c.connections) << c.what;
  }
}

// A camera that takes the whole package but does not come back within the wait: the box says
// so, and that the camera may still be restarting, not just that the upgrade failed.
TEST_F(UpgradeSoftCtp, ACameraThatDoesNotComeBackIsSaidSo) {
  // A ten-minute restart, far longer than the wait for the camera to come back.
  StartSim(10 * 60 * 1000);
  const std::string data(3000, 'k');
  const std::string file = Write("fw.pk2", fakes::Pk2Builder().File("app.bin", data).Build());
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  EXPECT_EQ(RunModal(form, dialogs, file), mrCancel);
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{
                                "Upgrade failed!\nThe package was sent, but the camera did not "
                                "come back within 140 seconds of its restart. It may still be "
                                "restarting: search for it again in a few minutes."});
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
  // The package did arrive, and the camera is still down when the box appears.
  EXPECT_EQ(sim_->CtpState(kCtpCamera).files.size(), 1u);
  EXPECT_TRUE(sim_->CtpDown(kCtpCamera));
}

// A close asked for during an upload that fails closes the dialog once the upload has ended.
TEST_F(UpgradeSoftCtp, CloseDuringAFailingUploadWaitsForItsEnd) {
  camera_sim::CtpFaults faults;
  // The camera refuses the file, so the upload fails after at least one sleep.
  faults.refuse_file = true;
  sim_->SetCtpFaults(kCtpCamera, faults);
  const std::string file = Write("fw.pk2", fakes::Pk2Builder().File("a.bin", "abc").Build());
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  // Every sleep asks to close; the close is carried out when busy clears, which ends the modal
  // loop with mrCancel.
  clock_->on_sleep = [&] { form.Close(); };
  EXPECT_EQ(RunModal(form, dialogs, file), mrCancel);
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Upgrade failed!"});
  EXPECT_FALSE(form.Busy());
}

// No socket to be had: the raised error leaves the click handler and reaches the application's
// error display; the dialog stays usable.
TEST_F(UpgradeSoftCtp, NoSocketReachesTheErrorDisplay) {
  const std::string file = Write("fw.pk2", fakes::Pk2Builder().Build());
  ASSERT_EQ(StrRes::GetString("IDS_CREATESOCKETERR"), "Creates a Socket connection error!");
  ScriptedDialogs dialogs;
  TfrmUpgradeSoft form(nullptr);
  form.FKind = 5;
  form.FIP = "127.0.0.1";
  form.FPort = port_;
  form.Clock = clock_.get();
  form.Edit1->SetText(file);
  {
    // Inside this scope no socket can be opened. The click goes through the real button, so the
    // raised error travels the application's own path to a box.
    fakes::DescriptorLimit limit(1);  // the wake-up descriptor, not the socket
    ASSERT_TRUE(limit.active());
    static_cast<QPushButton*>(form.BitBtn2->Widget())->click();
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Creates a Socket connection error!");
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
  // The Idle guard in BitBtn2Click cleared busy even though the upload threw.
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(form.BitBtn2->Enabled());
}

TEST_F(UpgradeSoft, ScreenshotsInEnglishAndChinese) {
  for (const char* code : {"en", "cn"}) {
    SCOPED_TRACE(code);
    StrRes::SetLanguage(code);
    TfrmUpgradeSoft form(nullptr);
    form.Edit1->SetText("/home/user/firmware/web_2.4.0.1.bin");
    if (std::string(code) == "cn") {
      // The Chinese caption is compared in its code page 936 form.
      EXPECT_EQ(form.Caption(), platform::os::Utf8ToCodePage("选择固件", 936));
    } else {
      EXPECT_EQ(form.RadioButton2->Caption(), "Embeded Web UI Firmware");
    }
    EXPECT_TRUE(form.RadioButton2->Checked());
    // The process id in the name keeps parallel runs from writing the same file.
    const std::string png = std::filesystem::temp_directory_path().string() + "/upgrade_soft_" +
                            code + "_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(platform::ui::SaveScreenshot(form, png));
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    std::filesystem::remove(png);
    // A copy is kept beside the build output only when ZV_BINARY_DIR is set.
    if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(
          QString::fromStdString(std::string(bin) + "/wizard/pages/upgrade_soft_" + code + ".png"));
    }
  }
}

}  // namespace
