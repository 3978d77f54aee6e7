/*
 * Gives the chosen camera network settings that fit the PC's network and then checks that the
 * camera's web server answers. A small set of free functions reduces a camera, the PC's address
 * and gateway, a clock value and the addresses of other devices to a TEasyIpPlan without touching
 * the page. On the page, FormShow arms a one-shot timer that calls StartSetIP. StartSetIP starts a
 * new run, and OneKeySetIP then checks at once, fails, or lets WaitForCamera apply the plan and
 * poll the session's list. StartAccessCheck starts a TCheckDevThread tagged with the run number,
 * and AccessCheckDone shows its result. Every wait loop checks run_ and closing_ through Current,
 * so a newer run or a closing page ends an older run.
 */
#include "wizard/pages/esy_set_ip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/net/resolver.h"
#include "platform/os/ascii.h"
#include "platform/os/shell.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/checks/check_dev_thread.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

namespace {

constexpr const char* kFactoryIp = "192.168.1.126";
constexpr uint16_t kFactoryHttpPort = 81;
// A factory camera's new HTTP port is this base plus the seed: MAC ending 1A:2B gives seed 0x2B =
// 43, so the port is 1124.
constexpr int kHttpPortBase = 1081;
// The RTSP port always moves by this offset plus the seed, e.g. 554 + 2000 + 43 = 2597.
constexpr int kRtspOffset = 2000;
constexpr const char* kDns1 = "8.8.8.8";
constexpr const char* kDns2 = "208.67.222.222";
// With kStepMs steps, a camera that never shows up costs 300 + 500 = 800 sleeps before the failure
// pause.
constexpr int kSettleSteps = 300;  // 30 s for the camera to restart
constexpr int kSearchSteps = 500;  // then up to 50 s for it to show up
constexpr int kStepMs = 100;
constexpr int kFailurePauseMs = 200;
constexpr uint8_t kModeDhcp = 1;
constexpr uint8_t kModeStatic = 2;

// The four octets of a dotted address; false when it is none.
bool Octets(const std::string& dotted, int out[4]) {
  if (!platform::net::IsDottedIpv4(dotted)) return false;
  return std::sscanf(dotted.c_str(), "%d.%d.%d.%d", &out[0], &out[1], &out[2], &out[3]) == 4;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char keeps std::toupper defined for chars with the high bit set.
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string HostIn(const int net[4], int host) {
  // 48 bytes hold four full-range ints with their signs, the dots and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", net[0], net[1], net[2], host);
  return text;
}

// The login can be tested only for these kinds; any other would be refused whatever is typed.
bool LoginTestable(int32_t kind) {
  return kind == DevKind::kMoi || kind == DevKind::kCtp || kind == DevKind::kBin ||
         kind == DevKind::kDh;
}

}  // namespace

// The scan starts at the last character and steps back three characters, as in a colon-separated
// MAC. Without separators it still steps by three: for "001A2B3C4D00" the last pair "00" is
// skipped, and the next pair read is characters 7–8, "C4" = 196.
int MacSeed(const std::string& Mac) {
  const size_t length = Mac.size();
  for (size_t back = 0; back < length; back += 3) {
    const size_t end = length - 1 - back;  // the pair's last character
    // end is unsigned, so this stops when only one character is left and Mac[end - 1] would read
    // before the start; an empty MAC skips the loop and gives -1.
    if (end < 1) break;
    const int high = HexDigit(Mac[end - 1]);
    const int low = HexDigit(Mac[end]);
    // A pair that is no hex number is passed over as "00" is.
    if (high < 0 || low < 0) continue;
    const int value = high * 16 + low;
    // A zero pair is skipped, so an all-zero MAC yields -1 and the caller falls back to the clock.
    if (value != 0) return value;
  }
  return -1;
}

bool SameSubnet24(const std::string& A, const std::string& B) {
  int a[4];
  int b[4];
  return Octets(A, a) && Octets(B, b) && a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::string MakeSubnetIp(const std::string& PcIp, int CameraOctet, int R) {
  int pc[4] = {0, 0, 0, 0};
  Octets(PcIp, pc);
  // Only sums above 255 are reduced, so 200 + 55 stays 255 and 254 + 256 = 510 becomes 0; neither
  // is a host, and PlanNewSettings moves such results on.
  int s = CameraOctet + R;
  if (s > 255) s %= 255;
  return HostIn(pc, s);
}

TEasyIpPlan PlanNewSettings(const TDevInfo& Camera, const std::string& PcIp,
                            const std::string& Gateway, int ClockMs,
                            const std::vector<std::string>& Avoid) {
  TEasyIpPlan plan;
  int pc[4];
  int camera[4];
  // No adapter, or an address the camera reported that is not one: nothing sensible to write.
  if (!Octets(PcIp, pc) || !Octets(Camera.IP, camera)) return plan;

  const bool same = SameSubnet24(Camera.IP, PcIp);
  const bool factory_ip = Camera.IP == kFactoryIp;
  // A camera keeps its address only when it is off the factory address, off the factory port and
  // already in the PC's /24. If it is in DHCP mode, only the mode changes, and gateway, DNS and
  // ports are copied unchanged.
  if (!factory_ip && Camera.HttpPort != kFactoryHttpPort && same) {
    if (Camera.IPMode != kModeDhcp) {
      plan.action = TEasyIpPlan::kKeep;
      return plan;
    }
    plan.action = TEasyIpPlan::kWrite;
    plan.New = Camera;
    plan.New.IPMode = kModeStatic;
    return plan;
  }

  // The same seed feeds the host number and both ports, so a camera with a usable MAC pair gets
  // the same plan every time.
  int r = MacSeed(Camera.Mac);
  if (r < 0) r = ClockMs;
  std::string ip = Camera.IP;
  // A camera already in the subnet that only sits on the factory port keeps its IP and gets new
  // ports.
  if (factory_ip || !same) {
    ip = MakeSubnetIp(PcIp, camera[3], r);
    int proposed[4];
    Octets(ip, proposed);
    const auto taken = [&](const std::string& address) {
      return address == PcIp || address == Gateway ||
             std::find(Avoid.begin(), Avoid.end(), address) != Avoid.end();
    };
    // The number as derived when it is a usable host, else the next free one of 1..254.
    int host = proposed[3];
    bool found = false;
    // 256 tries cover all 254 hosts plus one step out of 0 or 255. Example: 200 + 55 = 255 wraps
    // to 1; the gateway .1, the avoided .2 and the PC's .3 are passed over, so the result is .4.
    for (int tries = 0; tries < 256 && !found; ++tries) {
      if (host >= 1 && host <= 254 && !taken(HostIn(pc, host))) {
        found = true;
      } else {
        host = host >= 254 ? 1 : host + 1;
      }
    }
    // Every host of 1..254 is taken: the plan keeps its default kError and nothing is written.
    if (!found) return plan;
    ip = HostIn(pc, host);
  }

  plan.action = TEasyIpPlan::kWrite;
  plan.New = Camera;
  plan.New.IP = ip;
  // Only the factory port 81 is moved; any other HTTP port is kept.
  if (Camera.HttpPort == kFactoryHttpPort) {
    plan.New.HttpPort = static_cast<uint16_t>(kHttpPortBase + r);
  }
  plan.New.IPMode = kModeStatic;
  plan.New.DataPort = static_cast<uint16_t>(Camera.DataPort + kRtspOffset + r);
  plan.New.Gateway = Gateway;
  plan.New.Dns1 = kDns1;
  plan.New.Dns2 = kDns2;
  return plan;
}

TfrmEsy_SetIP::TfrmEsy_SetIP(TComponent* AOwner, TCameraSession* session)
    : TEasyStep(AOwner, "TfrmEsy_SetIP", session), clock_(&platform::os::SystemClock()) {
  SetName("frmEsy_SetIP");
  SetCaption("Step 4: Set the IP address");
  SetBounds(0, 0, 652, 395);
  Image1 = CreateControl<TImage>(this, this, "Image1", 310, 40, 32, 32);
  Pictures::Load(Image1, "busy");
  lblChecking = CreateControl<TTeLabel>(this, this, "lblChecking", 40, 84, 572, 60);
  lblChecking->SetWordWrap(true);
  lblChecking->SetAlignment(taCenter);
  lblChecking->Font().SetColor(0x000000FF);
  lblOK = CreateControl<TTeLabel>(this, this, "lblOK", 40, 20, 572, 110);
  lblOK->SetWordWrap(true);
  Label10 = CreateControl<TTeLabel>(this, this, "Label10", 40, 160, 100, 18);
  Label10->SetCaption("LAN URL:");
  imgArrow = CreateControl<TImage>(this, this, "imgArrow", 12, 156, 24, 24);
  Pictures::Load(imgArrow, "arrow");
  edLanUrl = CreateControl<TEdit>(this, this, "edLanUrl", 180, 156, 310, 22);
  edLanUrl->SetReadOnly(true);
  spbOpenLanUrl = CreateControl<TTeSpeedButton>(this, this, "spbOpenLanUrl", 500, 155, 74, 24);
  spbOpenLanUrl->SetCaption("Open");
  spbOpenLanUrl->SetCursor(TCursor::crHandPoint);
  spbOpenLanUrl->OnClick = [this] { spbOpenLanUrlClick(); };
  lblDevAuthInfo = CreateControl<TTeLabel>(this, this, "lblDevAuthInfo", 40, 196, 572, 36);
  lblDevAuthInfo->SetWordWrap(true);
  lblDevAuthInfo->SetCaption("Note: Default username is \"rediz\", password is blank.");
  // The camera's values before the change, kept out of sight.
  edIP = CreateControl<TEdit>(this, this, "edIP", 0, 0, 10, 10);
  edPort = CreateControl<TEdit>(this, this, "edPort", 0, 0, 10, 10);
  edSubMask = CreateControl<TEdit>(this, this, "edSubMask", 0, 0, 10, 10);
  edRtspPort = CreateControl<TEdit>(this, this, "edRtspPort", 0, 0, 10, 10);
  edGateway = CreateControl<TEdit>(this, this, "edGateway", 0, 0, 10, 10);
  for (TEdit* edit : {edIP, edPort, edSubMask, edRtspPort, edGateway}) {
    edit->SetReadOnly(true);
    edit->Hide();
  }
  Buttons = MakeStepButtons(this);
  // Return in the read-only URL box presses Open, so it opens the URL and does not trigger the
  // step buttons.
  edLanUrl->SetReturnPresses(spbOpenLanUrl);
  Timer2 = Create<TTimer>(this);
  Timer2->SetName("Timer2");
  Timer2->SetEnabled(false);
  Timer2->SetInterval(100);
  // The timer fires once after FormShow has painted the busy state; Timer2Timer disables it before
  // starting the run.
  Timer2->OnTimer = [this] { Timer2Timer(); };
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  // closing_ makes Current false, so a wait in progress stops at its next step.
  OnClose = [this] { closing_ = true; };
  StrRes::ApplyLanguage(this);
}

TfrmEsy_SetIP::~TfrmEsy_SetIP() {
  // Set before the checks are released, so AccessCheckDone ignores any check that reports during
  // teardown.
  closing_ = true;
  checks_.clear();  // waits for running checks; their results are dropped
}

bool TfrmEsy_SetIP::Current(int run) const {
  // A run ends when StartSetIP has started a newer one, when the page is closing, or when the UI
  // is shutting down.
  return run == run_ && !closing_ && !platform::ui::ShuttingDown();
}

void TfrmEsy_SetIP::WaitStep(int ms) {
  clock_->SleepMs(ms);
  // Pending messages are handled here, so Back, Close or even a nested StartSetIP can run inside a
  // wait; every caller checks Current right after.
  platform::ui::ProcessMessages();
}

void TfrmEsy_SetIP::BackIfShown() {
  if (Visible()) Back();
}

std::string TfrmEsy_SetIP::OwnNote() const {
  // The language file's note, or the built-in one, restores the caption after a kCtp camera has
  // replaced it with the default-account text.
  std::string note = StrRes::ReadLangString("Form_" + Name(), "lblDevAuthInfo.Caption");
  return note.empty() ? "Note: Default username is \"rediz\", password is blank." : note;
}

void TfrmEsy_SetIP::FormShow() {
  // The URL area and Next stay hidden until a check passes; lblOK is not hidden here, only
  // recoloured, and is hidden by Next and by the start of a check.
  for (TControl* c :
       std::initializer_list<TControl*>{Label10, edLanUrl, spbOpenLanUrl, imgArrow, lblDevAuthInfo,
                                        Buttons.btnNext, Buttons.btnJNext}) {
    c->Hide();
  }
  Image1->Show();
  lblChecking->Show();
  lblOK->Font().SetColor(0);
  platform::ui::ProcessMessages();
  Timer2->SetEnabled(true);
}

void TfrmEsy_SetIP::FormHide() { Timer2->SetEnabled(false); }

void TfrmEsy_SetIP::Timer2Timer() {
  Timer2->SetEnabled(false);
  StartSetIP();
}

void TfrmEsy_SetIP::StartSetIP() {
  // Incremented before anything else, so an older waiting run is superseded even when this run
  // stops early for lack of a camera.
  ++run_;
  TCameraSession* session = Session();
  const std::optional<TDevInfo> camera = session ? session->ChosenCamera() : std::nullopt;
  if (!camera) {
    Image1->Hide();
    lblChecking->SetCaption(LangText("IDS_CANTCONNECT", "Unable to connect cameras!"));
    return;
  }
  // A PC without an address was told to connect and choose the camera again: look again now.
  if (!session->AdapterHasAddress()) session->ReadAdapters();
  edIP->SetText(camera->IP);
  edPort->SetText(std::to_string(camera->HttpPort));
  edSubMask->SetText(camera->NetMask);
  edRtspPort->SetText(std::to_string(camera->DataPort));
  edGateway->SetText(camera->Gateway);
  edLanUrl->SetText(Global::LanUrl(*camera));
  OneKeySetIP(*camera);
}

void TfrmEsy_SetIP::OneKeySetIP(const TDevInfo& Camera) {
  TCameraSession* session = Session();
  if (session == nullptr) return;
  std::vector<std::string> avoid;
  const DeviceList& list = session->Devices();
  for (int i = 0; i < list.Count(); ++i) {
    // Rows with the camera's own MAC are left out, so its current address does not count as taken.
    if (list.Item(i).Mac != Camera.Mac) avoid.push_back(list.Item(i).IP);
  }
  const TEasyIpPlan plan = PlanNewSettings(Camera, session->AdapterIP(), session->AdapterGateway(),
                                           clock_->Now().millisecond, avoid);
  switch (plan.action) {
    case TEasyIpPlan::kKeep:
      StartAccessCheck(Camera, true);
      return;
    case TEasyIpPlan::kError:
      // The adapter hint is added only when the PC has no dotted address; an undotted camera
      // address or a full subnet fails without a reason.
      StartAccessCheck(Camera, false,
                       platform::net::IsDottedIpv4(session->AdapterIP())
                           ? std::string()
                           : LangText("IDS_SETIP_NOADAPTER",
                                      "No network adapter of this computer has an IPv4 "
                                      "address. Connect the computer to the camera's network, "
                                      "then choose the camera again."));
      return;
    case TEasyIpPlan::kWrite:
      break;
  }
  lblChecking->SetCaption(
      LangText("IDS_CONFIGURING", "Setup wizard is configuring the IP camera parameters ..."));
  Image1->Show();
  WaitForCamera(Camera, plan.New);
}

void TfrmEsy_SetIP::WaitForCamera(const TDevInfo& Camera, const TDevInfo& New) {
  // The run is captured before the apply, whose wait may let a newer run start.
  const int run = run_;
  TCameraSession* session = Session();
  const bool ok = session && session->ApplySettings(Camera, New);
  if (!Current(run)) return;
  if (ok) {
    // The settle wait always runs its full 30 s; the list is only searched afterwards.
    for (int i = 0; i < kSettleSteps; ++i) {
      WaitStep(kStepMs);
      if (!Current(run)) return;
    }
    // The list is searched before each step's sleep, and the session is read again at every step.
    for (int i = 0; i < kSearchSteps; ++i) {
      // Only this camera's row, at its new address: another camera there is not it.
      if (TCameraSession* live = Session()) {
        const int row = live->Devices().FindItemByMac(Camera.Mac);
        if (row >= 0 && live->Devices().Item(row).IP == New.IP) {
          Global::SelectedIp = New.IP;
          StartAccessCheck(New, true);
          return;
        }
      }
      WaitStep(kStepMs);
      if (!Current(run)) return;
    }
    std::string back =
        LangText("IDS_SETIP_NOTBACK", "The camera did not come back at its new address %s.");
    // Only the first %s is replaced, with the new IP; a translation without %s is shown as it is.
    if (const size_t at = back.find("%s"); at != std::string::npos) back.replace(at, 2, New.IP);
    StartAccessCheck(New, false, back);
    return;
  }
  // A failed apply gets a reason only when the session reports the login was refused; otherwise
  // the box shows the error alone.
  StartAccessCheck(
      New, false,
      session && session->LastApplyRefused()
          ? LangText("IDS_SETIP_LOGINREFUSED",
                     "The camera refused the wizard's login. A camera with a password of its "
                     "own can be moved into this network on the advanced page (\"Advance\") "
                     "with that password.")
          : std::string());
}

void TfrmEsy_SetIP::StartAccessCheck(const TDevInfo& Device, bool Ok, const std::string& Reason) {
  if (!Ok) {
    const std::string error = LangText(
        "IDS_CONFIGUR_ERROR",
        "Equipment configuration parameter error, please return the equipment list to choose!");
    lblChecking->SetCaption(error);
    Image1->Hide();
    const int run = run_;
    clock_->SleepMs(kFailurePauseMs);
    // A run that was superseded or left by Back shows the error on its own page but neither goes
    // back nor opens the box.
    if (!Current(run) || !Visible()) return;
    Back();
    // Step 3 is shown now; the box keeps the reason readable until the user closes it.
    platform::ui::MessageBox(Reason.empty() ? error : error + "\r\n\r\n" + Reason,
                             LangText("IDS_ERROR", "Error"),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  lblChecking->Show();
  Image1->Show();
  lblChecking->SetCaption(LangText("IDS_CHECKINGACCESS", "Checking..."));
  lblDevAuthInfo->SetCaption(
      Device.Kind == DevKind::kCtp
          ? LangText("IDS_DEFAULTACCOUNT", "Default username is \"rediz\", password is \"rediz\".")
          : OwnNote());
  lblOK->Hide();
  platform::ui::ProcessMessages();

  // Checks of earlier runs that ended are freed; running ones finish on their own.
  checks_.erase(
      std::remove_if(checks_.begin(), checks_.end(),
                     [](const std::unique_ptr<TCheckDevThread>& t) { return t->Finished(); }),
      checks_.end());
  auto check =
      std::make_unique<TCheckDevThread>(main_thread_, Device.Kind, Global::LanUrl(Device), *clock_);
  // The tag lets AccessCheckDone drop the result of a check from an older run.
  check->Tag = run_;
  check->OnTerminate = [this](TCheckDevThread& thread) { AccessCheckDone(thread); };
  check->Resume();
  checks_.push_back(std::move(check));
}

void TfrmEsy_SetIP::AccessCheckDone(TCheckDevThread& Thread) {
  // A check of an older run reports nothing.
  if (Thread.Tag != run_ || closing_) return;
  // A result of 0 leaves Next and the URL hidden; the user can only go back.
  if (Thread.Result() == 0) {
    lblChecking->SetCaption(
        LangText("IDS_CANNOTVISIT",
                 "Camera can not be accessed, please check the camera's IP and other settings, or "
                 "return to the \"Select Camera\" to reset."));
    lblChecking->Show();
    for (TControl* c : std::initializer_list<TControl*>{Image1, imgArrow, spbOpenLanUrl, Label10,
                                                        edLanUrl, lblDevAuthInfo}) {
      c->Hide();
    }
    return;
  }
  // The chosen camera is read again because a successful wait moved SelectedIp to the new address.
  TCameraSession* session = Session();
  const std::optional<TDevInfo> current = session ? session->ChosenCamera() : std::nullopt;
  if (!current) {
    lblChecking->SetCaption(LangText("IDS_CANTCONNECT", "Unable to connect cameras!"));
    BackIfShown();
    return;
  }
  lblChecking->Hide();
  Image1->Hide();
  lblOK->SetCaption(LangText(
      "IDS_CANVISIT",
      "This IP camera is configured correctly. You can click \"Open\" button to view the camera "
      "from browsers now.\r\nIf you want to continue to configure WiFi and WAN access, click "
      "\"Next\" to continue. If you want to select another IP camera to configure, click "
      "\"Back\"."));
  lblOK->Font().SetColor(0);
  lblOK->Show();
  edLanUrl->SetText(Global::LanUrl(*current));
  for (TControl* c :
       std::initializer_list<TControl*>{Label10, edLanUrl, spbOpenLanUrl, imgArrow, lblDevAuthInfo,
                                        Buttons.btnNext, Buttons.btnJNext}) {
    c->Show();
  }
  // Next was hidden when the page was shown, so the focus waited on the page: Next takes it now,
  // unless the user has moved it to a control since.
  if (Focused()) SelectFirst();
}

bool TfrmEsy_SetIP::Next() {
  TCameraSession* session = Session();
  if (!session || !session->ChosenCamera()) return false;
  // Once the login has been confirmed, later Next presses skip the check and the dialog.
  if (!Global::Authenticated && !AskCredentials()) return false;
  Global::Authenticated = true;
  ShowPage(NextTarget(ClassName()));
  // Hidden so that the next showing does not show the previous camera's result before its own
  // check has finished.
  for (TControl* c : std::initializer_list<TControl*>{lblOK, Label10, edLanUrl, spbOpenLanUrl,
                                                      imgArrow, lblDevAuthInfo}) {
    c->Hide();
  }
  return true;
}

bool TfrmEsy_SetIP::AskCredentials() {
  TCameraSession* session = Session();
  const std::optional<TDevInfo> camera = session ? session->ChosenCamera() : std::nullopt;
  if (!camera) return false;
  auto dialog = std::make_unique<TfrmAuthInput>(this);
  dialog->edUser->SetText(Global::CamUser);
  dialog->edPwd->SetText(Global::CamPassword);
  dialog->SetCheck(LoginTestable(camera->Kind));
  dialog->SetKind(camera->Kind);
  dialog->SetUrl("http://" + camera->IP + ":" + std::to_string(camera->HttpPort));
  // The stored login is tried first, and an accepted one returns without showing the dialog; for
  // kinds outside LoginTestable the dialog is told not to test.
  if (dialog->Check(Global::CamUser, Global::CamPassword) == 0) return true;
  if (dialog->ShowModal() != mrOk) return false;
  // Blanks around the typed user and password are trimmed before they are stored for later steps.
  Global::CamUser = std::string(platform::os::TrimBlanks(dialog->edUser->Text()));
  Global::CamPassword = std::string(platform::os::TrimBlanks(dialog->edPwd->Text()));
  return true;
}

void TfrmEsy_SetIP::spbOpenLanUrlClick() { OpenCameraUrl(edLanUrl->Text()); }

void RegisterEsySetIpPage() { RegisterPageClass<TfrmEsy_SetIP>("TfrmEsy_SetIP"); }
