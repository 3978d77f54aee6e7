// The wizard's start-up as a user meets it: the main window made in private folders, with the
// advanced page on free ports and its timer off, step 1 made as the program body makes it, and
// a guard held by the test standing for a running copy.
#include "wizard/shell/main_form.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "foundation/forms/lang_apply.h"
#include "foundation/oem_options.h"
#include "foundation/str_res.h"
#include "platform/os/clock.h"
#include "platform/os/code_page.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/os/single_instance.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/text.h"
#include "platform/ui/text_fit.h"
#include "testing/child_process.h"
#include "testing/http_server.h"
#include "testing/qt_input.h"
#include "wizard/discovery/search_passes_test_util.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_port_forward.h"
#include "wizard/pages/esy_sel_access.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/esy_set_wifi.h"
#include "wizard/pages/inst_activex.h"
#include "wizard/pages/link_source.h"
#include "wizard/pages/port_forward.h"
#include "wizard/pages/q_info.h"
#include "wizard/pages/upgrade_soft.h"
#include "wizard/shell/global.h"
#include "wizard/shell/lang_store.h"
#include "wizard/shell/sel_mode.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The environment variables a test changes, put back afterwards.
class SavedEnv {
 public:
  explicit SavedEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~SavedEnv() {
    for (auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvin-main-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    UseRuntimeFolder(root_ + "/run");
    fs::create_directories(root_ + "/cfg");
    fs::create_directories(root_ + "/prog");
    setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    platform::os::SetProgramFileForTesting(root_ + "/prog/quorvin");
    platform::os::SetOemCodePageForTesting(437);
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      launched_.push_back(argv);
      return true;
    });
    Global::SingleInstanceName = "QuorvinMainTest" + std::to_string(getpid());
    saved_terminate_ = Global::TerminateApplication;
    Global::TerminateApplication = [this] { ++terminated_; };
    StrRes::LangDir.clear();
    StrRes::SetCurLangForTesting("en");

    ASSERT_TRUE(peers_.Start());
    tarn_ = testutil::LoopbackTarn(hook_);
    easytest::RegisterHandTimerAdvPage();
    RegisterLinkSourcePage();
  }

  void TearDown() override {
    step1_.reset();
    main_.reset();
    ClearPageClassesForTesting();
    tarn_.reset();
    peers_.Stop();
    Global::ReleaseSingleInstanceForTesting();
    Global::TerminateApplication = saved_terminate_;
    Global::SingleInstanceName = "Quorvin";
    Global::ClearState();
    platform::os::SetLauncherForTesting(nullptr);
    platform::os::SetOemCodePageForTesting(0);
    platform::os::SetProgramFileForTesting("");
    StrRes::LangDir.clear();
    StrRes::SetCurLangForTesting("en");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The private temporary folder comes from here (the old one is gone, so it is made anew).
  void UseRuntimeFolder(const std::string& dir) {
    std::error_code ec;
    if (!runtime_.empty()) fs::remove_all(runtime_, ec);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    runtime_ = dir;
  }
  // The private temporary folder, and the running window's language folder: a folder of its
  // own there, named after the program.
  std::string TempFolder() const { return runtime_ + "/zv-" + std::to_string(geteuid()); }
  static std::string LanguageFolder() { return StrRes::LangDir; }
  // A message text of the current language; a missing one would make a comparison with a box's
  // or a control's empty text pass, so it fails the test.
  static std::string Message(const char* id) {
    const std::string text = StrRes::GetString(id);
    if (text.empty()) ADD_FAILURE() << id << " has no text";
    return text;
  }
  std::string UserOptions() const { return root_ + "/cfg/quorvin/option.ini"; }
  void WriteUserOptions(const std::string& text) { WriteBytes(UserOptions(), text); }

  // Makes the window and step 1 as the program body does.
  TfrmMain& MakeMain() {
    main_ = std::make_unique<TfrmMain>(nullptr, easytest::LoopbackSessionSettings(tarn_));
    step1_ = std::make_unique<TfrmLinkSource>(nullptr);
    StrRes::ApplyLanguage(step1_.get());
    main_->Host().SetPage("TfrmLinkSource", step1_.get());
    if (main_->ShowMainForm()) main_->Show();
    return *main_;
  }
  TfrmSel_Mode* Welcome() const {
    return dynamic_cast<TfrmSel_Mode*>(main_->Host().Page("TfrmSel_Mode"));
  }
  std::vector<std::string> OfferedCodes() const {
    std::vector<std::string> codes;
    for (const auto& f : main_->LanguageFiles) codes.push_back(TfrmSel_Mode::LanguageCode(f));
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Every text the current language file gives `form`'s section is on the form.
  void ExpectFormTexts(TForm& form, const std::string& section) {
    SCOPED_TRACE(section);
    platform::os::IniFile ini(StrRes::LanguageFileName());
    const auto keys = ini.ReadSection(section);
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) {
      std::string value;
      StrRes::ReadIniText(ini, section, key, value, "");
      if (key == "Caption") {
        EXPECT_EQ(form.Caption(), value);
        continue;
      }
      const auto dot = key.find('.');
      if (key.substr(dot + 1) != "Caption") continue;
      auto* control = dynamic_cast<TControl*>(form.FindComponent(key.substr(0, dot)));
      ASSERT_NE(control, nullptr) << key;
      // Combo boxes take only their lines, skinned panels only their hints.
      if (dynamic_cast<TComboBox*>(control) || dynamic_cast<TTePanel*>(control)) continue;
      EXPECT_EQ(control->Caption(), value) << key;
      // A button's text must fit it: a cut text reads as a different word.
      if (auto* button = qobject_cast<QAbstractButton*>(control->Widget())) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text().remove('&'));
        EXPECT_LE(needed, button->width()) << key << " \"" << value << "\"";
      }
    }
  }

  std::string root_;
  std::string runtime_;
  SavedEnv env_{"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "TMPDIR"};
  platform::ui::ScriptedDialogs dialogs_;
  platform::ui::QtMainThreadHook hook_;
  testutil::CameraPeers peers_;
  std::shared_ptr<TTarnSeries> tarn_;
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TfrmLinkSource> step1_;
  std::vector<std::vector<std::string>> launched_;
  std::function<void()> saved_terminate_;
  int terminated_ = 0;
};

