// The CD menu window on a copy of the sample CD and on small CDs made for one case: start-up
// language, the entry tree, descriptions, the Run button and what it starts, the logo's
// command, the language choice and its return at the next start. Programs are never started:
// the launcher records the argument vectors.
#include "cdindex/main_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/os/test_desktop.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/text_fit.h"
#include "testing/child_process.h"
#include "testing/qt_input.h"

namespace {

namespace fs = std::filesystem;
using Argvs = std::vector<std::vector<std::string>>;

std::string Gbk(const char* utf8) { return platform::os::Utf8ToCodePage(utf8, 936); }

// The settings file lives in the private temporary folder; this test binary gets its own (as
// both the runtime and the temporary folder), so no test reads or writes the user's.
class PrivateTemp : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "maltessa-tmp-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("TMPDIR", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};
const auto* const kPrivateTemp = ::testing::AddGlobalTestEnvironment(new PrivateTemp);

class CdMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(cd_.path().empty());
    platform::os::SetProgramFileForTesting(cd_.Join("maltessa"));
    platform::os::SetOemCodePageForTesting(437);
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
    const std::string tmp = TTools::GetTempDir();
    ASSERT_FALSE(tmp.empty());
    ASSERT_EQ(tmp.rfind(getenv("TMPDIR"), 0), 0u) << tmp;
    settings_ = tmp + "Maltessa.ini";
    fs::remove(settings_);
  }
  void TearDown() override {
    form_.reset();
    fs::remove(settings_);
    platform::os::SetLauncherForTesting(nullptr);
    platform::os::SetOemCodePageForTesting(0);
    platform::os::SetProgramFileForTesting("");
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
  }

  // The sample CD, as the build lays it out.
  void CopySampleCd() {
    const char* src = getenv("ZV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    fs::copy(fs::path(src) / "cdindex" / "sample_cd", cd_.path(), fs::copy_options::recursive);
    WriteFile("maltessa",
              "\x7F"
              "ELF",
              0755);
  }
  void WriteFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    const std::string path = cd_.Join(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
  }
  void WriteSettings(const std::string& text) {
    std::ofstream(settings_, std::ios::binary | std::ios::trunc) << text;
  }
  std::string Settings() const {
    std::ifstream in(settings_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A small CD: Maltessa/ with language files for en and cn, and the given data files.
  void MakeCd(const std::map<std::string, std::string>& files) {
    WriteFile("Maltessa/maltessa.len",
              "[Form_frmMain]\r\nCaption=CD Menu\r\n[StrRes]\r\nIDS_RUN=Run\r\nIDS_OPEN=Open\r\n");
    WriteFile("Maltessa/maltessa.lcn", "[Form_frmMain]\r\nCaption=" + Gbk("光盘") +
                                           "\r\n[StrRes]\r\nIDS_RUN=" + Gbk("运行") +
                                           "\r\nIDS_OPEN=" + Gbk("打开") + "\r\n");
    for (const auto& [name, bytes] : files) WriteFile(name, bytes);
  }
  TfrmMain& Open() {
    form_ = std::make_unique<TfrmMain>(nullptr);
    return *form_;
  }
  // The user picks a line of the language list.
  void ChooseLanguage(int line) {
    form_->cmbLan->SetItemIndex(line);
    if (form_->cmbLan->OnChange) form_->cmbLan->OnChange();
  }
  // The user selects the node with this caption.
  void Select(const std::string& caption) {
    for (int i = 0; i < form_->TreeView1->NodeCount(); ++i) {
      TTreeNode* node = form_->TreeView1->Nodes(i);
      if (node->Text() == caption) {
        form_->TreeView1->SetSelected(node);
        return;
      }
    }
    ADD_FAILURE() << "no entry " << caption;
  }
  // Captions with two leading blanks per level, in tree order.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (int i = 0; i < form_->TreeView1->NodeCount(); ++i) {
      std::string indent;
      for (TTreeNode* p = form_->TreeView1->Nodes(i)->Parent(); p; p = p->Parent()) indent += "  ";
      out.push_back(indent + form_->TreeView1->Nodes(i)->Text());
    }
    return out;
  }
  std::string Dir() const { return cd_.path() + "/"; }

  platform::os::TestTempDir cd_;
  std::string settings_;
  Argvs started_;
  std::unique_ptr<TfrmMain> form_;
};

