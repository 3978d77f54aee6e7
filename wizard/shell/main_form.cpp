#include "wizard/shell/main_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <utility>

#include "foundation/forms/lang_apply.h"
#include "foundation/oem_options.h"
#include "foundation/option_file.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/net/http_client.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/text.h"
#include "wizard/shell/global.h"
#include "wizard/shell/sel_mode.h"

namespace {

// The file named `name` in the program's folder, in any case; empty when there is none.
std::string ProgramFolderFile(const std::string& name) {
  auto found = platform::os::FindCaseInsensitive(platform::os::ProgramFolder(), name,
                                                 platform::os::PathKind::kFile);
  return found ? *found : std::string();
}

// Whether the language file of `code` exists in the language folder.
bool LanguageExists(const std::string& code) {
  StrRes::SetCurLang(code);
  return platform::os::FileExists(StrRes::LanguageFileName());
}

// Gives `control` the application's window and field colours as its own, so that it and its
// children do not take on the colour of the window around them.
void KeepOwnColors(TControl* control) {
  QPalette palette = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
    palette.setColor(role, palette.color(role));
  }
  control->Widget()->setPalette(palette);
  control->Widget()->setAutoFillBackground(true);
}

// The footer's links: where the design puts them, and the room kept between two of them.
constexpr int kFooterLinkLefts[] = {300, 390, 490, 580};
constexpr int kFooterLinkGap = 16;

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner, TCameraSessionSettings session) : TForm(AOwner) {
  SetName("frmMain");
  SetCaption("Quorvin");
  Global::SetWindowClass(this, Global::kMainWindowClass);
  SetBounds(0, 0, 652, 493);
  platform::ui::SetFixedMainFrame(this, 652, 493);
  SetPosition(poScreenCenter);

  Panel2 = CreateControl<TPanel>(this, this, "Panel2", 0, 0, 652, 56);
  Panel2->SetColor(0x00804000);
  lblCaption = CreateControl<TTeLabel>(this, Panel2, "lblCaption", 16, 14, 500, 30);
  lblCaption->Font().SetColor(0x00FFFFFF);
  lblCaption->Font().SetBold(true);
  lblCaption->Font().SetSize(16);  // 21 pixels
  Image1 = CreateControl<TImage>(this, Panel2, "Image1", 524, 4, 120, 48);
  Image1->SetStretch(true);
  Bevel2 = CreateControl<TPanel>(this, this, "Bevel2", 0, 56, 652, 2);
  plContent = CreateControl<TPanel>(this, this, "plContent", 0, 58, 652, 395);
  Panel4 = CreateControl<TPanel>(this, this, "Panel4", 0, 453, 652, 22);
  struct Link {
    TTeLabel** field;
    const char* name;
    const char* caption;
    int left;
  };
  const Link links[] = {{&lblInsInfo, "lblInsInfo", "Online CD", kFooterLinkLefts[0]},
                        {&lblAdv, "lblAdv", "Advance", kFooterLinkLefts[1]},
                        {&lblAbout, "lblAbout", "About...", kFooterLinkLefts[2]},
                        {&lblClose, "lblClose", "Exit", kFooterLinkLefts[3]}};
  for (const Link& link : links) {
    TTeLabel* label = CreateControl<TTeLabel>(this, Panel4, link.name, link.left, 3, 86, 16);
    label->SetCaption(link.caption);
    label->MakeLink();
    label->OnMouseEnter = [this, label] { lblInsInfoMouseEnter(label); };
    label->OnMouseLeave = [this, label] { lblInsInfoMouseLeave(label); };
    label->OnResize = [this] { LayOutFooterLinks(); };
    *link.field = label;
  }
  lblAdv->SetTag(1);
  lblInsInfo->OnClick = [this] { lblInsInfoClick(); };
  lblAdv->OnClick = [this] { lblAdvClick(); };
  lblAbout->OnClick = [this] { lblAboutClick(); };
  lblClose->OnClick = [this] { lblCloseClick(); };
  Panel3 = CreateControl<TPanel>(this, this, "Panel3", 0, 475, 652, 18);
  Label1 = CreateControl<TLabel>(this, this, "Label1", 0, 0, 40, 13);
  Label1->Hide();
  Timer1 = Create<TTimer>(this);
  Timer1->SetName("Timer1");
  Timer1->SetEnabled(false);

  OnClose = [this] { FormClose(); };
  session_ = std::make_unique<TCameraSession>(std::move(session));
  host_ = std::make_unique<PageHost>(this, plContent, lblCaption, session_.get());
  RegisterSelModePage();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  // No camera reaches a page that is going away; the pages go before the host that points at
  // them, and the session after both.
  session_->Close();
  DestroyComponents();
}