// The language a start picks, the languages it offers and the page it opens on.
TEST_F(MainWindow, StartUps) {
  struct Case {
    const char* what;
    int oem;
    const char* options;       // the per-user option.ini
    const char* runtime_name;  // where the private temporary folder lies
    bool extra_file;           // a language file without a display name for the language
    const char* lang;
    const char* page;
  };
  const Case cases[] = {
      {"stored pl over OEM 936", 936, "[Global]\r\nlan=pl\r\n", "run", false, "pl", "frmSel_Mode"},
      {"OEM 936", 936, "", "run", false, "cn", "frmSel_Mode"},
      {"OEM 950", 950, "", "run", false, "b5", "frmSel_Mode"},
      {"OEM 863 has no file", 863, "", "run", false, "en", "frmSel_Mode"},
      {"stored de has no file", 936, "[Global]\r\nlan=de\r\n", "run", false, "cn", "frmSel_Mode"},
      {"advmode", 437, "[DevFind]\r\nadvmode=1\r\n", "run", false, "en", "frmAdv_Main"},
      {"a file without a display name", 437, "", "run", true, "en", "frmSel_Mode"},
      {"temporary path with .l", 437, "", "user.lang", false, "en", "frmSel_Mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseRuntimeFolder(root_ + "/" + c.runtime_name);
    platform::os::SetOemCodePageForTesting(c.oem);
    fs::remove_all(root_ + "/cfg/quorvin");
    if (*c.options) WriteUserOptions(c.options);

    TfrmMain& main = MakeMain();
    ASSERT_TRUE(main.ShowMainForm());
    const std::string folder = LanguageFolder();
    EXPECT_EQ(folder.rfind(TempFolder() + "/quorvin-", 0), 0u) << folder;
    if (c.extra_file) {
      WriteBytes(folder + "quorvin.lde", "[Global]\r\nName_de=Deutsch\r\n");
      main.FillLanguageFiles();
    }
    EXPECT_EQ(StrRes::CurLang, c.lang);
    EXPECT_EQ(main.Caption(), StrRes::ReadLangString("Form_frmMain", "Caption"));
    EXPECT_FALSE(main.Caption().empty());
    EXPECT_EQ(OfferedCodes(), (std::vector<std::string>{"b5", "cn", "en", "pl"}));
    ASSERT_NE(main.Host().GetVisiblePage(), nullptr);
    EXPECT_EQ(main.Host().GetVisiblePage()->Name(), c.page);
    EXPECT_EQ(main.lblCaption->Caption(), main.Host().GetVisiblePage()->Caption());
    // The advanced page is always made, and first.
    ASSERT_GT(main.plContent->ControlCount(), 0);
    EXPECT_EQ(main.plContent->Controls(0)->Name(), "frmAdv_Main");
    EXPECT_EQ(main.lblAdv->Caption(), StrRes::ReadLangString("Form_frmMain", "lblAdv.Caption"));
    EXPECT_EQ(main.lblAdv->Tag(), 1);
    ExpectFormTexts(*main.Host().Page("TfrmAdv_Main"), "Form_frmAdv_Main");
    ExpectFormTexts(main, "Form_frmMain");
    TfrmSel_Mode* welcome = Welcome();
    ASSERT_NE(welcome, nullptr);
    ExpectFormTexts(*welcome, "Form_frmSel_Mode");
    EXPECT_EQ(welcome->cmbLan->Items().Count(), 4);
    ASSERT_GE(welcome->cmbLan->ItemIndex(), 0);
    EXPECT_EQ(TfrmSel_Mode::LanguageCode(main.LanguageFiles[welcome->cmbLan->ItemIndex()]), c.lang);
    EXPECT_EQ(Global::CameraNo, 1);
    EXPECT_TRUE(dialogs_.messages.empty());
    step1_.reset();
    main_.reset();
    EXPECT_FALSE(fs::exists(folder)) << "the language folder goes with the window";
    Global::ReleaseSingleInstanceForTesting();
  }
}

// The language store writes its four files byte for byte, and each has the English window's
// keys.
TEST_F(MainWindow, StoreWritesTheFourFiles) {
  MakeMain();
  for (const TLangStoreItem& item : LangStoreItems()) {
    SCOPED_TRACE(item.Name);
    auto bytes = platform::os::ReadFileBytes(LanguageFolder() + "quorvin.l" + item.Name);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, item.Data);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(LanguageFolder())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"quorvin.lb5", "quorvin.lcn", "quorvin.len", "quorvin.lpl"}));
}

// A private temporary folder its owner made read-only (mode 555) stays as it is, whoever runs
// the wizard (root too): no language folder in it, and it keeps its owner's bits. The four
// languages come from a fresh folder of the window's own, which goes with the window.
TEST_F(MainWindow, ReadOnlyTemporaryFolderStaysAsItIs) {
  const std::string temp = root_ + "/run/zv-" + std::to_string(geteuid());
  fs::create_directories(temp);
  fs::create_directories(root_ + "/tmp");
  ASSERT_EQ(chmod(temp.c_str(), 0555), 0);
  MakeMain();
  const std::string own = StrRes::LangDir;
  EXPECT_EQ(own.rfind(root_ + "/tmp/zv-" + std::to_string(geteuid()) + "-", 0), 0u) << own;
  for (const TLangStoreItem& item : LangStoreItems()) {
    SCOPED_TRACE(item.Name);
    EXPECT_EQ(platform::os::ReadFileBytes(own + "quorvin.l" + item.Name), item.Data);
  }
  EXPECT_EQ(Welcome()->cmbLan->Items().Count(), 4);
  step1_.reset();
  main_.reset();
  EXPECT_FALSE(fs::exists(own)) << "the fresh folder goes with the window";
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);
  EXPECT_TRUE(fs::is_empty(temp));
  ASSERT_EQ(chmod(temp.c_str(), 0700), 0);
  Global::ReleaseSingleInstanceForTesting();
}

