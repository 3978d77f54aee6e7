/*
 * Uploads a chosen firmware or web-page file to a camera, taking one of four routes picked by
 * FKind when Upgrade is pressed. BitBtn2Click marks the dialog busy and dispatches to PostToCgi,
 * PostToCgiBin, SendPackage or UpgradeTarn. A scope guard clears busy however the route ends. Each
 * route takes the path from Edit1, checks the file, runs the upload on the main thread and reports
 * through Finish, which sets the OK result only on success. A close asked for while busy is
 * refused and recorded, and SetBusy(false) carries it out after the upload.
 */
#include "wizard/pages/upgrade_soft.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/net/http_client.h"
#include "platform/os/ascii.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/firmware_post.h"
#include "wizard/camera/socket_thread.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pictures/pictures.h"

namespace {

// User-Agent of the kind 2 and kind 8 HTTP uploads; the kind-2 test expects this exact header
// text.
constexpr char kIndyAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// Strips surrounding blanks from paths and credentials, so " admin " becomes "admin" before it
// reaches a URL or a login.
std::string Trimmed(const std::string& text) { return std::string(platform::os::TrimBlanks(text)); }

}  // namespace

// The controls are built in code with fixed bounds, and RadioButton2 starts checked, so web pages
// are the default choice. FormCreate runs last, so the language strings replace the English
// captions set here.
TfrmUpgradeSoft::TfrmUpgradeSoft(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmUpgradeSoft");
  SetCaption("Select Firmware");
  SetBounds(0, 0, 440, 194);
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);

  Label1 = CreateControl<TLabel>(this, this, "Label1", 12, 18, 84, 16);
  Label1->SetCaption("Source File:");
  Edit1 = CreateControl<TEdit>(this, this, "Edit1", 98, 14, 288, 22);
  BitBtn1 = CreateControl<TBitBtn>(this, this, "BitBtn1", 392, 13, 32, 24);
  // The browse button shows a picture only.
  Pictures::LoadGlyph(BitBtn1, "glyph_folder");
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  RadioButton1 = CreateControl<TRadioButton>(this, this, "RadioButton1", 98, 46, 326, 20);
  RadioButton1->SetCaption("System Firmware");
  RadioButton2 = CreateControl<TRadioButton>(this, this, "RadioButton2", 98, 70, 326, 20);
  RadioButton2->SetCaption("Embeded Web UI Firmware");
  RadioButton2->SetChecked(true);
  lblUpgrading = CreateControl<TLabel>(this, this, "lblUpgrading", 12, 100, 412, 34);
  lblUpgrading->SetWordWrap(true);
  lblUpgrading->Hide();
  BitBtn2 = CreateControl<TBitBtn>(this, this, "BitBtn2", 216, 144, 100, 28);
  BitBtn2->SetCaption("&Upgrade");
  Pictures::LoadGlyph(BitBtn2, "glyph_upgrade");
  BitBtn2->SetDefault(true);
  BitBtn2->OnClick = [this] { BitBtn2Click(); };
  BitBtn3 = CreateControl<TBitBtn>(this, this, "BitBtn3", 324, 144, 100, 28);
  BitBtn3->SetCaption("&Exit");
  Pictures::LoadGlyph(BitBtn3, "glyph_exit");
  BitBtn3->SetCancel(true);
  BitBtn3->OnClick = [this] { BitBtn3Click(); };
  OpenDialog1 = Create<TOpenDialog>(this);
  OpenDialog1->SetName("OpenDialog1");
  OpenDialog1->Filter = "Upgrade package(*.bin)|*.bin";

  // Outside an upload this leaves CanClose untouched. During one it refuses and sets
  // close_wanted_, and SetBusy(false) performs the close once the upload has ended.
  OnCloseQuery = [this](bool& CanClose) {
    if (!busy_) return;
    close_wanted_ = true;
    CanClose = false;
  };
  FormCreate();
}

void TfrmUpgradeSoft::FormCreate() { StrRes::ApplyLanguage(this); }

std::string TfrmUpgradeSoft::BaseUrl() const {
  std::string url = "http://" + FIP;
  if (FPort != 80) url += ":" + std::to_string(FPort);
  return url;
}