TEST_F(CdMenu, SampleCdInEnglishThenChinese) {
  CopySampleCd();
  TfrmMain& f = Open();
  EXPECT_EQ(StrRes::CurLang, "en");
  EXPECT_EQ(Main::AppDir, Dir());
  EXPECT_EQ(f.DataDir(), Dir() + "Maltessa/");
  EXPECT_EQ(f.Caption(), "Maltessa - CD Menu");
  EXPECT_EQ(f.lblTitle->Caption(), "CD Menu");
  EXPECT_EQ(QCoreApplication::applicationName(), "Maltessa - CD Menu");
  ASSERT_EQ(f.cmbLan->Items().Count(), 3);
  EXPECT_EQ(f.cmbLan->Items().Strings(1), "Simplified Chinese");
  EXPECT_EQ(f.cmbLan->ItemIndex(), 0);
  EXPECT_TRUE(f.cmbLan->Visible());
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Read me", "  User manual", "  Setup program",
                                              "Tools", "  System check"}));
  // The first entry is selected and described.
  ASSERT_NE(f.TreeView1->Selected(), nullptr);
  EXPECT_EQ(f.TreeView1->Selected()->Text(), "Read me");
  EXPECT_EQ(f.Memo1->Text(),
            "What is on this CD.\r\nThe entries below open the camera's documents.");
  EXPECT_EQ(f.edFile->Text(), Dir() + "Readme.txt");
  EXPECT_TRUE(f.btnRun->Enabled());
  EXPECT_EQ(f.btnRun->Caption(), "&Open");
  EXPECT_EQ(f.btnRun->Hint(), "Runs or opens the selected entry");
  // The logo takes the picture's size and, with a command to run, the hand cursor.
  EXPECT_TRUE(f.Image1->Visible());
  EXPECT_EQ(f.Image1->Width(), 186);
  EXPECT_EQ(f.Image1->Height(), 39);
  EXPECT_EQ(f.Image1->Widget()->cursor().shape(), Qt::PointingHandCursor);

  ASSERT_TRUE(platform::ui::SaveScreenshot(f, cd_.Join("en.png")));
  if (const char* bin = getenv("ZV_BINARY_DIR")) {
    QImage(QString::fromStdString(cd_.Join("en.png")))
        .save(QString::fromStdString(std::string(bin) + "/cdindex/maltessa_en.png"));
  }

  // Entries open, run, or cannot be had; the logo starts the distributor's command.
  f.btnRunClick();
  Select("User manual");
  EXPECT_EQ(f.Memo1->Text(),
            "How to install the camera and set it up.\r\n\r\nOpens in your browser.");
  f.btnRunClick();
  Select("System check");
  EXPECT_EQ(f.Memo1->Text(), "A small script that prints facts about this PC.");
  EXPECT_EQ(f.btnRun->Caption(), "&Open");  // the caption follows the name's last letters
  f.btnRunClick();
  Select("Tools");  // ID 007: caption from section 007, the rest from section 7
  EXPECT_EQ(f.Memo1->Text(), "Programs for the camera.\r\nThis entry's ID is written \"007\".");
  EXPECT_FALSE(f.btnRun->Enabled());
  Select("Setup program");
  EXPECT_EQ(f.edFile->Text(), "");
  EXPECT_FALSE(f.btnRun->Enabled());
  f.btnRunClick();
  f.Image1Click();
  EXPECT_EQ(started_, (Argvs{{"xdg-open", Dir() + "Readme.txt"},
                             {"xdg-open", Dir() + "manual.html"},
                             {Dir() + "check.sh", Dir()},
                             {"xdg-open", "https://www.example.com/"}}));

  // Simplified Chinese: captions and entries turn Chinese and the choice is saved.
  ChooseLanguage(1);
  EXPECT_EQ(StrRes::CurLang, "cn");
  EXPECT_EQ(f.Caption(), Gbk("光盘索引"));
  EXPECT_EQ(f.btnRun->Caption(), Gbk("打开(&O)"));
  EXPECT_EQ(f.cmbLan->ItemIndex(), 1);
  EXPECT_EQ(f.cmbLan->Items().Strings(2), Gbk("繁体中文"));
  EXPECT_EQ(Tree(), (std::vector<std::string>{Gbk("自述文件"), "  " + Gbk("用户手册"),
                                              "  " + Gbk("安装程序"), Gbk("工具"),
                                              "  " + Gbk("系统检查")}));
  EXPECT_EQ(f.TreeView1->Selected()->Text(), Gbk("自述文件"));
  EXPECT_EQ(Settings(), "[Maltessa]\r\nLan=cn\r\n");
  ASSERT_TRUE(platform::ui::SaveScreenshot(f, cd_.Join("cn.png")));
  if (const char* bin = getenv("ZV_BINARY_DIR")) {
    QImage(QString::fromStdString(cd_.Join("cn.png")))
        .save(QString::fromStdString(std::string(bin) + "/cdindex/maltessa_cn.png"));
  }

  // The next start comes back in Chinese, whatever the system's code page says.
  form_.reset();
  StrRes::SetCurLangForTesting("en");
  TfrmMain& again = Open();
  EXPECT_EQ(StrRes::CurLang, "cn");
  EXPECT_EQ(again.cmbLan->ItemIndex(), 1);
  EXPECT_EQ(again.lblTitle->Caption(), Gbk("光盘索引"));
  EXPECT_EQ(again.TreeView1->Nodes(3)->Text(), Gbk("工具"));
}