// Choosing "Polski" turns every text Polish, step 1's too before it was ever shown, and stores
// the choice; the next start comes back in Polish.
TEST_F(MainWindow, PolskiSwitchesEveryTextAndIsStored) {
  TfrmMain& main = MakeMain();
  TfrmSel_Mode* welcome = Welcome();
  ASSERT_NE(welcome, nullptr);
  int pl = -1;
  for (size_t i = 0; i < main.LanguageFiles.size(); ++i) {
    if (TfrmSel_Mode::LanguageCode(main.LanguageFiles[i]) == "pl") pl = static_cast<int>(i);
  }
  ASSERT_GE(pl, 0);
  EXPECT_EQ(welcome->cmbLan->Items().Strings(pl), "Polski");
  welcome->cmbLan->SetItemIndex(pl);
  welcome->cmbLanChange();

  EXPECT_EQ(StrRes::CurLang, "pl");
  ExpectFormTexts(main, "Form_frmMain");
  ExpectFormTexts(*welcome, "Form_frmSel_Mode");
  ExpectFormTexts(*step1_, "Form_frmLinkSource");
  ExpectFormTexts(*main.Host().Page("TfrmAdv_Main"), "Form_frmAdv_Main");
  EXPECT_EQ(main.lblCaption->Caption(), welcome->Caption());
  // The list now names the languages in Polish, Polish still chosen.
  EXPECT_EQ(welcome->cmbLan->ItemIndex(), pl);
  bool polish_names = false;
  for (int i = 0; i < welcome->cmbLan->Items().Count(); ++i) {
    polish_names |= welcome->cmbLan->Items().Strings(i) == "Chinski uproszczony";
  }
  EXPECT_TRUE(polish_names);

  welcome->btnEasy->Click();
  EXPECT_EQ(main.Host().GetVisiblePage(), step1_.get());
  EXPECT_EQ(main.lblCaption->Caption(), StrRes::ReadLangString("Form_frmLinkSource", "Caption"));
  ExpectFormTexts(*step1_, "Form_frmLinkSource");

  platform::os::IniFile stored(UserOptions());
  EXPECT_EQ(stored.ReadString("Global", "lan", ""), "pl");
  EXPECT_TRUE(dialogs_.messages.empty());

  step1_.reset();
  main_.reset();
  Global::ReleaseSingleInstanceForTesting();
  platform::os::SetOemCodePageForTesting(936);
  MakeMain();
  EXPECT_EQ(StrRes::CurLang, "pl");
}

// "Online CD" carries the language in its address; "About..." opens its address as it is; an
// empty option opens nothing. The four links are underlined and open from the keyboard. The
// distributor's line shows when the options file has its text, and then reads the language file's
// text for it.
TEST_F(MainWindow, FooterLinks) {
  const std::string section = oemopt::OemSectionName();
  // The file stores its keys as the scrambled lower-case option names.
  auto entry = [](const char* name, const char* value) {
    return oemopt::OemEncodeText(name) + "=" + oemopt::OemEncodeText(value) + "\r\n";
  };
  WriteBytes(root_ + "/prog/oemopt.dat",
             "[" + section + "]\r\n" + entry("onlinecd", "http://cd.example/help_cn.html?x_cn.") +
                 entry("guanyu", "http://about.example/a_cn.html") +
                 entry("website", "Sold by Example Ltd.") + entry("mvideoid", "7"));
  struct Case {
    const char* lang;
    const char* online;
  };
  const Case cases[] = {{"en", "http://cd.example/help_en.html?x_en."},
                        {"cn", "http://cd.example/help_cn.html?x_cn."},
                        {"pl", "http://cd.example/help_pl.html?x_pl."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    WriteUserOptions(std::string("[Global]\r\nlan=") + c.lang + "\r\n");
    TfrmMain& main = MakeMain();
    ASSERT_EQ(StrRes::CurLang, c.lang);
    EXPECT_EQ(main.OemVideoId, 7);
    EXPECT_TRUE(main.Panel3->Visible());
    EXPECT_EQ(main.Panel3->Caption(), StrRes::ReadLangString("Form_frmMain", "Panel3.Caption"));
    EXPECT_FALSE(main.Panel3->Caption().empty());
    for (TTeLabel* link : {main.lblInsInfo, main.lblAdv, main.lblAbout, main.lblClose}) {
      EXPECT_TRUE(link->Font().Underline()) << link->Name();
      EXPECT_TRUE(link->Widget()->font().underline()) << link->Name();
      EXPECT_TRUE(link->IsLink()) << link->Name();  // reached by Tab, run by Return or Space
    }
    launched_.clear();
    testutil::SendKey(main.lblInsInfo->Widget(), Qt::Key_Return);
    testutil::SendKey(main.lblAbout->Widget(), Qt::Key_Space);
    ASSERT_EQ(launched_.size(), 2u);
    EXPECT_EQ(launched_[0].back(), c.online);
    EXPECT_EQ(launched_[1].back(), "http://about.example/a_cn.html");
    step1_.reset();
    main_.reset();
    Global::ReleaseSingleInstanceForTesting();
  }

  fs::remove(root_ + "/prog/oemopt.dat");
  TfrmMain& main = MakeMain();
  EXPECT_FALSE(main.Panel3->Visible());
  // The footer moves down into the line's room and the pages grow with it.
  EXPECT_EQ(main.Panel4->Top() + main.Panel4->Height(), 493);
  EXPECT_EQ(main.plContent->Top() + main.plContent->Height(), main.Panel4->Top());
  EXPECT_EQ(main.Host().GetVisiblePage()->Height(), main.plContent->Height());
  launched_.clear();
  main.lblInsInfo->Click();
  main.lblAbout->Click();
  EXPECT_TRUE(launched_.empty());
}

// A keyboard user goes forward with Return from the welcome page to step 4, and the focus stays
// where Tab puts it: the footer's links come after the page's controls and never take the first
// focus, step 3's passes leave a button the user moved to, and arriving at step 4 (whose Next
// is hidden while the camera is set up) puts the focus on no backward button.
TEST_F(MainWindow, KeyboardGoesForwardAndKeepsTheFocus) {
  RegisterEsyLinePage();
  RegisterEsyDevListPage();
  RegisterEsySetIpPage();
  TfrmMain& main = MakeMain();
  QWidget* window = main.Widget();
  auto focused = [&] { return window->focusWidget(); };
  auto press = [&](Qt::Key key) {
    QWidget* target = focused() ? focused() : window;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
  };
  auto shown = [&] { return main.Host().GetVisiblePage(); };

  ASSERT_EQ(shown(), Welcome());
  EXPECT_EQ(focused(), Welcome()->btnEasy->Widget());
  press(Qt::Key_Return);
  ASSERT_EQ(shown(), step1_.get());
  EXPECT_EQ(focused(), step1_->Buttons.btnNext->Widget());
  // Tab runs through the page, then the footer, then back to the page.
  const std::vector<TControl*> ring = {step1_->Buttons.btnJNext,
                                       main.lblInsInfo,
                                       main.lblAdv,
                                       main.lblAbout,
                                       main.lblClose,
                                       step1_->Label4,
                                       step1_->Buttons.BtnJPre,
                                       step1_->Buttons.btnPre,
                                       step1_->Buttons.btnNext};
  for (TControl* next : ring) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), next->Widget()) << next->Name();
  }
  EXPECT_TRUE(launched_.empty());
  press(Qt::Key_Return);
  auto* step2 = dynamic_cast<TfrmEsy_Line*>(shown());
  ASSERT_NE(step2, nullptr);
  EXPECT_EQ(focused(), step2->Buttons.btnNext->Widget());
  press(Qt::Key_Return);
  auto* step3 = dynamic_cast<TfrmEsy_DevList*>(shown());
  ASSERT_NE(step3, nullptr);
  step3->Timer1->SetEnabled(false);  // the test runs the passes
  EXPECT_EQ(focused(), step3->ListView1->Widget());

  // With no camera the help link follows the list; when the first camera comes, the link goes
  // and the list takes the focus.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), step3->Label2->Widget());
  auto* adv = dynamic_cast<TfrmAdv_Main*>(main.Host().Page("TfrmAdv_Main"));
  ASSERT_NE(adv, nullptr);
  adv->Passes().AddOrUpdateDevice(easytest::Camera(2, "00:11:22:33:44:01", "192.168.0.20"));
  step3->Timer1Timer(true);
  EXPECT_EQ(focused(), step3->ListView1->Widget());
  // Tab reaches Back and Next, and the passes leave them there.
  for (TControl* next : std::vector<TControl*>{step3->btnRefresh, step3->Buttons.BtnJPre,
                                               step3->Buttons.btnPre, step3->Buttons.btnNext}) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), next->Widget()) << next->Name();
  }
  for (int pass = 0; pass < 3; ++pass) step3->Timer1Timer(true);
  EXPECT_EQ(focused(), step3->Buttons.btnNext->Widget());

  press(Qt::Key_Return);
  auto* step4 = dynamic_cast<TfrmEsy_SetIP*>(shown());
  ASSERT_NE(step4, nullptr);
  step4->Timer2->SetEnabled(false);  // the camera is not set up here
  for (TControl* back : {step4->Buttons.BtnJPre, step4->Buttons.btnPre}) {
    EXPECT_NE(focused(), back->Widget()) << back->Name();
  }
  press(Qt::Key_Return);
  EXPECT_EQ(shown(), step4);
  EXPECT_TRUE(launched_.empty());
}

