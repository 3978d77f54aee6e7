#include "cdindex/main_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <any>
#include <optional>
#include <vector>

#include "cdindex/files_vdt.h"
#include "cdindex/index_vdt.h"
#include "foundation/forms/lang_apply.h"
#include "foundation/oem_options.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/text.h"

namespace Main {
std::string AppDir;
}  // namespace Main

namespace {

using platform::os::FindCaseInsensitive;
using platform::os::PathKind;

constexpr int kClientWidth = 636;
constexpr int kClientHeight = 435;
constexpr int kLanguageListWidth = 145;
// The language list ends where the description below it ends (Panel1's left edge plus Memo1's
// right edge in it), clear of the window's edge.
constexpr int kLanguageListRight = 261 + 12 + 354;

// The window's design texts are simplified Chinese, in its code page. Those that a language
// file may replace keep that code page until it does, whatever the language (a CD without its
// language files still shows them readably).
constexpr int kDesignCodePage = 936;
std::string Design(const char* utf8) { return platform::os::Utf8ToCodePage(utf8, kDesignCodePage); }
void SetDesignText(TControl* control, const char* utf8) {
  control->SetDesignCaption(Design(utf8), kDesignCodePage);
}

// What a tree node carries: the entry's ID as index.vdt writes it, so that captions can be
// looked up again after the node's text became a caption.
struct TEntryData {
  std::string Id;
  int32_t Number = 0;
};

void SetDesignFont(TControl* control, int size) {
  control->Font().SetName(Design("宋体"));
  control->Font().SetCharset(134);
  control->Font().SetSize(size);
}

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmMain");
  SetDesignText(this, "光盘索引");
  SetDesignFont(this, 12);  // 16 pixels
  SetBounds(0, 0, kClientWidth, kClientHeight);
  // A fixed frame with the system menu and a minimize button, centred on the screen.
  platform::ui::SetFixedMainFrame(this, kClientWidth, kClientHeight);
  QWidget* window = Widget();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.x() + (area.width() - kClientWidth) / 2,
                 area.y() + (area.height() - kClientHeight) / 2);
  }

  Panel2 = CreateControl<TPanel>(this, this, "Panel2", 0, 0, 636, 51);
  Panel2->SetColor(0x3E3E3E);
  Panel2->SetBevelOuter(bvNone);
  SetDesignFont(Panel2, 12);
  lblTitle = CreateControl<TLabel>(this, Panel2, "lblTitle", 9, 9, 120, 29);
  SetDesignFont(lblTitle, 22);  // 29 pixels
  lblTitle->Font().SetBold(true);
  lblTitle->Font().SetColor(0xFFFFFF);
  SetDesignText(lblTitle, "光盘索引");
  Image1 = CreateControl<TImage>(this, Panel2, "Image1", 425, 5, 186, 39);
  Image1->SetAutoSize(true);
  Image1->SetStretch(true);
  Image1->OnClick = [this] { Image1Click(); };

  TreeView1 = CreateControl<TTeTreeView>(this, this, "TreeView1", 0, 53, 260, 380);
  TreeView1->SetColor(0xFFFFFF);
  SetDesignFont(TreeView1, 16);  // 21 pixels
  TreeView1->OnChange = [this](TTreeNode*) { TreeView1Change(); };
  // Return on an entry opens it, as the button does.
  TreeView1->OnKeyDown = [this](int& key) {
    if (key != 13 || !btnRun->Enabled()) return;
    key = 0;
    btnRunClick();
  };

  Panel1 = CreateControl<TPanel>(this, this, "Panel1", 261, 80, 373, 351);
  Panel1->SetBevelOuter(bvLowered);
  Panel1->SetColor(0xFFFFFF);
  SetDesignFont(Panel1, 12);
  lblDesc = CreateControl<TLabel>(this, Panel1, "lblDesc", 12, 8, 60, 16);
  SetDesignFont(lblDesc, 12);
  SetDesignText(lblDesc, "说明：");
  Memo1 = CreateControl<TMemo>(this, Panel1, "Memo1", 12, 28, 354, 269);
  Memo1->SetReadOnly(true);
  Memo1->SetColor(clBtnFace);
  SetDesignFont(Memo1, 10);  // 14 pixels
  btnRun = CreateControl<TTeButton>(this, Panel1, "btnRun", 116, 303, 119, 45);
  SetDesignFont(btnRun, 12);
  SetDesignText(btnRun, "运行");
  btnRun->OnClick = [this] { btnRunClick(); };
  lblPath = CreateControl<TLabel>(this, Panel1, "lblPath", 252, 321, 70, 16);
  SetDesignFont(lblPath, 12);
  SetDesignText(lblPath, "文件路径：");
  lblPath->Hide();
  edFile = CreateControl<TEdit>(this, Panel1, "edFile", 316, 321, 356, 22);
  edFile->Hide();

  cmbLan = CreateControl<TComboBox>(this, this, "cmbLan", kLanguageListRight - kLanguageListWidth,
                                    54, kLanguageListWidth, 22);
  cmbLan->SetStyle(csDropDownList);
  SetDesignFont(cmbLan, 12);
  for (const char* line : {"英文", "简体中文", "繁体中文"}) cmbLan->Items().Add(Design(line));

  FormCreate();
}