TEST_F(CdMenu, StartLanguage) {
  struct Case {
    const char* what;
    int oem;
    const char* settings;  // nullptr: no settings file
    const char* lang;
    int line;  // the language line selected
  };
  const Case cases[] = {
      {"OEM 437", 437, nullptr, "en", 0},
      {"OEM 936", 936, nullptr, "cn", 1},
      {"OEM 950", 950, nullptr, "b5", 2},
      {"OEM 852", 852, nullptr, "en", 0},
      {"saved choice over the code page", 936, "[Maltessa]\r\nLan=b5\r\n", "b5", 2},
      {"empty saved choice", 950, "[Maltessa]\r\nLan=\r\n", "b5", 2},
      // Taken without a look for its file; Lans has no line for it: line 0.
      {"saved language without a file", 437, "[maltessa]\r\nlan=pl\r\n", "pl", 0},
  };
  CopySampleCd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(settings_);
    if (c.settings) WriteSettings(c.settings);
    platform::os::SetOemCodePageForTesting(c.oem);
    TfrmMain& f = Open();
    EXPECT_EQ(StrRes::CurLang, c.lang);
    EXPECT_EQ(f.cmbLan->ItemIndex(), c.line);
    form_.reset();
  }
}

// With no Polish file the window keeps its design texts, the entries fall back to English, and
// a found file gets an empty caption from the missing language file.
TEST_F(CdMenu, LanguageWithoutItsFile) {
  CopySampleCd();
  WriteSettings("[Maltessa]\r\nLan=pl\r\n");
  TfrmMain& f = Open();
  EXPECT_EQ(f.Caption(), Gbk("光盘索引"));
  EXPECT_EQ(f.lblDesc->Caption(), Gbk("说明："));
  EXPECT_EQ(f.TreeView1->Nodes(0)->Text(), "Read me");
  EXPECT_EQ(f.btnRun->Caption(), "");
  EXPECT_EQ(f.cmbLan->Items().Strings(0), "en");  // the key names of Lans, untranslated

  // Choosing the line of the current code does nothing; "b5" without its file becomes "en".
  fs::remove(cd_.Join("Maltessa/maltessa.lb5"));
  ChooseLanguage(0);
  EXPECT_EQ(StrRes::CurLang, "en");
  EXPECT_EQ(Settings(), "[Maltessa]\r\nLan=en\r\n");
  EXPECT_EQ(f.btnRun->Caption(), "&Open");
  fs::remove(settings_);
  ChooseLanguage(0);
  EXPECT_FALSE(fs::exists(settings_));  // nothing happened
  ChooseLanguage(2);
  EXPECT_EQ(StrRes::CurLang, "en");
  EXPECT_EQ(Settings(), "[Maltessa]\r\nLan=en\r\n");
}