// The logo and the skin beside the program are found in any case; a logo that cannot be read
// hides the picture.
TEST_F(MainWindow, LogoAndSkinBesideTheProgram) {
  struct Case {
    const char* what;
    const char* logo_name;  // nullptr: none
    bool logo_readable;
    const char* skin_name;  // nullptr: none
    bool logo_shown;
  };
  const Case cases[] = {
      {"neither", nullptr, false, nullptr, false},
      {"both in other case", "LogoFind.BMP", true, "QUORVIN.mskn", true},
      {"a broken logo", "logofind.bmp", false, "quorvin.mskn", false},
  };
  const std::string sheet = "QLabel { color: #123456; }";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/prog");
    fs::create_directories(root_ + "/prog");
    if (c.logo_name) {
      const std::string path = root_ + "/prog/" + c.logo_name;
      if (c.logo_readable) {
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(QString::fromStdString(path), "BMP"));
      } else {
        WriteBytes(path, "BM not a picture");
      }
    }
    if (c.skin_name) WriteBytes(root_ + "/prog/" + c.skin_name, sheet);

    TfrmMain& main = MakeMain();
    EXPECT_EQ(main.Image1->Visible(), c.logo_shown);
    EXPECT_EQ(main.Image1->HasPicture(), c.logo_shown);
    EXPECT_EQ(main.Widget()->styleSheet().toStdString(), c.skin_name ? sheet : "");
    step1_.reset();
    main_.reset();
    Global::ReleaseSingleInstanceForTesting();
  }
}

// A second copy warns with the title, shows no window, leaves the running copy's language
// folder as it was and asks the running copy to come forward; it takes its own folder away.
TEST_F(MainWindow, LosingCopyLeavesTheRunningCopysFilesAndRaisesTheFirst) {
  platform::os::SingleInstanceGuard first(Global::SingleInstanceName);
  std::atomic<bool> raised{false};
  first.OnRaiseRequest = [&] { raised = true; };
  ASSERT_TRUE(first.Acquire());
  TfrmStrRes first_texts(nullptr);
  const std::string running = first_texts.LanguageFolder();
  ASSERT_FALSE(running.empty());

  TfrmMain& main = MakeMain();
  EXPECT_FALSE(main.ShowMainForm());
  EXPECT_FALSE(main.Visible());
  EXPECT_EQ(terminated_, 1);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Quorvin has been already running.");
  EXPECT_EQ(dialogs_.messages[0].caption, "Warning");
  EXPECT_EQ(main.Host().Page("TfrmAdv_Main"), nullptr) << "no page is made";
  EXPECT_FALSE(main.Session().Started()) << "nor is discovery started";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!raised && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(raised);
  const std::string losing = LanguageFolder();
  EXPECT_NE(losing, running);
  step1_.reset();
  main_.reset();
  EXPECT_FALSE(fs::exists(losing));
  for (const TLangStoreItem& item : LangStoreItems()) {
    SCOPED_TRACE(item.Name);
    // Compared whole, not printed: a file of some 15 kB would fill the log.
    EXPECT_TRUE(platform::os::ReadFileBytes(running + "quorvin.l" + item.Name) == item.Data)
        << "gone or changed";
  }
}