TfrmMain::~TfrmMain() {
  // The handlers reach into controls that go with the form.
  cmbLan->OnChange = nullptr;
  TreeView1->OnChange = nullptr;
  TreeView1->OnKeyDown = nullptr;
  DestroyComponents();
}

void TfrmMain::FormCreate() {
  // 1. Folders.
  Main::AppDir = platform::os::ProgramFolder() + "/";
  const std::string name = platform::os::ProgramName();
  auto data = FindCaseInsensitive(Main::AppDir, name, PathKind::kFolder);
  data_dir_ = (data ? *data : Main::AppDir + name) + "/";
  StrRes::LangDir = data_dir_;

  // 2. The language last chosen, taken as it is; else the system's.
  std::string lan;
  if (auto ini = OpenSettingsIni()) lan = ini->ReadString("Maltessa", "Lan", "");
  StrRes::SetCurLang(lan.empty() ? DefaultLanguageFromCodePage() : lan);

  // 3. Logo.
  Image1->Clear();
  const std::string logo = DataFile("logofind.bmp");
  if (!logo.empty()) Image1->LoadFromFile(logo);
  if (!Image1->HasPicture()) Image1->Hide();

  // 4. A logo with a command looks clickable.
  if (!oemopt::ReadOemStringIn(data_dir_, "website", "").empty()) {
    Image1->SetCursor(TCursor::crHandPoint);
  }

  // 5.-7. The CD's languages.
  cmbLan->OnChange = nullptr;
  TFilesVdt files(DataFile("Files.vdt"));
  cmbLan->Items().Clear();
  for (const std::string& code : files.Languages()) cmbLan->Items().Add(code);
  const int line = files.LanguageLine(StrRes::CurLang, 0);
  cmbLan->SetVisible(cmbLan->Items().Count() > 1);

  // 8.-10. Texts of the window, then the line of the current language.
  StrRes::ApplyLanguage(this, "");
  if (line >= 0 && line < cmbLan->Items().Count()) cmbLan->SetItemIndex(line);
  FitLanguageList();
  cmbLan->OnChange = [this] { cmbLanChange(); };
  SetApplicationTitle();

  // 11.
  LoadEntryTree();
  TreeView1->FullExpand();
}

std::string TfrmMain::DefaultLanguageFromCodePage() {
  switch (platform::os::OemCodePage()) {
    case 936:
      return "cn";
    case 950:
      return "b5";
    default:
      return "en";
  }
}

void TfrmMain::LoadEntryTree() {
  const std::string path = DataFile("index.vdt");
  std::optional<std::string> bytes;
  if (!path.empty()) bytes = platform::os::ReadFileBytes(path, 16 * 1024 * 1024);
  if (bytes) {
    const TIndexOutline outline = ReadIndexOutline(*bytes);
    auto previous_handler = std::move(TreeView1->OnChange);
    TreeView1->OnChange = nullptr;
    TreeView1->ClearNodes();
    std::vector<TTreeNode*> open;  // the last node added at each level
    for (const TIndexEntry& e : outline.Entries) {
      open.resize(static_cast<size_t>(e.Level));
      TTreeNode* node = TreeView1->AddChild(open.empty() ? nullptr : open.back(), e.Id);
      node->Data = TEntryData{e.Id, 0};
      open.push_back(node);
    }
    TreeView1->OnChange = std::move(previous_handler);
  }

  TFilesVdt files(DataFile("Files.vdt"));
  for (int i = 0; i < TreeView1->NodeCount(); ++i) {
    TTreeNode* node = TreeView1->Nodes(i);
    auto* entry = std::any_cast<TEntryData>(&node->Data);
    if (!entry) continue;
    entry->Number = EntryNumber(entry->Id);
    node->SetText(files.Caption(entry->Id, StrRes::CurLang));
  }

  TTreeNode* first = TreeView1->Nodes(0);
  TreeView1->FullExpand();
  if (first) {
    TreeView1->SetSelected(first);
    TreeView1Change();
  } else {
    // No entry to describe.
    Memo1->Clear();
    edFile->SetText("");
    btnRun->SetEnabled(false);
  }
}