// A damaged CD whose language file is empty or cannot be read keeps the window's design texts,
// and they are shown through their own code page whatever the language: readable Chinese, not
// replacement characters (English) or their bytes read as Big5.
TEST_F(CdMenu, DesignTextsStayReadableWithoutALanguageFile) {
  struct Case {
    const char* what;
    const char* lang;
    void (*damage)(const std::string& path);
  };
  const Case cases[] = {
      {"English, empty", "en", [](const std::string& p) { std::ofstream(p, std::ios::trunc); }},
      {"English, a folder in its place", "en",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
      {"English, over the reader's limit", "en",
       [](const std::string& p) { fs::resize_file(p, (64u << 20) + 1); }},
      {"Traditional Chinese, empty", "b5",
       [](const std::string& p) { std::ofstream(p, std::ios::trunc); }},
      {"Traditional Chinese, a folder in its place", "b5",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  auto shown = [](TControl* c) { return qobject_cast<QLabel*>(c->Widget())->text().toStdString(); };
  auto fresh_cd = [&] {
    for (const auto& entry : fs::directory_iterator(cd_.path())) fs::remove_all(entry.path());
    CopySampleCd();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_cd();
    c.damage(cd_.Join(std::string("Maltessa/maltessa.l") + (c.lang[0] == 'e' ? "en" : "b5")));
    WriteSettings(std::string("[Maltessa]\r\nLan=") + c.lang + "\r\n");
    TfrmMain& f = Open();
    EXPECT_EQ(StrRes::CurLang, c.lang);
    EXPECT_EQ(f.Caption(), Gbk("光盘索引"));  // the bytes as designed
    EXPECT_EQ(f.Widget()->windowTitle().toStdString(), "光盘索引");
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "光盘索引");
    EXPECT_EQ(shown(f.lblTitle), "光盘索引");
    EXPECT_EQ(shown(f.lblDesc), "说明：");
    EXPECT_EQ(shown(f.lblPath), "文件路径：");
    form_.reset();
  }

  // A language whose file has the texts shows them in its own code page; one without them
  // shows the design texts again.
  fresh_cd();
  std::ofstream(cd_.Join("Maltessa/maltessa.lb5"), std::ios::trunc);
  WriteSettings("[Maltessa]\r\nLan=b5\r\n");
  TfrmMain& f = Open();
  ASSERT_EQ(shown(f.lblTitle), "光盘索引");
  ChooseLanguage(0);
  EXPECT_EQ(StrRes::CurLang, "en");
  EXPECT_EQ(f.Widget()->windowTitle().toStdString(), "Maltessa - CD Menu");
  EXPECT_EQ(shown(f.lblTitle), "CD Menu");
  form_.reset();
  Open();
  EXPECT_EQ(shown(form_->lblDesc), "Description:");
}

TEST_F(CdMenu, LanguageLines) {
  struct Case {
    const char* lans;
    const char* saved;
    int line;
    bool shown;
  };
  const Case cases[] = {
      {"en=0\r\ncn=1\r\nb5=2\r\n", "cn", 1, true},
      {"en=0\r\ncn=5\r\nb5=2\r\n", "cn", -1, true},  // beyond the list: nothing selected
      {"en=0\r\ncn=-1\r\n", "cn", -1, true},
      {"en=0\r\ncn=x\r\n", "cn", 0, true},  // no number: the default
      {"en=0\r\n", "en", 0, false},         // one language: no choice shown
      {"", "en", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lans);
    MakeCd({{"Maltessa/Files.vdt", std::string("[Lans]\r\n") + c.lans}});
    WriteSettings(std::string("[Maltessa]\r\nLan=") + c.saved + "\r\n");
    TfrmMain& f = Open();
    EXPECT_EQ(f.cmbLan->ItemIndex(), c.line);
    EXPECT_EQ(f.cmbLan->Visible(), c.shown);
    form_.reset();
  }
}

// Which file an entry names, what the button then says and what Run starts. Plain text files
// open with the test desktop's program.
TEST_F(CdMenu, EntryFiles) {
  platform::os::TestDesktop desktop;
  struct Case {
    const char* what;
    std::string section;   // Files.vdt section "1"
    std::string resolved;  // edFile, below the CD; empty: none
    const char* caption;   // the button's caption after
    Argvs started;         // by Run
  };
  const std::string d = Dir();
  const Case cases[] = {
      {"program with a file of the CD as parameter: found as the entry's file is",
       "file_en=viewer.exe\r\nfile_en_param=doc\\manual.pdf\r\n",
       "viewer.exe",
       "Run",
       {{d + "viewer.exe", d + "doc/Manual.PDF"}}},
      {"program with a parameter that names nothing on the CD: as written",
       "file_en=viewer.exe\r\nfile_en_param=-s doc\\none.pdf\r\n",
       "viewer.exe",
       "Run",
       {{d + "viewer.exe", d + "-s doc\\none.pdf"}}},
      {"program without parameters: AppDir",
       "file_en=viewer.exe\r\n",
       "viewer.exe",
       "Run",
       {{d + "viewer.exe", d}}},
      {"document with parameters: the desktop's program for it gets them",
       "file_en=readme.txt\r\nfile_en_param=DOC\\MANUAL.pdf\r\n",
       "readme.txt",
       "Open",
       {{"zvviewer", "--open", d + "readme.txt", d + "doc/Manual.PDF"}}},
      {"document without parameters: opened alone",
       "file_en=readme.txt\r\n",
       "readme.txt",
       "Open",
       {{"xdg-open", d + "readme.txt"}}},
      {"installer package",
       "file_en=setup.msi\r\n",
       "setup.msi",
       "Run",
       {{"xdg-open", d + "setup.msi"}}},
      {"other case and \\",
       "file_en=DOC\\Guide.PDF\r\n",
       "doc/guide.pdf",
       "Open",
       {{"xdg-open", d + "doc/guide.pdf"}}},
      {"file_cn empty: file_en with its parameters",
       "file_en=viewer.exe\r\nfile_en_param=en\r\nfile_cn_param=cn\r\n",
       "viewer.exe",
       "Run",
       {{d + "viewer.exe", d + "en"}}},
      {"missing file", "file_en=setup.exe\r\n", "", "-", {}},
      {"outside AppDir", "file_en=..\\outside.txt\r\n", "", "-", {}},
      {"absolute path", "file_en=" + d + "readme.txt\r\n", "", "-", {}},
      {"a folder", "file_en=doc\r\n", "", "-", {}},
      {"no file", "desc_en=x\r\n", "", "-", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeCd({{"Maltessa/index.vdt", "1\r\n"},
            {"Maltessa/Files.vdt", "[Lans]\r\nen=0\r\ncn=1\r\n[1]\r\ntext_en=One\r\n" + c.section},
            {"viewer.exe", "#!/bin/sh\n"},
            {"readme.txt", "hello"},
            {"setup.msi", "msi"},
            {"doc/guide.pdf", "%PDF"},
            {"doc/Manual.PDF", "%PDF"},
            {"../outside.txt", "out"}});
    chmod(cd_.Join("viewer.exe").c_str(), 0755);
    TfrmMain& f = Open();
    ChooseLanguage(1);  // Chinese shows the same files
    f.btnRun->SetCaption("-");
    started_.clear();
    f.TreeView1Change();
    EXPECT_EQ(f.edFile->Text(), c.resolved.empty() ? "" : d + c.resolved);
    EXPECT_EQ(f.btnRun->Enabled(), !c.resolved.empty());
    if (std::string(c.caption) == "-") {
      EXPECT_EQ(f.btnRun->Caption(), "-");  // left as it was
    } else {
      EXPECT_EQ(f.btnRun->Caption(), Gbk(std::string(c.caption) == "Run" ? "运行" : "打开"));
    }
    f.btnRunClick();
    EXPECT_EQ(started_, c.started);
    form_.reset();
    fs::remove(settings_);
  }
}

// Missing data files never stop the window.
TEST_F(CdMenu, MissingDataFiles) {
  // No data folder at all.
  {
    TfrmMain& f = Open();
    EXPECT_EQ(f.TreeView1->NodeCount(), 0);
    EXPECT_EQ(f.TreeView1->Selected(), nullptr);
    EXPECT_EQ(f.Memo1->Text(), "");
    EXPECT_FALSE(f.btnRun->Enabled());
    // The button's design caption, readable whatever the language.
    EXPECT_EQ(qobject_cast<QAbstractButton*>(f.btnRun->Widget())->text().toStdString(), "运行");
    EXPECT_FALSE(f.Image1->Visible());
    EXPECT_FALSE(f.cmbLan->Visible());
    f.Image1Click();
    f.btnRunClick();
    EXPECT_TRUE(started_.empty());
    form_.reset();
  }
  // Data in other case; no Files.vdt: entries without captions, descriptions or files.
  MakeCd({{"MALTESSA/INDEX.VDT", "1\r\n\t2\r\n"}, {"MALTESSA/LogoFind.BMP", "not a picture"}});
  fs::rename(cd_.Join("Maltessa/maltessa.len"), cd_.Join("MALTESSA/Maltessa.LEN"));
  {
    TfrmMain& f = Open();
    EXPECT_EQ(f.DataDir(), Dir() + "MALTESSA/");
    EXPECT_EQ(f.Caption(), "CD Menu");  // the language file in other case
    EXPECT_EQ(Tree(), (std::vector<std::string>{"", "  "}));
    EXPECT_FALSE(f.btnRun->Enabled());
    EXPECT_FALSE(f.Image1->Visible());  // a logo that does not load is hidden
    EXPECT_FALSE(f.cmbLan->Visible());
    // index.vdt goes away: a new load keeps the entries, and their IDs.
    WriteFile("MALTESSA/Files.vdt", "[Lans]\r\nen=0\r\ncn=1\r\n[1]\r\ntext_en=One\r\n");
    fs::remove(cd_.Join("MALTESSA/INDEX.VDT"));
    f.cmbLan->Items().Add("en");
    f.cmbLan->Items().Add("cn");
    ChooseLanguage(1);
    ChooseLanguage(0);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"One", "  "}));
  }
}