// Another copy that starts and ends while the wizard runs (on another display, or another
// build) leaves the wizard's language files alone: the port-mapping dialog that then finds no
// router list still says why, rather than show an empty box.
TEST_F(MainWindow, TextsOutliveAnotherCopy) {
  TfrmMain& main = MakeMain();
  ASSERT_TRUE(main.ShowMainForm());
  const std::string running = LanguageFolder();
  { TfrmStrRes other(nullptr); }  // its start writes the files, its end removes its folder
  StrRes::LangDir = running;      // the other copy's folder was its own process's business
  for (const TLangStoreItem& item : LangStoreItems()) {
    SCOPED_TRACE(item.Name);
    // Compared whole, not printed: a file of some 15 kB would fill the log.
    EXPECT_TRUE(platform::os::ReadFileBytes(running + "quorvin.l" + item.Name) == item.Data)
        << "gone or changed";
  }
  dialogs_.messages.clear();
  platform::os::FakeClock clock;
  TRouterSettings router;
  router.maker_host = "http://127.0.0.1:1";
  router.clock = &clock;
  TfrmPortForward port_forward(&main, router);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text,
            "obtain the procedure configuration  failed, you can't do port mapping!");
}

// A per-user option file that cannot be written is told to the user; the language still
// changes and the program goes on.
TEST_F(MainWindow, UnwritableOptionFileIsReported) {
  fs::create_directories(UserOptions());  // a folder where the file would go
  TfrmMain& main = MakeMain();
  TfrmSel_Mode* welcome = Welcome();
  ASSERT_NE(welcome, nullptr);
  dialogs_.messages.clear();
  int cn = -1;
  for (size_t i = 0; i < main.LanguageFiles.size(); ++i) {
    if (TfrmSel_Mode::LanguageCode(main.LanguageFiles[i]) == "cn") cn = static_cast<int>(i);
  }
  ASSERT_GE(cn, 0);
  welcome->cmbLan->SetItemIndex(cn);
  welcome->cmbLanChange();
  EXPECT_EQ(StrRes::CurLang, "cn");
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].caption, Message("IDS_ERROR"));
  EXPECT_NE(dialogs_.messages[0].text.find("option.ini"), std::string::npos);

  welcome->Label4Click();  // the hidden advanced-mode flag: the same report
  EXPECT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_TRUE(welcome->chkAdvMode->Checked());
}

