/*
 * Implements step 6 of the easy mode, which checks the chosen camera's DDNS registration, and the
 * dialog that writes new DDNS values to the camera. TfrmEsy_ChkDDNS fills its ID and server boxes
 * from ChosenCamera and starts a TCheckDDNSThread through checks_ on each showing or Redetect.
 * That thread's lines reach memResult through DdnsCheckReport, and its end reaches DdnsCheckEnded.
 * Modify opens a pre-filled TfrmEsy_SetDDNS, whose OK writes by camera kind through set_ddns.cgi,
 * the series driver or the session's ApplySettings. Once that write succeeds, the page runs the
 * restart countdown and acts on its result.
 */
#include "wizard/pages/esy_chk_ddns.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "foundation/forms/lang_apply.h"
#include "foundation/tools.h"
#include "platform/os/ascii.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pages/countdown.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

namespace {

// Length of the restart countdown that spbChangeDDNSClick runs after a successful write.
constexpr int32_t kRestartSeconds = 40;
constexpr const char* kServicePort = "808";

// Strips blanks from both ends of the text and returns it as a new string, so " new id " becomes
// "new id" before it is URL-encoded as new%20id.
std::string Trimmed(const std::string& text) { return std::string(platform::os::TrimBlanks(text)); }

void WrongLogin() {
  platform::ui::MessageBox(
      LangText("IDS_ERRAUTH", "Account and password of the camera are not correct!"),
      LangText("IDS_ERROR", "Error"), platform::ui::MB_ICONERROR);
}

}  // namespace

// ----- TfrmEsy_SetDDNS -----