void TfrmUpgradeSoft::BitBtn1Click() {
  if (FKind == 5) {
    // Every "bin" becomes "pk2", so browsing twice keeps the package filter.
    std::string& filter = OpenDialog1->Filter;
    // The next search starts at at + 3, past the text just written. The default filter "Upgrade
    // package(*.bin)|*.bin" has two matches, and both are replaced.
    for (size_t at = filter.find("bin"); at != std::string::npos; at = filter.find("bin", at + 3)) {
      filter.replace(at, 3, "pk2");
    }
  }
  // A cancelled browse leaves Edit1 as it was.
  if (OpenDialog1->Execute()) Edit1->SetText(OpenDialog1->FileName);
}

void TfrmUpgradeSoft::BitBtn2Click() {
  // A click that arrives while an upload is still running does nothing.
  if (busy_) return;
  SetBusy(true);
  // Buttons come back however the upload ends, a raised error included.
  struct Idle {
    TfrmUpgradeSoft* form;
    ~Idle() { form->SetBusy(false); }
  } idle{this};
  // Kinds 2, 8 and 5 have their own routes; every other value, including the default 0, goes to
  // the driver in TarnDevice.
  switch (FKind) {
    case 2:
      PostToCgi();
      break;
    case 8:
      PostToCgiBin();
      break;
    case 5:
      SendPackage();
      break;
    default:
      UpgradeTarn();
      break;
  }
}

void TfrmUpgradeSoft::BitBtn3Click() { Close(); }

// Browse, Upgrade and Exit are switched together. When busy clears, a deferred close runs only if
// no modal result is set yet, so an mrOk set by Finish stands as it is.
void TfrmUpgradeSoft::SetBusy(bool busy) {
  busy_ = busy;
  for (TControl* control : {static_cast<TControl*>(BitBtn1), static_cast<TControl*>(BitBtn2),
                            static_cast<TControl*>(BitBtn3)}) {
    control->SetEnabled(!busy);
  }
  if (!busy && close_wanted_) {
    close_wanted_ = false;
    if (ModalResult() == mrNone) Close();
  }
}