// A fixed frame without a maximize button; the mode label toggles; "Exit" closes the pages and
// ends the program.
TEST_F(MainWindow, FrameFooterModeAndExit) {
  TfrmMain& main = MakeMain();
  // The window's camera session reaches the pages it makes that work with cameras.
  ASSERT_NE(Welcome(), nullptr);
  ASSERT_NE(main.Host().Page("TfrmAdv_Main"), nullptr);
  EXPECT_EQ(main.Host().Page("TfrmAdv_Main")->Session(), &main.Session());
  EXPECT_EQ(main.Widget()->minimumSize(), QSize(652, 493));
  EXPECT_EQ(main.Widget()->maximumSize(), QSize(652, 493));
  EXPECT_FALSE(main.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(main.Widget()->property("zvWindowClass").toString(), "TfrmMain");
  main.lblAdv->Click();
  EXPECT_EQ(main.Host().GetVisiblePage()->Name(), "frmAdv_Main");
  EXPECT_EQ(main.lblAdv->Caption(), Message("IDS_WZ"));
  main.lblAdv->Click();
  EXPECT_EQ(main.Host().GetVisiblePage()->Name(), "frmSel_Mode");
  EXPECT_EQ(main.lblAdv->Caption(), Message("IDS_AM"));
  Welcome()->TeButton1->Click();
  EXPECT_EQ(main.Host().GetVisiblePage(), step1_.get());
  main.lblClose->Click();
  EXPECT_EQ(terminated_, 1);
  EXPECT_FALSE(main.Visible());
}

// The window runs its camera session's life: started before the first page is made; on "Exit"
// closed after the advanced page's timer stopped and before any other page closes; when the
// window goes without closing, closed before its pages go.
TEST_F(MainWindow, RunsTheSessionsLife) {
  // Step 2 records what its page saw of the session.
  struct Seen {
    bool started_when_made = false;
    int closes = 0;
    bool closed_when_page_closed = false;
    bool closed_when_page_went = false;
  };
  struct RecordingPage : TfrmPageBase {
    RecordingPage(TComponent* owner, TCameraSession* session, Seen& seen)
        : TfrmPageBase(owner, session), seen_(seen) {
      seen_.started_when_made = session->Started();
      OnClose = [this] {
        ++seen_.closes;
        seen_.closed_when_page_closed = Session()->Closed();
      };
    }
    ~RecordingPage() override { seen_.closed_when_page_went = Session()->Closed(); }
    Seen& seen_;
  };
  for (bool exit_first : {true, false}) {
    SCOPED_TRACE(exit_first ? "Exit, then the window goes" : "the window goes");
    Seen seen;
    RegisterPageClass("TfrmEsy_Line", [&seen](TComponent* owner, TCameraSession* session) {
      return Create<RecordingPage>(owner, session, seen);
    });
    TfrmMain& main = MakeMain();
    ASSERT_TRUE(main.Session().Started());
    auto* adv = dynamic_cast<TfrmAdv_Main*>(main.Host().Page("TfrmAdv_Main"));
    ASSERT_NE(adv, nullptr);
    EXPECT_EQ(adv->Session(), &main.Session());
    EXPECT_TRUE(adv->Passes().IdUDPServer1.IsActive());
    ASSERT_NE(main.Host().ShowPage("TfrmEsy_Line"), nullptr);
    EXPECT_TRUE(seen.started_when_made);
    if (exit_first) {
      adv->Timer1->SetEnabled(true);
      main.lblClose->Click();
      EXPECT_EQ(seen.closes, 1);
      EXPECT_TRUE(seen.closed_when_page_closed);
      EXPECT_FALSE(adv->Timer1->Enabled());
      EXPECT_TRUE(main.Session().Closed());
      EXPECT_FALSE(adv->Passes().IdUDPServer1.IsActive());
    } else {
      EXPECT_FALSE(main.Session().Closed());
    }
    step1_.reset();
    main_.reset();
    EXPECT_TRUE(seen.closed_when_page_went);
    Global::ReleaseSingleInstanceForTesting();
  }
}

// Every form and dialog of the wizard but the main window's own pages, made over `main`; each
// goes before the main window that owns some of them.
struct WizardForms {
  explicit WizardForms(TfrmMain& main)
      : port_forward(nullptr, Router()),
        countdown(nullptr, &main.Session()),
        auth(nullptr),
        upgrade(nullptr),
        board(nullptr),
        line(&main),
        dev_list(&main, &main.Session()),
        set_ip(&main, &main.Session()),
        set_wifi(&main, &main.Session()),
        chk_ddns(&main, &main.Session()),
        set_ddns(&main, &main.Session()),
        port_step(&main, &main.Session()),
        finish(&main, &main.Session()),
        installer(nullptr, Installer()) {}

  static TRouterSettings Router() {
    TRouterSettings router;
    router.maker_host = "http://127.0.0.1:1";
    return router;
  }
  static TInstActiveXSettings Installer() {
    TInstActiveXSettings activex;
    activex.system_folder = "/nonexistent-quorvin-test";
    activex.get_adapters = [](TAdapterList&) {};
    return activex;
  }

  TfrmPortForward port_forward;
  TfrmCountdown countdown;
  TfrmAuthInput auth;
  TfrmUpgradeSoft upgrade;
  TFrmQInfo board;
  TfrmEsy_Line line;
  TfrmEsy_DevList dev_list;
  TfrmEsy_SetIP set_ip;
  TfrmEsy_SetWIFI set_wifi;
  TfrmEsy_ChkDDNS chk_ddns;
  TfrmEsy_SetDDNS set_ddns;
  TfrmEsy_PortForward port_step;
  TfrmEsy_SelAccess finish;
  TfrmInstActiveX installer;
};

// Each form the wizard has built has its section in every language file, and every key of it
// is the caption or names one of the form's components.
TEST_F(MainWindow, LanguageSectionsNameTheFormsComponents) {
  TfrmMain& main = MakeMain();
  WizardForms f(main);
  TForm* forms[] = {&main,
                    main.Host().Page("TfrmSel_Mode"),
                    main.Host().Page("TfrmAdv_Main"),
                    step1_.get(),
                    &f.line,
                    &f.dev_list,
                    &f.set_ip,
                    &f.set_wifi,
                    &f.chk_ddns,
                    &f.set_ddns,
                    &f.port_step,
                    &f.finish,
                    &f.installer,
                    &f.countdown,
                    &f.auth,
                    &f.upgrade,
                    &f.port_forward,
                    &f.board};
  for (const TLangStoreItem& item : LangStoreItems()) {
    SCOPED_TRACE(item.Name);
    platform::os::IniFile ini;
    ini.SetText(item.Data);
    for (TForm* form : forms) {
      ASSERT_NE(form, nullptr);
      const std::string section = "Form_" + form->Name();
      SCOPED_TRACE(section);
      const auto keys = ini.ReadSection(section);
      EXPECT_FALSE(keys.empty());
      for (const std::string& key : keys) {
        if (key == "Caption") continue;
        const std::string component = key.substr(0, key.find('.'));
        EXPECT_NE(form->FindComponent(component), nullptr) << key;
      }
    }
  }
}

// UrlAnswers200: 200 only, no redirect followed, a stall is a failure after the waits.
TEST_F(MainWindow, UrlAnswers200) {
  fakes::HttpServer server;
  ASSERT_NE(server.Start(), 0);
  server.Handle("/ok", fakes::Text(200, "fine"));
  server.Handle("/missing", fakes::Text(404, "no"));
  fakes::HttpReply moved = fakes::Text(302, "");
  moved.headers.push_back({"Location", server.Url("/ok")});
  server.Handle("/moved", moved);
  fakes::HttpReply stall;
  stall.stall = true;
  server.Handle("/stall", stall);
  fakes::HttpReply body_stall = fakes::Text(200, "");
  body_stall.stall_after_headers = true;
  server.Handle("/headers", body_stall);

  TfrmMain& main = MakeMain();
  main.UrlConnectTimeoutMs = 1000;
  main.UrlHeaderTimeoutMs = 500;
  EXPECT_TRUE(main.UrlAnswers200(server.Url("/ok")));
  EXPECT_FALSE(main.UrlAnswers200(server.Url("/missing")));
  EXPECT_FALSE(main.UrlAnswers200(server.Url("/moved")));
  EXPECT_TRUE(main.UrlAnswers200(server.Url("/headers"))) << "the body is never waited for";
  EXPECT_FALSE(main.UrlAnswers200(server.Url("/stall")));
  for (const auto& r : server.Requests()) {
    EXPECT_FALSE(r.HasHeader("Cookie"));
  }
  size_t ok_requests = 0;
  for (const auto& r : server.Requests()) ok_requests += r.path == "/ok";
  EXPECT_EQ(ok_requests, 1u) << "the redirect is not followed";
  server.Stop();
}

// Screenshots of the window on the welcome page and on the advanced page, and of the dialogs
// the advanced page opens and the installer page, in each language: written to
// $QUORVIN_SCREENSHOTS when set (scripts/screenshots.sh), else into the build tree.
TEST_F(MainWindow, Screenshots) {
  const char* bin = getenv("ZV_BINARY_DIR");
  const char* chosen = getenv("QUORVIN_SCREENSHOTS");
  const std::string dir =
      chosen ? std::string(chosen) : std::string(bin ? bin : ".") + "/screenshots";
  fs::create_directories(dir);
  auto save = [&](TControl& control, const std::string& name, const char* lang) {
    const std::string png = dir + "/quorvin_" + name + "_" + lang + ".png";
    ASSERT_TRUE(platform::ui::SaveScreenshot(control, png)) << name;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull()) << name;
    // At a display scale above 1 the picture has that many pixels per unit.
    EXPECT_EQ(image.width(), qRound(control.Width() * control.Widget()->devicePixelRatioF()))
        << name;
  };
  for (const char* lang : {"en", "cn", "b5", "pl"}) {
    SCOPED_TRACE(lang);
    WriteUserOptions(std::string("[Global]\r\nlan=") + lang + "\r\n");
    TfrmMain& main = MakeMain();
    for (const char* page : {"TfrmSel_Mode", "TfrmAdv_Main"}) {
      main.Host().ShowPage(page);
      platform::ui::ProcessMessages();
      save(main, page, lang);
    }
    {
      TfrmAuthInput auth(&main);
      save(auth, "TfrmAuthInput", lang);
      TfrmUpgradeSoft upgrade(&main);
      save(upgrade, "TfrmUpgradeSoft", lang);
      TRouterSettings router;
      router.maker_host = "http://127.0.0.1:1";
      TfrmPortForward port_forward(&main, router);
      save(port_forward, "TfrmPortForward", lang);
      TInstActiveXSettings activex;
      activex.system_folder = "/nonexistent-quorvin-test";
      activex.get_adapters = [](TAdapterList&) {};
      TfrmInstActiveX installer(nullptr, activex);
      save(installer, "TfrmInstActiveX", lang);

      // The file dialogs as Qt shows them (the test's scripted service answers them otherwise):
      // the upgrade dialog's, with its filter from the language file, and the export's.
      const std::string files = root_ + "/files";
      fs::create_directories(files + "/backup");
      std::ofstream(files + "/firmware.bin", std::ios::binary) << std::string(2000, 'x');
      std::ofstream(files + "/small.bin", std::ios::binary) << "abc";  // sized in bytes
      for (const char* kind : {"FileOpen", "FileSave"}) {
        QTimer poll;
        int settled = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
          auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          if (!dialog || ++settled < 15) return;
          poll.stop();
          const std::string png = dir + "/quorvin_" + kind + "_" + lang + ".png";
          EXPECT_TRUE(dialog->grab().save(QString::fromStdString(png))) << png;
          dialog->reject();
        });
        poll.start(20);
        platform::ui::FileDialogRequest request;
        request.save = std::string(kind) == "FileSave";
        request.filter = request.save ? "*.txt|*.txt" : upgrade.OpenDialog1->Filter;
        request.initial_dir = files;
        if (request.save) request.file_name = "ipcam.txt";
        platform::ui::RunQtFileDialog(request);
      }
    }
    step1_.reset();
    main_.reset();
    Global::ReleaseSingleInstanceForTesting();
  }
}