TfrmEsy_SetDDNS::TfrmEsy_SetDDNS(TComponent* AOwner, TCameraSession* session)
    : TForm(AOwner), session_(session) {
  SetName("frmEsy_SetDDNS");
  SetCaption("DDNS Settings");
  SetBounds(0, 0, 420, 250);
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  // Lays out one label and edit pair. The label sits 3 pixels below the edit's top so their text
  // lines up, and the rows start at 20, 52 and 84, 32 pixels apart.
  auto row = [this](const char* label_name, const char* caption, const char* edit_name, int top,
                    TTeLabel*& label, TEdit*& edit) {
    label = CreateControl<TTeLabel>(this, this, label_name, 20, top + 3, 100, 18);
    label->SetCaption(caption);
    edit = CreateControl<TEdit>(this, this, edit_name, 124, top, 150, 22);
  };
  row("lblID", "SN:", "edID", 20, lblID, edID);
  row("lblPwd", "Password:", "edPwd", 52, lblPwd, edPwd);
  edPwd->SetPasswordChar('*');
  row("lblServer", "DDNS Server:", "edServer", 84, lblServer, edServer);
  imgLabel = CreateControl<TImage>(this, this, "imgLabel", 290, 20, 110, 86);
  Pictures::Load(imgLabel, "ddns_label");
  lblLabel = CreateControl<TTeLabel>(this, this, "lblLabel", 20, 124, 380, 36);
  lblLabel->SetWordWrap(true);
  lblLabel->SetCaption("Found the label on the camera shell");
  btnOK = CreateControl<TTeButton>(this, this, "btnOK", 220, 190, 80, 26);
  btnOK->SetCaption("&OK");
  btnOK->SetDefault(true);
  btnOK->OnClick = [this] { btnOKClick(); };
  btnCancel = CreateControl<TTeButton>(this, this, "btnCancel", 310, 190, 80, 26);
  btnCancel->SetCaption("&Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = [this] { btnCancelClick(); };
  // Runs last, once every control and its caption exist.
  StrRes::ApplyLanguage(this);
}

void TfrmEsy_SetDDNS::SetCamera(const std::string& BaseUrl, const std::string& Mac, int32_t Kind,
                                const std::string& Ip, uint32_t HttpPort) {
  base_url_ = BaseUrl;
  mac_ = Mac;
  kind_ = Kind;
  ip_ = Ip;
  http_port_ = HttpPort;
}

void TfrmEsy_SetDDNS::btnCancelClick() { SetModalResult(mrCancel); }

// Kinds with no writer leave the modal result unchanged, so the dialog stays open and shows no
// message.
void TfrmEsy_SetDDNS::btnOKClick() {
  bool ok = false;
  switch (kind_) {
    case DevKind::kMoi:
      ok = SetDDNSRequest();
      break;
    case DevKind::kDh:
      ok = WriteTarn();
      break;
    case DevKind::kUisp:
      ok = WriteUisp();
      break;
    default:
      break;  // no way to write: the dialog stays
  }
  if (ok) SetModalResult(mrOk);
}

bool TfrmEsy_SetDDNS::SetDDNSRequest() {
  // Every value the user or login supplies is URL-encoded, so a camera password "p&w" is sent as
  // p%26w and cannot break the query.
  const auto q = [](const std::string& value) { return TTools::UrlEncode(value); };
  const std::string url =
      base_url_ + "/" + "set_ddns.cgi?cam_user=" + q(Global::CamUser) +
      "&cam_pwd=" + q(Global::CamPassword) + "&service=7&user=" + q(Trimmed(edID->Text())) +
      "&pwd=" + q(Trimmed(edPwd->Text())) + "&host=&proxy_svr=" + q(Trimmed(edServer->Text())) +
      "&proxy_port=808&restart_dyndns=1";
  std::string reply;
  int status = 0;
  bool answered;
  {
    platform::ui::BusyCursor busy;
    // The busy cursor lasts only for the blocking request; status receives the HTTP code when the
    // camera answered.
    answered = TTools::HttpGet(url, reply, TimeoutMs, "", "", &status);
  }
  if (!answered) {
    ShowCantConnect();
    return false;
  }
  // The login check comes before the status check, so a 401 page whose body contains this text
  // gets the wrong-login message rather than the connection message.
  if (reply.find("Una") != std::string::npos) {
    WrongLogin();
    return false;
  }
  // An error page is no write: the camera would not restart, and the wait would be for nothing.
  if (status >= 400) {
    ShowCantConnect();
    return false;
  }
  return true;
}

bool TfrmEsy_SetDDNS::WriteTarn() {
  if (!TarnDevice) return false;
  // Reads the camera's current DDNS record first, so fields other than the four below keep their
  // values when it is stored back.
  TDdnsParams params = TarnDevice->GetDDNS(Global::CamUser, Global::CamPassword, true);
  params.server = edServer->Text();
  params.port = kServicePort;
  params.user = Trimmed(edID->Text());
  params.password = Trimmed(edPwd->Text());
  TarnDevice->StoreDDNS(params);
  // SetDDNS returns 0 for success, 1 for a refused login and 2 for no connection. Any other code
  // fails with no message.
  switch (TarnDevice->SetDDNS(Global::CamUser, Global::CamPassword)) {
    case 0:
      return true;
    case 1:
      WrongLogin();
      return false;
    case 2:
      ShowCantConnect();
      return false;
    default:
      return false;
  }
}

bool TfrmEsy_SetDDNS::WriteUisp() {
  if (!session_) return false;
  const TDevInfo* row = session_->Devices().FindDeviceByMac(mac_);
  if (!row) return false;
  // The row is copied before any edits, so ApplySettings receives both the values before and the
  // values after the change.
  const TDevInfo current = *row;
  TDevInfo changed = current;
  changed.DdnsServer = Trimmed(edServer->Text());
  changed.DdnsId = Trimmed(edID->Text());
  changed.DdnsPwd = Trimmed(edPwd->Text());
  return session_->ApplySettings(current, changed);
}

// ----- TfrmEsy_ChkDDNS -----

TfrmEsy_ChkDDNS::TfrmEsy_ChkDDNS(TComponent* AOwner, TCameraSession* session)
    : TfrmPageBase(AOwner, session) {
  SetName("frmEsy_ChkDDNS");
  SetCaption("Step 6: Check DDNS");
  SetBounds(0, 0, 652, 395);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 40, 23, 60, 18);
  Label1->SetCaption("SN:");
  edDDNSID = CreateControl<TEdit>(this, this, "edDDNSID", 124, 20, 150, 22);
  edDDNSID->SetReadOnly(true);
  Label2 = CreateControl<TTeLabel>(this, this, "Label2", 286, 23, 60, 18);
  Label2->SetCaption("Server:");
  edDDNSServer = CreateControl<TEdit>(this, this, "edDDNSServer", 350, 20, 170, 22);
  edDDNSServer->SetReadOnly(true);
  spbChangeDDNS = CreateControl<TTeSpeedButton>(this, this, "spbChangeDDNS", 530, 19, 80, 24);
  spbChangeDDNS->SetCaption("&Modify");
  spbChangeDDNS->OnClick = [this] { spbChangeDDNSClick(); };
  memResult = CreateControl<TMemo>(this, this, "memResult", 40, 56, 570, 230);
  memResult->SetReadOnly(true);
  memResult->SetTabStop(false);
  lblOK = CreateControl<TTeLabel>(this, this, "lblOK", 40, 296, 440, 48);
  lblOK->SetWordWrap(true);
  spbCheck = CreateControl<TTeSpeedButton>(this, this, "spbCheck", 490, 294, 120, 26);
  spbCheck->SetCaption("&Redetect");
  spbCheck->OnClick = [this] { spbCheckClick(); };
  Image1 = CreateControl<TImage>(this, this, "Image1", 12, 296, 24, 24);
  Pictures::Load(Image1, "busy");
  // The busy sign watches checks_ and shows Image1 while a check runs.
  busy_ = std::make_unique<TCheckBusySign>(this, checks_, Image1);
  Buttons = MakeStepButtons(this);
  // The camera's DDNS values change through Modify (none where it is hidden), not by going on.
  for (TEdit* edit : {edDDNSID, edDDNSServer}) edit->SetReturnPresses(spbChangeDDNS);
  OnShow = [this] { FormShow(); };
  StrRes::ApplyLanguage(this);
}