// Where the user keeps the settings from being changed, the language choice is not kept but
// the settings stay as they are: a Maltessa.ini made read-only (mode 444), or in the private
// temporary folder made read-only, whoever runs the menu (root too). The folder loses only the
// bits that let others in; its owner's stay as they are.
TEST_F(CdMenu, LanguageChoiceLeavesReadOnlySettingsAsTheyAre) {
  struct Case {
    const char* what;
    mode_t file;
    mode_t folder;
    mode_t folder_after;
  };
  const Case cases[] = {
      {"the file made read-only, mode 444", 0444, 0700, 0700},
      {"the folder made read-only, mode 555", 0644, 0555, 0500},
      {"the folder made read-only, mode 500", 0644, 0500, 0500},
  };
  CopySampleCd();
  const std::string folder = fs::path(settings_).parent_path().string();
  const std::string kept = "[Maltessa]\r\nLan=en\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(kept);
    ASSERT_EQ(chmod(settings_.c_str(), c.file), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    Open();
    ChooseLanguage(1);
    EXPECT_EQ(StrRes::CurLang, "cn");
    form_.reset();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.folder_after);
    ASSERT_EQ(stat(settings_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.file);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(Settings(), kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left";
    ASSERT_EQ(chmod(settings_.c_str(), 0644), 0);
  }
}

// A language switch while no file is resolved leaves the button's caption as it was.
TEST_F(CdMenu, LanguageSwitchWithoutAFile) {
  MakeCd({{"Maltessa/index.vdt", "1\r\n"},
          {"Maltessa/Files.vdt", "[Lans]\r\nen=0\r\ncn=1\r\n[1]\r\nfile_en=gone.txt\r\n"}});
  TfrmMain& f = Open();
  EXPECT_FALSE(f.btnRun->Enabled());
  f.btnRun->SetCaption("as it was");
  ChooseLanguage(1);
  EXPECT_EQ(StrRes::CurLang, "cn");
  EXPECT_EQ(f.btnRun->Caption(), "as it was");
}

// The keyboard reaches what the mouse does: Return on an entry opens it as the button does,
// and the button's caption carries the Alt letter it shows, in each of the CD's languages.
// The language list drops from its box, as wide as the box and in its font, inside the window.
TEST_F(CdMenu, KeyboardAndLanguageList) {
  CopySampleCd();
  TfrmMain& f = Open();
  f.Show();
  auto* tree = f.TreeView1->Widget();
  auto press_return = [tree] { testutil::SendKey(tree, Qt::Key_Return); };
  Select("User manual");
  press_return();
  Select("Tools");  // nothing to open
  press_return();
  EXPECT_EQ(started_, (Argvs{{"xdg-open", Dir() + "manual.html"}}));

  // The desktop's menus use a large font of their own.
  const QFont menu_font = QApplication::font("QComboMenuItem");
  QApplication::setFont(QFont(QApplication::font().family(), 20), "QComboMenuItem");
  auto* combo = static_cast<QComboBox*>(f.cmbLan->Widget());
  const QRect window(f.Widget()->mapToGlobal(QPoint(0, 0)), f.Widget()->size());
  for (int line : {0, 1, 2}) {
    SCOPED_TRACE(line);
    ChooseLanguage(line);
    Select(f.TreeView1->Nodes(0)->Text());  // Readme.txt: opened, not run
    const QString shown = static_cast<QPushButton*>(f.btnRun->Widget())->text();
    EXPECT_EQ(QKeySequence::mnemonic(shown), QKeySequence(Qt::ALT | Qt::Key_O))
        << shown.toStdString();

    for (const std::string& problem : platform::ui::TextFitProblems(f)) ADD_FAILURE() << problem;
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    EXPECT_EQ(popup->geometry().left(), box.left());
    EXPECT_LE(popup->geometry().width(), box.width());
    EXPECT_LE(popup->geometry().right(), window.right());
    // Each line reads whole in the popup: drawn in the box's font, which the box is made for.
    QStyleOptionViewItem option;
    option.initFrom(combo->view());
    option.rect = QRect();
    for (int i = 0; i < combo->count(); ++i) {
      const QModelIndex index = combo->model()->index(i, 0);
      EXPECT_LE(combo->view()->itemDelegate()->sizeHint(option, index).width(), box.width())
          << combo->itemText(i).toStdString();
    }
    combo->hidePopup();
  }
  QApplication::setFont(menu_font, "QComboMenuItem");
}

// The language list keeps clear of the window's right edge and ends where the description below
// it ends, in each of the CD's languages, whatever width its names take.
TEST_F(CdMenu, LanguageListClearOfTheWindowEdge) {
  CopySampleCd();
  TfrmMain& f = Open();
  f.Show();
  QWidget* window = f.Widget();
  QWidget* memo = f.Memo1->Widget();
  const int memo_right = memo->mapTo(window, QPoint(memo->width(), 0)).x();
  for (int line : {0, 1, 2}) {
    SCOPED_TRACE(line);
    ChooseLanguage(line);
    const QRect box = f.cmbLan->Widget()->geometry();
    EXPECT_GE(window->width() - (box.x() + box.width()), 6) << box.x() << "+" << box.width();
    EXPECT_EQ(box.x() + box.width(), memo_right);
  }
}

// A level error keeps what came before it; the rest of the file is not read.
TEST_F(CdMenu, TreeFromOutline) {
  MakeCd({{"Maltessa/index.vdt", "1\r\n\t2\r\n\t3\r\n4\r\n\t\t5\r\n6\r\n"},
          {"Maltessa/Files.vdt",
           "[1]\r\ntext_en=One\r\n[2]\r\ntext_en=Two\r\n[3]\r\ntext_en=Three\r\n"
           "[4]\r\ntext_en=Four\r\n[6]\r\ntext_en=Six\r\n"}});
  Open();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"One", "  Two", "  Three", "Four"}));
}

TEST(CommandLine, Split) {
  struct Case {
    const char* line;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"xdg-open https://example.com/", {"xdg-open", "https://example.com/"}},
      {"  viewer   \"my file.pdf\"  -x ", {"viewer", "my file.pdf", "-x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"prog \"\"", {"prog", ""}},
      {"prog; rm -rf /", {"prog;", "rm", "-rf", "/"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.argv);
  }
}

// Started where no display can be opened (one that no X server serves, or none named), the
// program says so in one line that names the display, and ends with status 1 in place of Qt's
// abort and its advice to reinstall.
TEST(Program, WithoutADisplaySaysSoInOneLineAndEndsWithStatus1) {
  platform::os::TestTempDir tmp;
  ASSERT_EQ(chmod(tmp.path().c_str(), 0700), 0);
  fakes::ExpectNoDisplayMessage(MALTESSA_PATH, "maltessa", tmp.path());
}

}  // namespace