// The built program, started in private folders, writes its language files, ends on SIGTERM
// with status 0 and leaves no language folder behind: on its page, and while the error box of
// start-up is up (the program's own option file asks for the advanced page, and the per-user
// option file, a folder, cannot take that choice back). The run with the box uses a copy of the
// program in a folder of its own, beside which the option file lies.
TEST_F(MainWindow, ProgramEndsCleanlyOnSigterm) {
  const char* bin = getenv("ZV_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string built = std::string(bin) + "/bin/quorvin";
  ASSERT_TRUE(fs::exists(built));
  struct Case {
    const char* what;
    bool box;
  };
  for (const Case& c :
       {Case{"on the welcome page", false}, Case{"with the start-up box up", true}}) {
    SCOPED_TRACE(c.what);
    const std::string run = root_ + "/e2e-run" + (c.box ? "-box" : "");
    fs::create_directories(run);
    chmod(run.c_str(), 0700);
    const std::string temp = run + "/zv-" + std::to_string(geteuid());
    // The program's language folder: "quorvin-" and a unique ending; empty before there is one.
    auto language_folder = [&]() -> std::string {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(temp, ec)) {
        if (e.path().filename().string().starts_with("quorvin-")) return e.path().string() + "/";
      }
      return "";
    };
    const std::string config = root_ + "/cfg" + (c.box ? "-box" : "");
    std::string program = built;
    if (c.box) {
      const std::string own = root_ + "/e2e-prog";
      fs::create_directories(own);
      program = own + "/quorvin";
      fs::copy_file(built, program, fs::copy_options::overwrite_existing);
      std::ofstream(own + "/option.ini", std::ios::binary) << "[DevFind]\r\nadvmode=1\r\n";
      fs::create_directories(config + "/quorvin/option.ini");  // cannot be written
    }

    // The child's environment is made here: a forked copy of this threaded process may only
    // exec.
    const std::map<std::string, std::string> overrides = {{"XDG_RUNTIME_DIR", run},
                                                          {"XDG_CONFIG_HOME", config},
                                                          {"QT_QPA_PLATFORM", "offscreen"},
                                                          {"QUORVIN_BROADCAST", "127.0.0.1"}};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!overrides.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string folder;
    auto written = [&] {
      folder = language_folder();
      if (folder.empty()) return false;
      for (const char* code : {"b5", "cn", "en", "pl"}) {
        if (!fs::exists(folder + "quorvin.l" + code)) return false;
      }
      return true;
    };
    while (!written() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(written());
    // The box comes up once the pages are made, soon after the files; a signal taken before
    // it ends the program as well.
    if (c.box) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    const auto end_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end_by) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "still running 20 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(language_folder(), "");
  }
}