void TfrmMain::FormCreate() {
  // 1. The logo beside the program; none hides the picture.
  Image1->Clear();
  if (const std::string logo = ProgramFolderFile("logofind.bmp"); !logo.empty()) {
    Image1->LoadFromFile(logo);
  }
  if (!Image1->HasPicture()) Image1->Hide();

  // 2-3. The distributor's values, read before the language is chosen.
  Panel3->SetCaption(oemopt::ReadOemString("website", ""));
  if (Panel3->Caption().empty()) {
    // The footer and the content panel take the line's room, as aligned panels do.
    Panel3->Hide();
    Panel4->SetTop(Panel3->Top() + Panel3->Height() - Panel4->Height());
    plContent->SetHeight(Panel4->Top() - plContent->Top());
  }
  OemOnlineCD = oemopt::ReadOemString("OnlineCD", "");
  OemAbout = oemopt::ReadOemString("guanyu", "");
  OemVideoId = oemopt::ReadOemInt("MVideoId", 0);
  oemopt::ReadOemString("jishu", "");  // read as the others are; nothing shows them
  oemopt::ReadOemInt("MPhoneId", 0);

  // 4. The language files.
  str_res_ = std::make_unique<TfrmStrRes>(this);

  // 5. The language: the stored choice, else the system's, else English. A stored code whose
  // file is missing counts as no choice, or every text would be empty and the welcome page
  // would offer no language to go back to.
  std::string lan = TOptionFile("option.ini").ReadString("Global", "lan", "");
  if (lan.empty() || !LanguageExists(lan)) {
    if (!LanguageExists(Global::DefaultLanguage())) StrRes::SetCurLang("en");
  }

  // Qt's own texts (message-box buttons, file dialogs) in the same language.
  platform::ui::UseQtTranslations(StrRes::CurLang);

  // 6-7. One copy only.
  const std::string Title = StrRes::ReadLangString("Form_frmMain", "Caption");
  if (!Global::CheckSingleInstance(Title)) {
    show_main_form_ = false;
    return;
  }

  // 8. The window's texts.
  StrRes::ApplyLanguage(this);

  // 9. A skin beside the program: a style sheet for the window and its pages.
  if (const std::string skin = ProgramFolderFile(platform::os::ProgramName() + ".mskn");
      !skin.empty()) {
    if (auto sheet = platform::os::ReadFileBytes(skin, 1024 * 1024)) {
      Widget()->setStyleSheet(QString::fromUtf8(sheet->data(), static_cast<int>(sheet->size())));
    }
  }

  // 10-11.
  FillLanguageFiles();
  QCoreApplication::setApplicationName(platform::ui::ToQt(Caption()));
  platform::ui::SetApplicationTitle(Caption());

  // 12.
  Global::Authenticated = false;
  Global::CameraNo = 1;

  // 13-14. Discovery starts (the PC's adapters, the listeners, the outside library); the
  // advanced page first (it shows the session's list), then the welcome page, or the advanced
  // page again when the user asked to start there.
  session_->Start();
  host_->ShowPage("TfrmAdv_Main");
  auto* welcome = dynamic_cast<TfrmSel_Mode*>(host_->ShowPage("TfrmSel_Mode"));
  if (welcome && welcome->chkAdvMode->Checked()) host_->ShowPage("TfrmAdv_Main");

  // 15. Black shows only between the panels: they and the pages keep their own colours.
  SetColor(0x00000000);
  for (TControl* panel : {Bevel2, plContent, Panel4, Panel3}) KeepOwnColors(panel);
}