void TfrmMain::TreeView1Change() {
  TTreeNode* node = TreeView1->Selected();
  if (!node) return;
  const auto* entry = std::any_cast<TEntryData>(&node->Data);
  const int32_t number = entry ? entry->Number : 0;
  TFilesVdt files(DataFile("Files.vdt"));
  Memo1->SetText(files.Description(number, StrRes::CurLang));

  std::string file, params;
  files.EntryFile(number, StrRes::CurLang, file, params);
  // Entry files live below AppDir: ".." and absolute paths are refused by the lookup.
  auto found =
      file.empty() ? std::nullopt : FindCaseInsensitive(Main::AppDir, file, PathKind::kFile);
  if (found) {
    edFile->SetText(*found);
    FRunParams = EntryParams(params);
    UpdateRunCaption();
  } else {
    edFile->SetText("");
  }
  btnRun->SetEnabled(!edFile->Text().empty());
}

std::string TfrmMain::EntryParams(const std::string& params) {
  // A parameter that names something on the CD is found as the entry's file is (either
  // separator, any case); any other text follows AppDir as written.
  if (!params.empty()) {
    if (auto found = FindCaseInsensitive(Main::AppDir, params, PathKind::kAny)) return *found;
  }
  return Main::AppDir + params;
}

void TfrmMain::UpdateRunCaption() {
  const std::string file = edFile->Text();
  if (file.size() <= 3) return;
  std::string tail = file.substr(file.size() - 3);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool runs = tail == "EXE" || tail == "COM" || tail == "MSI";
  btnRun->SetCaption(StrRes::GetString(runs ? "IDS_RUN" : "IDS_OPEN"));
}

void TfrmMain::btnRunClick() {
  if (!edFile->Text().empty()) RunEntryFile(edFile->Text(), FRunParams);
}

void TfrmMain::RunEntryFile(const std::string& File, const std::string& Params) {
  platform::ui::BusyCursor busy;
  if (platform::os::IsNativeProgram(File)) {
    platform::os::StartProgram({File, Params});
  } else {
    // A document goes to the desktop's program for its type, with the entry's parameters
    // after it. An entry without parameters (AppDir alone) opens the document alone: the
    // CD's folder is no document to open.
    std::vector<std::string> arguments;
    if (!Params.empty() && Params != Main::AppDir) arguments.push_back(Params);
    platform::os::OpenFileWithDesktop(File, arguments);
  }
}

void TfrmMain::Image1Click() {
  const std::string website = oemopt::ReadOemStringIn(data_dir_, "website", "");
  if (website.empty()) return;
  const std::vector<std::string> argv = SplitCommandLine(website);
  if (!argv.empty()) platform::os::StartProgram(argv);
}

void TfrmMain::cmbLanChange() {
  const int index = cmbLan->ItemIndex();
  const std::string code = index == 1 ? "cn" : index == 2 ? "b5" : "en";
  if (code == StrRes::CurLang) return;

  cmbLan->OnChange = nullptr;
  StrRes::SetLanguage(code);
  StrRes::ApplyLanguage(this, "");
  cmbLan->SetItemIndex(index);
  FitLanguageList();
  UpdateRunCaption();
  SetApplicationTitle();
  LoadEntryTree();
  cmbLan->OnChange = [this] { cmbLanChange(); };

  if (auto ini = OpenSettingsIni()) {
    ini->WriteString("Maltessa", "Lan", StrRes::CurLang);
    ini->UpdateFile();
  }
}

std::unique_ptr<platform::os::IniFile> TfrmMain::OpenSettingsIni() {
  const std::string dir = TTools::GetTempDir();
  if (dir.empty()) return nullptr;
  return std::make_unique<platform::os::IniFile>(dir + "Maltessa.ini");
}

std::string TfrmMain::DataFile(const std::string& name) const {
  auto found = FindCaseInsensitive(data_dir_, name, PathKind::kFile);
  return found ? *found : std::string();
}

void TfrmMain::FitLanguageList() {
  // The box keeps its right edge and grows to the left, over the free room beside the tree,
  // when a language's names need more than its designed width.
  auto* box = static_cast<QComboBox*>(cmbLan->Widget());
  const int right = kLanguageListRight;
  const int width = std::min(std::max(kLanguageListWidth, box->sizeHint().width()),
                             right - (TreeView1->Left() + TreeView1->Width() + 4));
  cmbLan->SetBounds(right - width, cmbLan->Top(), width, cmbLan->Height());
}

void TfrmMain::SetApplicationTitle() {
  QCoreApplication::setApplicationName(platform::ui::ToQt(Caption(), CaptionCodePage()));
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool in_quotes = false;
  bool have = false;  // "" is an empty argument
  for (char c : line) {
    if (c == '"') {
      in_quotes = !in_quotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (have) args.push_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) args.push_back(current);
  return args;
}