// Every text of every form and dialog fits its control in every language: no cut caption, no
// label running into its field or out of its form, no wrapped text taller than its label, the
// pages' captions in the window's header and the dialogs' titles in their title bars, and the
// message texts the pages put into their labels at run time.
TEST_F(MainWindow, EveryTextFitsItsControlInEveryLanguage) {
  for (const char* lang : {"en", "cn", "b5", "pl"}) {
    SCOPED_TRACE(lang);
    WriteUserOptions(std::string("[Global]\r\nlan=") + lang + "\r\n");
    TfrmMain& main = MakeMain();
    ASSERT_EQ(StrRes::CurLang, lang);
    {  // the forms go before the main window that owns some of them
      WizardForms f(main);
      auto& [port_forward, countdown, auth, upgrade, board, line, dev_list, set_ip, set_wifi,
             chk_ddns, set_ddns, port_step, finish, installer] = f;
      for (TForm* form : std::initializer_list<TForm*>{
               &port_forward, &countdown, &auth, &upgrade, &set_ddns, &installer, &line, &dev_list,
               &set_ip, &set_wifi, &chk_ddns, &port_step, &finish}) {
        StrRes::ApplyLanguage(form);
      }
      // Hidden at first, shown in their time: the advanced page's "no camera" note, step 7's
      // data port (kind 8), the installer's buttons.
      TForm* forms[] = {&main,
                        main.Host().Page("TfrmSel_Mode"),
                        main.Host().Page("TfrmAdv_Main"),
                        step1_.get(),
                        &line,
                        &dev_list,
                        &set_ip,
                        &set_wifi,
                        &chk_ddns,
                        &set_ddns,
                        &port_step,
                        &finish,
                        &installer,
                        &countdown,
                        &auth,
                        &upgrade,
                        &port_forward,
                        &board};
      for (TForm* form : forms) {
        ASSERT_NE(form, nullptr);
        SCOPED_TRACE(form->Name());
        for (const std::string& problem : platform::ui::TextFitProblems(*form)) {
          ADD_FAILURE() << problem;
        }
      }
      // No adapter here: the empty list says why, in the language.
      auto* adv = dynamic_cast<TfrmAdv_Main*>(main.Host().Page("TfrmAdv_Main"));
      ASSERT_NE(adv, nullptr);
      EXPECT_EQ(static_cast<QComboBox*>(adv->cmbCards->Widget())->placeholderText(),
                platform::ui::ToQt(Message("IDS_NOIPV4CARD")));
      // The skinned "no camera" panels read the language's text too.
      EXPECT_EQ(adv->plInfo->Caption(),
                StrRes::ReadLangString("Form_frmAdv_Main", "plInfo.Caption"));
      EXPECT_EQ(dev_list.plInfo->Caption(),
                StrRes::ReadLangString("Form_frmEsy_DevList", "plInfo.Caption"));
      // Each page's caption in the header.
      TForm* pages[] = {main.Host().Page("TfrmSel_Mode"),
                        main.Host().Page("TfrmAdv_Main"),
                        step1_.get(),
                        &line,
                        &dev_list,
                        &set_ip,
                        &set_wifi,
                        &chk_ddns,
                        &port_step,
                        &finish,
                        &installer};
      for (TForm* page : pages) {
        main.lblCaption->SetCaption(page->Caption());
        for (const std::string& problem : platform::ui::TextFitProblems(*main.Panel2)) {
          ADD_FAILURE() << page->Name() << ": " << problem;
        }
      }
      // A dialog's title and the title bar's buttons fit its frame.
      for (TForm* dialog :
           std::initializer_list<TForm*>{&countdown, &auth, &upgrade, &set_ddns, &port_forward}) {
        QFont title = dialog->Widget()->font();
        title.setBold(true);
        const int needed =
            QFontMetrics(title).horizontalAdvance(platform::ui::ToQt(dialog->Caption())) + 120;
        EXPECT_LE(needed, dialog->Width()) << dialog->Name() << " \"" << dialog->Caption() << "\"";
      }
      // The message texts the pages show in their wrapped labels.
      struct Shown {
        TControl* label;
        std::vector<const char*> ids;
      };
      const Shown shown[] = {
          {set_ip.lblChecking,
           {"IDS_CANTCONNECT", "IDS_CONFIGURING", "IDS_CONFIGUR_ERROR", "IDS_CHECKINGACCESS",
            "IDS_CANNOTVISIT"}},
          {set_ip.lblOK, {"IDS_CANVISIT"}},
          {set_ip.lblDevAuthInfo, {"IDS_DEFAULTACCOUNT"}},
          {set_wifi.lblOK, {"IDS_SETWIFIOK"}},
          {chk_ddns.lblOK, {"IDS_CHECKING", "IDS_CONTINUESET"}},
          {port_step.lblOK, {"IDS_SETPORTMAPPING", "IDS_PORTMAPPINGOK"}},
          {countdown.lblHint, {"IDS_REMOVELAN", "IDS_PLUGLAN"}},
          {auth.lblTip, {"IDS_DEFAULTACCOUNT"}},
          {upgrade.lblUpgrading, {"IDS_UPGRADING"}},
          {installer.Label1,
           {"IDS_CDERROR", "IDS_AXInstalled", "IDS_AXInstall", "IDS_AXInsErr", "IDS_Linking",
            "IDS_Linked", "IDS_LINKERR"}},
          {board.Label1, {"IDS_LINKSOURCE", "IDS_LINKNETWORK", "IDS_FOUNDIPCAM"}},
      };
      for (const Shown& s : shown) {
        for (const char* id : s.ids) {
          const std::string text = StrRes::GetString(id);
          EXPECT_FALSE(text.empty()) << id;
          for (const std::string& problem : platform::ui::WrappedTextFitProblems(*s.label, text)) {
            ADD_FAILURE() << s.label->Name() << " " << id << ": " << problem;
          }
        }
      }
    }
    step1_.reset();
    main_.reset();
    Global::ReleaseSingleInstanceForTesting();
  }
}

// Started where no display can be opened (one that no X server serves, or none named), the
// program says so in one line that names the display, and ends with status 1 in place of Qt's
// abort and its advice to reinstall.
TEST(Program, WithoutADisplaySaysSoInOneLineAndEndsWithStatus1) {
  platform::os::TestTempDir tmp;
  ASSERT_EQ(chmod(tmp.path().c_str(), 0700), 0);
  fakes::ExpectNoDisplayMessage(QUORVIN_PATH, "quorvin", tmp.path());
}

}  // namespace