// head is sized to four bytes first so read can fill it in place. A path that cannot be opened, or
// a file shorter than four bytes, gives IDS_ERRFILE and false.
bool TfrmUpgradeSoft::ReadHead(std::string& file, std::string& head) {
  file = Trimmed(Edit1->Text());
  head.assign(4, '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in || !in.read(head.data(), 4)) {
    StrRes::MsgBox("IDS_ERRFILE", "IDS_ERROR", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return false;
  }
  return true;
}

// Success sets mrOk, which ends the modal loop. Failure leaves the result unchanged so the dialog
// stays open, and a non-empty detail is added on its own line under IDS_UPGRADEFAIL.
void TfrmUpgradeSoft::Finish(bool ok, const std::string& detail) {
  if (ok) {
    StrRes::MsgBox("IDS_UPGRADESUCC", "IDS_INFORMATION",
                   platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
    SetModalResult(mrOk);
    return;
  }
  std::string text = StrRes::GetString("IDS_UPGRADEFAIL");
  if (!detail.empty()) text += "\n" + detail;
  platform::ui::MessageBox(text, StrRes::GetString("IDS_ERROR"),
                           platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}

void TfrmUpgradeSoft::PostToCgi() {
  // Read once so the URL path and the signature check below agree on the same choice.
  const bool firmware = RadioButton1->Checked();
  // The login travels in the query: encoded, so a "&" or "#" in it cannot change the request.
  const std::string url = BaseUrl() + (firmware ? "/upgrade_firmware.cgi" : "/upgrade_htmls.cgi") +
                          "?user=" + platform::net::PercentEncode(Trimmed(FUser)) +
                          "&pwd=" + platform::net::PercentEncode(Trimmed(FPassword)) +
                          "&next_url=reboot.htm";
  std::string file;
  std::string head;
  if (!ReadHead(file, head)) return;
  // The first four bytes must match the chosen type: "BNEG" for firmware, the fixed four-byte
  // signature for web pages. A swapped or unknown file is refused before any request is made.
  if (head != (firmware ? std::string("BNEG") : std::string("\xBD\x9A\x0C\x44", 4))) {
    StrRes::MsgBox("IDS_ERRFILE", "IDS_ERROR", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  FirmwarePost post;
  post.url = url;
  post.file = file;
  post.content_type = "application/octet-stream";
  post.headers = {{"Accept", "text/html, */*"}};
  post.user_agent = kIndyAgent;
  post.connect_ms = HttpConnectMs;
  post.total_ms = HttpTotalMs;
  bool sent = false;
  {
    platform::ui::BusyCursor busy;
    sent = PostFirmwareFile(post);
  }
  Finish(sent);
}

// Unlike kind 2, the head is read but not compared, so any file of four bytes or more is sent. The
// login goes as the post's user and password fields, not in the query.
void TfrmUpgradeSoft::PostToCgiBin() {
  const std::string url =
      BaseUrl() + (RadioButton1->Checked() ? "/cgi-bin/upgrade_firmware.cgi?next_url=reboot.htm"
                                           : "/cgi-bin/upgrade_htmls.cgi?next_url=reboot.htm");
  std::string file;
  std::string head;
  if (!ReadHead(file, head)) return;
  FirmwarePost post;
  post.url = url;
  post.file = file;
  // Fills the upload's content type and headers for this route; the kind-8 test expects a zip
  // content type and gzip,deflate in Accept-Encoding.
  SetZipUpload(post);
  post.user_agent = kIndyAgent;
  post.user = Trimmed(FUser);
  post.password = Trimmed(FPassword);
  post.connect_ms = HttpConnectMs;
  post.total_ms = HttpTotalMs;
  bool sent = false;
  {
    platform::ui::BusyCursor busy;
    sent = PostFirmwareFile(post);
  }
  Finish(sent);
}

// Only checks that a regular file exists here. The package contents are judged by UpgradeOverCtp,
// whose failure text comes back in fail and is shown under IDS_UPGRADEFAIL.
void TfrmUpgradeSoft::SendPackage() {
  const std::string file = Trimmed(Edit1->Text());
  std::error_code error;
  // The error_code overload reports an empty or unreadable path as false instead of throwing.
  if (!std::filesystem::is_regular_file(file, error)) {
    // Said like the other kinds' missing file, so the click never goes unanswered.
    StrRes::MsgBox("IDS_ERRFILE", "IDS_ERROR", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  std::string fail;
  bool ok = false;
  {
    // A minute or more on the main thread. Every window is veiled at once and keeps painting
    // through the upload's waits, the dialog says above its veil what runs, and what the user
    // does meanwhile is dropped.
    platform::ui::BusyWait wait(std::chrono::milliseconds(0));
    // Ties Clock to the wait so the upload's sleeps pass through it; ProcessMessages then lets the
    // veil paint before the label appears.
    platform::ui::BusyWaitClock clock(wait, *Clock);
    wait.ProcessMessages();
    lblUpgrading->SetCaption(StrRes::GetString("IDS_UPGRADING"));
    lblUpgrading->Show();
    lblUpgrading->BringToFront();
    // Painted now, because the upload is about to hold the main thread.
    lblUpgrading->Repaint();
    // Hides the label when the block exits, whether UpgradeOverCtp returns or throws. said is
    // destroyed before clock and wait, so the text goes before the veil does.
    struct Said {
      TLabel* label;
      ~Said() { label->Hide(); }
    } said{lblUpgrading};
    ok = UpgradeOverCtp(file, FIP, FPort, FUser, FPassword, fail, clock);
  }
  // Called outside the block, after the label is hidden and the wait has ended.
  Finish(ok, fail);
}

// With no TarnDevice the result stays kFailed, so the plain failure box is shown. Only
// kLoginRefused adds a detail line; other failures add none.
void TfrmUpgradeSoft::UpgradeTarn() {
  std::string file;
  std::string head;
  if (!ReadHead(file, head)) return;
  TUpgradeResult result = TUpgradeResult::kFailed;
  if (TarnDevice) {
    platform::ui::BusyCursor busy;
    result = RadioButton1->Checked()
                 ? TarnDevice->UpgradeFirmware(BaseUrl(), FUser, FPassword, file)
                 : TarnDevice->UpgradeWeb(BaseUrl(), FUser, FPassword, file);
  }
  // A refused login is said as the package upload says it.
  Finish(result == TUpgradeResult::kDone,
         result == TUpgradeResult::kLoginRefused ? StrRes::GetString("IDS_ERRACCESS") : "");
}