void TfrmMain::LayOutFooterLinks() {
  TTeLabel* const links[] = {lblInsInfo, lblAdv, lblAbout, lblClose};
  if (std::any_of(std::begin(links), std::end(links), [](TTeLabel* l) { return !l; })) return;
  int lefts[4];
  int right = 0;
  for (int i = 0; i < 4; ++i) {
    lefts[i] = i == 0 ? kFooterLinkLefts[0] : std::max(kFooterLinkLefts[i], right + kFooterLinkGap);
    right = lefts[i] + links[i]->Width();
  }
  const int overflow = right - (Panel4->Width() - kFooterLinkGap);
  for (int i = 0; i < 4; ++i) {
    const int left = overflow > 0 ? lefts[i] - overflow : lefts[i];
    if (links[i]->Left() != left) links[i]->SetLeft(left);
  }
}

void TfrmMain::FillLanguageFiles() {
  LanguageFiles.clear();
  std::string dir = StrRes::LanguageFileName();
  dir.erase(dir.find_last_of('/') + 1);
  TTaggedStrings found;
  TTools::FindFiles(found, dir.empty() ? "./" : dir, "*.l*", false, nullptr, true);
  const std::string key = "Name_" + StrRes::CurLang;
  for (const TStringItem& item : found) {
    platform::os::IniFile ini(item.Text);
    if (!ini.ReadString("Global", key, "").empty()) LanguageFiles.push_back(item.Text);
  }
}

void TfrmMain::FormClose() {
  if (TfrmPageBase* adv = host_->Page("TfrmAdv_Main")) adv->Close();
  session_->Close();
  for (const std::string& name : KnownPageClasses()) {
    TfrmPageBase* page = host_->Page(name);
    if (page && name != "TfrmAdv_Main") page->Close();
  }
  if (Global::TerminateApplication) Global::TerminateApplication();
}

void TfrmMain::FormDestroy() {
  str_res_.reset();
  LanguageFiles.clear();
}

void TfrmMain::ApplyMainTexts() {
  StrRes::ApplyLanguage(this);
  platform::ui::UseQtTranslations(StrRes::CurLang);
  QCoreApplication::setApplicationName(platform::ui::ToQt(Caption()));
  platform::ui::SetApplicationTitle(Caption());
}

void TfrmMain::RefreshLanguage() {
  ApplyMainTexts();
  for (int i = 0; i < plContent->ControlCount(); ++i) {
    if (auto* page = dynamic_cast<TForm*>(plContent->Controls(i))) StrRes::ApplyLanguage(page);
  }
  // Step 1 is made by the program body and enters the panel only when first shown.
  TfrmPageBase* step1 = host_->Page("TfrmLinkSource");
  if (step1 && step1->Parent() != plContent) StrRes::ApplyLanguage(step1);
  if (TControl* shown = host_->GetVisiblePage()) lblCaption->SetCaption(shown->Caption());
}

void TfrmMain::lblInsInfoClick() {
  if (OemOnlineCD.empty()) return;
  platform::os::OpenWithDesktop(Global::OnlineCdAddress(OemOnlineCD, StrRes::CurLang));
}

void TfrmMain::lblAboutClick() {
  if (!OemAbout.empty()) platform::os::OpenWithDesktop(OemAbout);
}

void TfrmMain::lblAdvClick() { host_->lblAdvClick(lblAdv); }

void TfrmMain::lblCloseClick() { host_->lblCloseClick(); }

void TfrmMain::lblInsInfoMouseEnter(TControl* label) { label->SetCursor(TCursor::crHandPoint); }

void TfrmMain::lblInsInfoMouseLeave(TControl* label) { label->SetCursor(TCursor::crDefault); }

bool TfrmMain::UrlAnswers200(const std::string& URL) const {
  platform::net::HttpRequest request;
  request.url = URL;
  request.connect_timeout_ms = UrlConnectTimeoutMs;
  request.total_timeout_ms = UrlConnectTimeoutMs + UrlHeaderTimeoutMs;
  request.follow_redirects = false;
  request.headers_only = true;
  const platform::net::HttpResponse reply = platform::net::HttpClient::Get(request);
  return reply.transferred && reply.status == 200;
}