void TfrmEsy_ChkDDNS::FormShow() {
  lblOK->SetCaption(LangText("IDS_CHECKING", "Checking..."));
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  const int32_t kind = camera->Kind;
  // Modify is hidden for these three kinds, so Return in the boxes does nothing there.
  spbChangeDDNS->SetVisible(kind != DevKind::kCtp && kind != DevKind::kBin && kind != DevKind::kDh);
  edDDNSID->SetText(camera->DdnsId);
  edDDNSServer->SetText(camera->DdnsServer);
  StartCheck();
}

void TfrmEsy_ChkDDNS::spbCheckClick() {
  if (!ChosenCamera(Session())) return;
  lblOK->SetCaption(LangText("IDS_CHECKING", "Checking..."));
  StartCheck();
}

void TfrmEsy_ChkDDNS::StartCheck() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  // Detaches the running check first, so its later lines and its end no longer touch memResult or
  // lblOK. The box is then emptied for the new check.
  checks_.Detach();
  memResult->Clear();
  checks_.Start(
      std::make_unique<TCheckDDNSThread>(checks_.MainThread(), *camera, Global::LanUrl(*camera),
                                         Global::CamUser, Global::CamPassword),
      [this](TDdnsReportThread& thread) { DdnsCheckReport(thread); },
      [this](TDdnsReportThread& thread) { DdnsCheckEnded(thread); });
  busy_->Started();
}

void TfrmEsy_ChkDDNS::DdnsCheckEnded(TDdnsReportThread& Thread) {
  // A check that ended without success must not leave the hint saying it is still checking.
  if (Thread.Status() == 2) return;
  lblOK->SetCaption(LangText("IDS_CHECKDDNS_FAILED",
                             "The check did not succeed; the lines above say why. Click "
                             "\"Redetect\" to check again."));
}

void TfrmEsy_ChkDDNS::DdnsCheckReport(TDdnsReportThread& Thread) {
  // ShowReportLine appends or replaces the line and returns true only on the success report.
  if (ShowReportLine(*memResult, Thread)) {
    lblOK->SetCaption(
        LangText("IDS_CONTINUESET",
                 "The current step has been successful! Click \"Next\" button to continue!"));
  }
}

void TfrmEsy_ChkDDNS::spbChangeDDNSClick() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  // The dialog starts with the page's boxes and the camera's stored DDNS password, so OK without
  // edits rewrites the current values.
  auto dialog = std::make_unique<TfrmEsy_SetDDNS>(this, Session());
  dialog->SetCamera(Global::LanUrl(*camera), camera->Mac, camera->Kind, camera->IP,
                    camera->HttpPort);
  dialog->edID->SetText(edDDNSID->Text());
  dialog->edPwd->SetText(camera->DdnsPwd);
  dialog->edServer->SetText(edDDNSServer->Text());
  if (dialog->ShowModal() != mrOk) return;
  // The dialog is destroyed before the countdown, which can last kRestartSeconds.
  dialog.reset();
  // The countdown returns 0 when the camera is found again, 1 when it is cancelled and 2 when it
  // times out. Any other value leaves the page as it is.
  const int32_t r =
      RunCountdown(Session(), kRestartSeconds, Global::SelectedMac, Global::SelectedIp, "");
  if (r == 0) {
    Buttons.btnNext->SetFocus();  // written: Return goes on rather than writing again
    // Starts a fresh check; StartCheck reads ChosenCamera itself, so the check uses the camera's
    // new values even before the boxes below are refreshed.
    spbCheckClick();
    // The boxes are reloaded from the camera as found after the restart, not from what was typed
    // in the dialog.
    if (const std::optional<TDevInfo> now = ChosenCamera(Session())) {
      edDDNSID->SetText(now->DdnsId);
      edDDNSServer->SetText(now->DdnsServer);
    }
  } else if (r == 1) {
    // Cancelled countdown: goes back to camera selection without asking.
    ShowPage("TfrmEsy_DevList");
  } else if (r == 2) {
    using namespace platform::ui;
    const int answer = MessageBox(
        LangText("IDS_NOFOUNDAFTERSET",
                 "After the Parameters was modified, then the camera has not been found again. "
                 "Whether to return to the \"Select Camera\" interface?"),
        LangText("IDS_WARNING", "Warning"), MB_YESNO | MB_ICONWARNING);
    // Only Yes leaves; No keeps this page with the old boxes.
    if (answer == IDYES) ShowPage("TfrmEsy_DevList");
  }
}

bool TfrmEsy_ChkDDNS::Back() {
  // Always reports success; the target page comes from BackTarget for this step's name.
  ShowPage(BackTarget("TfrmEsy_ChkDDNS"));
  return true;
}

bool TfrmEsy_ChkDDNS::Next() {
  ShowPage(NextTarget("TfrmEsy_ChkDDNS"));
  return true;
}

// Registers this page under the name that ShowPage, BackTarget and NextTarget use.
void RegisterEsyChkDdnsPage() { RegisterPageClass<TfrmEsy_ChkDDNS>("TfrmEsy_ChkDDNS"); }
