/*
 * Lets the user pick the wireless network a camera should join and writes that choice to the
 * camera, with three ways in: DevKind::kDh through TarnDevice, kCtp through a CTP socket, and
 * every other kind through HTTP CGI requests. On showing, the page scans first (BitBtn1Click fills
 * lstWiFi, each row carrying its network record) and only then reads the camera's current
 * settings, which are matched against those rows, so the scan must come before the read. A row
 * click or a read puts a security index into cmbSecurity, and cmbSecurityChange followed by
 * cmbSelKeyChange decide which key fields show. Apply checks the SSID, writes by kind, and
 * RestartWait runs the restart countdown, remembering in wifi_set_mac_ which camera lblOK's
 * success text belongs to. ctp_wifi_ holds the settings last read from a CTP camera, and the CTP
 * write starts from that copy.
 */
#include "wizard/pages/esy_set_wifi.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "foundation/convert.h"
#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/net/cgi_var_reply.h"
#include "platform/os/ascii.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pages/countdown.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

namespace {

// Timeout for every HTTP request, passed to HttpGet through Get.
constexpr int kTimeoutMs = 10000;
// Upper bound on the network count a CGI scan reply may claim; the clamp in ParseCgiWifiScan also
// turns a negative count into 0, so a bad count cannot drive a long loop.
constexpr int kMaxNetworks = 1024;
// Length of both countdowns in RestartWait.
constexpr int kRestartSeconds = 60;
// Position of "WEP" in cmbSecurity's items: 0 is "None", 2 to 5 are the WPA and WPA2 entries.
constexpr int32_t kSecurityWep = 1;
constexpr int32_t kSecurityUnusable = 6;  // a scanned network the page does not take over

// URL-encodes a value for a query string, as used for the login fields, SSID and keys.
std::string Q(const std::string& value) { return TTools::UrlEncode(value); }
std::string Trimmed(const std::string& text) { return std::string(platform::os::TrimBlanks(text)); }

// Yields 0 when the variable is absent or its trimmed text is not an integer, so a missing field
// selects a combo's first entry.
int Number(const CgiVarReply& reply, const std::string& name) {
  std::string value;
  if (!reply.Find(name, value)) return 0;
  return Convert::StrToIntDef(Trimmed(value), 0);
}

// Returns what Find leaves in value, starting from an empty string; Find's result is ignored.
std::string VarText(const CgiVarReply& reply, const std::string& name) {
  std::string value;
  reply.Find(name, value);
  return value;
}

// The part of the CGI paths and the login fields that differs for kind 8.
struct CgiForm {
  std::string prefix;  // "" or "/cgi-bin"
  std::string login;   // "user=..&pwd=.." or "loginuse=..&loginpas=.."
};
// Example: a kBin camera gives prefix "/cgi-bin" and "loginuse=<user>&loginpas=<password>"; any
// other kind gives an empty prefix and "user=<user>&pwd=<password>", both values URL-encoded.
CgiForm FormOf(const TDevInfo& camera) {
  const bool bin = camera.Kind == DevKind::kBin;
  CgiForm f;
  f.prefix = bin ? "/cgi-bin" : "";
  f.login = std::string(bin ? "loginuse=" : "user=") + Q(Global::CamUser) +
            (bin ? "&loginpas=" : "&pwd=") + Q(Global::CamPassword);
  return f;
}

// Besides the login fields in the URL, the credentials also go to HttpGet; the result is HttpGet's
// success flag.
bool Get(const std::string& url, std::string& reply) {
  return TTools::HttpGet(url, reply, kTimeoutMs, Global::CamUser, Global::CamPassword);
}

}  // namespace

// Reads "var ap_number", then for each i the keys "ap_ssid[i]", "ap_security[i]" and "ap_mode[i]";
// for example a count of 2 reads "ap_ssid[0]" and "ap_ssid[1]".
void ParseCgiWifiScan(const std::string& Reply, TStrings& List) {
  const CgiVarReply reply(Reply);
  const int count = std::clamp(Number(reply, "var ap_number"), 0, kMaxNetworks);
  for (int i = 0; i < count; ++i) {
    const std::string index = "[" + std::to_string(i) + "]";
    TWiFi network;
    network.Name = VarText(reply, "ap_ssid" + index);
    // The name is cut at its first '[': "Home[x]" becomes "Home", and a name that starts with '['
    // becomes empty.
    const size_t bracket = network.Name.find('[');
    if (bracket != std::string::npos) network.Name.erase(bracket);
    network.Security = Number(reply, "ap_security" + index);
    network.Mode = Number(reply, "ap_mode" + index);
    // An empty name drops the entry, so list rows need not line up with the reply's indices.
    if (network.Name.empty()) continue;
    // The caption is copied before the move so the list text survives moving the record into the
    // row.
    const std::string caption = network.Name;
    List.AddObject(caption, std::move(network));
  }
}

// Maps a scanned CTP network to the camera's authmode and encryptype strings: value1 other than 1
// means "NONE" with no encryption, value3 0 means WEP, 1 WPAPSK, any other WPA2PSK.
void CtpSecurity(const TWiFi2& Network, std::string& AuthMode, std::string& EncrypType) {
  if (Network.value1 != 1) {
    AuthMode = "NONE";
    EncrypType.clear();
    return;
  }
  if (Network.value3 == 0) {
    AuthMode = "WEP";
    EncrypType = "WEPAUTO";
    return;
  }
  AuthMode = Network.value3 == 1 ? "WPAPSK" : "WPA2PSK";
  // value4 1 gives TKIP and 2 gives AES; any other value leaves EncrypType as the caller passed
  // it, which is how CtpSecurityIndex keeps the camera's current encryption.
  if (Network.value4 == 1) {
    EncrypType = "TKIP";
  } else if (Network.value4 == 2) {
    EncrypType = "AES";
  }
}

// Gives cmbSecurity's index for a network: WEP 1, WPAPSK 2 (AES) or 3 (TKIP), WPA2PSK 4 or 5,
// otherwise 0. Example: value1 1, value3 2, value4 0 with kept "TKIP" stays TKIP under WPA2PSK and
// yields 5; any encryption other than TKIP counts as AES.
int CtpSecurityIndex(const TWiFi2& Network, const std::string& KeptEncrypType) {
  std::string authmode;
  std::string encryptype = KeptEncrypType;
  CtpSecurity(Network, authmode, encryptype);
  if (authmode == "WEP") return 1;
  const bool tkip = encryptype == "TKIP";
  if (authmode == "WPAPSK") return tkip ? 3 : 2;
  if (authmode == "WPA2PSK") return tkip ? 5 : 4;
  return 0;
}

// All controls are built here in code; several share one spot and visibility decides which shows,
// so the order of the Hide calls and the change handlers matters.
TfrmEsy_SetWIFI::TfrmEsy_SetWIFI(TComponent* AOwner, TCameraSession* session)
    : TfrmPageBase(AOwner, session) {
  SetName("frmEsy_SetWIFI");
  SetCaption("Step 5: Set WiFi");
  SetBounds(0, 0, 652, 395);
  chkUseWiFi = CreateControl<TTeCheckBox>(this, this, "chkUseWiFi", 40, 16, 18, 18);
  chkUseWiFi->SetChecked(true);
  chkUseWiFi->OnClick = [this] { chkUseWiFiClick(); };
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 62, 17, 200, 18);
  Label1->SetCaption("Using Wireless Lan");
  Label1->OnClick = [this] { Label1Click(); };
  // The list and its Scan button stand together, so Tab reaches Scan before the fields.
  plNetworks = CreateControl<TPanel>(this, this, "plNetworks", 40, 44, 250, 302);
  plNetworks->SetBevelOuter(bvNone);
  lstWiFi = CreateControl<TListBox>(this, plNetworks, "lstWiFi", 0, 0, 250, 268);
  lstWiFi->OnClick = [this] { lstWiFiClick(); };
  BitBtn1 = CreateControl<TBitBtn>(this, plNetworks, "BitBtn1", 0, 276, 80, 26);
  BitBtn1->SetCaption("&Scan");
  Pictures::LoadGlyph(BitBtn1, "glyph_scan");
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  BitBtn2 = CreateControl<TBitBtn>(this, this, "BitBtn2", 530, 284, 80, 26);
  BitBtn2->SetCaption("&Apply");
  Pictures::LoadGlyph(BitBtn2, "glyph_ok");
  BitBtn2->OnClick = [this] { BitBtn2Click(); };
  BitBtn3 = CreateControl<TBitBtn>(this, this, "BitBtn3", 420, 284, 104, 26);
  BitBtn3->SetCaption("&Refresh");
  Pictures::LoadGlyph(BitBtn3, "glyph_refresh");
  BitBtn3->OnClick = [this] { BitBtn3Click(); };
  // Refresh starts hidden; its handler only reads the settings again.
  BitBtn3->Hide();

  constexpr int left = 310;
  constexpr int field = 430;
  auto label = [this](const char* name, const char* caption, int top) {
    TTeLabel* l = CreateControl<TTeLabel>(this, this, name, left, top + 3, 118, 18);
    l->SetCaption(caption);
    return l;
  };
  auto combo = [this](const char* name, int top, std::initializer_list<const char*> items) {
    TComboBox* c = CreateControl<TComboBox>(this, this, name, field, top, 180, 22);
    c->SetStyle(csDropDownList);
    for (const char* item : items) c->Items().Add(item);
    c->SetItemIndex(0);
    return c;
  };
  lblSSID = label("lblSSID", "SSID:", 44);
  edtSSID = CreateControl<TEdit>(this, this, "edtSSID", field, 44, 180, 22);
  lblSecurity = label("lblSecurity", "Security:", 72);
  cmbSecurity = combo("cmbSecurity", 72,
                      {"None", "WEP", "WPA-PSK Personal(AES)", "WPA-PSK Personal(TKIP)",
                       "WPA2-PSK Personal(AES)", "WPA2-PSK Persional(TKIP)"});
  cmbSecurity->OnChange = [this] { cmbSecurityChange(); };
  // The security and mode combos are hidden and nothing on this page shows them again; they still
  // hold the values that the read or a row click sets and that Apply sends, while the share key or
  // the WEP authentication take their place at top 72.
  lblSecurity->Hide();
  cmbSecurity->Hide();
  lblMode = label("lblMode", "Network Type:", 72);
  cmbMode = combo("cmbMode", 72, {"Infra", "Adhoc"});
  lblMode->Hide();
  cmbMode->Hide();
  lblShareKey = label("lblShareKey", "Share Key:", 72);
  edtShareKey = CreateControl<TEdit>(this, this, "edtShareKey", field, 72, 180, 22);
  edtShareKey->OnChange = [this] { edtShareKeyChange(); };
  lblAuthMode = label("lblAuthMode", "Authentication:", 72);
  cmbAuthMode = combo("cmbAuthMode", 72, {"Open System", "Share Key"});
  lblHex = label("lblHex", "Key Format:", 100);
  chkHex = combo("chkHex", 100, {"Hexadecimal Number", "ASCII Character"});
  lblSelKey = label("lblSelKey", "Default TX Key:", 128);
  cmbSelKey = combo("cmbSelKey", 128, {"1", "2", "3", "4"});
  cmbSelKey->OnChange = [this] { cmbSelKeyChange(); };
  // All four key rows sit at the same top; cmbSelKeyChange shows at most one of them.
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k + 1);
    const int top = 156;
    lblKey[k] = CreateControl<TTeLabel>(this, this, ("lblKey" + n).c_str(), left, top + 3, 118, 18);
    lblKey[k]->SetCaption("Key " + n + ":");
    edtKey[k] = CreateControl<TEdit>(this, this, ("edtKey" + n).c_str(), field, top, 94, 22);
    cmbHex[k] =
        CreateControl<TComboBox>(this, this, ("cmbHex" + n).c_str(), field + 98, top, 82, 22);
    cmbHex[k]->SetStyle(csDropDownList);
    cmbHex[k]->Items().Add("64  Bits");
    cmbHex[k]->Items().Add("128 Bits");
    cmbHex[k]->SetItemIndex(0);
  }
  lblOK = CreateControl<TTeLabel>(this, this, "lblOK", 310, 214, 300, 64);
  lblOK->SetWordWrap(true);
  lblOK->SetCaption("Choose the wireless network the camera should use, then click \"Apply\".");
  // Buttons.btnNext from here gets the focus after a successful restart in RestartWait.
  Buttons = MakeStepButtons(this);
  // Return in the settings writes them; choosing a network in the list is no reason to write
  // (its key is still to be typed), nor to go on without writing.
  for (TControl* field : std::initializer_list<TControl*>{
           chkUseWiFi, edtSSID, edtShareKey, cmbSecurity, cmbMode, cmbAuthMode, chkHex, cmbSelKey,
           edtKey[0], edtKey[1], edtKey[2], edtKey[3], cmbHex[0], cmbHex[1], cmbHex[2],
           cmbHex[3]}) {
    field->SetReturnPresses(BitBtn2);
  }
  lstWiFi->SetReturnPresses(nullptr);
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  StrRes::ApplyLanguage(this);
  // Run once so the starting visibility matches "None": no WEP fields and no share key.
  cmbSecurityChange();
}

// Only the SSID, security and mode are reset; key texts are kept.
void TfrmEsy_SetWIFI::ClearSettings() {
  edtSSID->SetText("");
  cmbSecurity->SetItemIndex(0);
  cmbMode->SetItemIndex(0);
}

// The list is scanned before the read, because each reader looks up the camera's SSID among the
// scanned rows.
void TfrmEsy_SetWIFI::FormShow() {
  // The success text belongs to the camera it was set for; another camera starts with the hint.
  if (!wifi_set_mac_.empty() && wifi_set_mac_ != Global::SelectedMac) {
    wifi_set_mac_.clear();
    // The hint is read again from the language resource so a translated text comes back; the
    // English text is only the fallback when that is empty.
    std::string hint = StrRes::ReadLangString("Form_" + Name(), "lblOK.Caption");
    if (hint.empty())
      hint = "Choose the wireless network the camera should use, then click \"Apply\".";
    lblOK->SetCaption(hint);
  }
  // FormHide disabled Scan, so it is enabled again before Click runs the scan.
  BitBtn1->SetEnabled(true);
  BitBtn1->Click();
  if (!ReadWiFi()) {
    ClearSettings();
    // After clearing, visibility is brought in line with the reset "None" entry and the key row.
    cmbSecurityChange();
    cmbSelKeyChange();
  }
}

// Refresh reads the camera again without a new scan.
void TfrmEsy_SetWIFI::BitBtn3Click() {
  if (!ReadWiFi()) ClearSettings();
}

// Disables Scan, Apply and Refresh; FormShow re-enables Scan, and chkUseWiFiClick and
// edtShareKeyChange re-enable Apply and Refresh.
void TfrmEsy_SetWIFI::FormHide() {
  BitBtn1->SetEnabled(false);
  BitBtn2->SetEnabled(false);
  BitBtn3->SetEnabled(false);
}

// Rows carry TWiFiRecord for kDh, TWiFi2 for kCtp and TWiFi for the CGI kinds; later code tells
// them apart by which Data<T> returns a record. With no chosen camera the list is left as it was.
void TfrmEsy_SetWIFI::BitBtn1Click() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  platform::ui::BusyCursor busy;
  lstWiFi->Items().Clear();
  switch (camera->Kind) {
    case DevKind::kDh:
      if (TarnDevice) {
        std::vector<TWiFiRecord> networks;
        TarnDevice->WifiScan(Global::CamUser, Global::CamPassword, networks);
        for (const TWiFiRecord& r : networks) lstWiFi->Items().AddObject(TarnWiFiCaption(r), r);
      }
      break;
    case DevKind::kCtp:
      ScanWiFiCtp();
      break;
    default:
      ScanCgi(*camera);
      break;
  }
}

// Sends the scan request, for non-kBin kinds a second one, then fetches the result; the wake-up's
// reply is not checked.
void TfrmEsy_SetWIFI::ScanCgi(const TDevInfo& Camera) {
  const std::string base = Global::LanUrl(Camera);
  const CgiForm form = FormOf(Camera);
  std::string reply;
  if (!Get(base + form.prefix + "/wifi_scan.cgi?" + form.login + "&next_url=wireless.htm", reply)) {
    ShowCantConnect();
    return;
  }
  if (Camera.Kind != DevKind::kBin) {
    // These cameras take the first request only as a wake-up; the second starts the scan.
    Get(base + "/wifi_scan.cgi?" + form.login + "&next_url=wireless.htm", reply);
  }
  // Every kind serves the result at the plain path with the plain login fields; only the scan
  // request itself has a "/cgi-bin/" form.
  const std::string plain_login = "user=" + Q(Global::CamUser) + "&pwd=" + Q(Global::CamPassword);
  // If fetching the result fails the list stays empty and no message is shown.
  if (!Get(base + "/get_wifi_scan_result.cgi?" + plain_login, reply)) return;
  ParseCgiWifiScan(reply, lstWiFi->Items());
}

// Without a socket the list stays empty.
void TfrmEsy_SetWIFI::ScanWiFiCtp() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  if (const CtpSocketPtr socket = GetCtpSocket(camera->IP, camera->HttpPort)) {
    std::vector<TWiFi2> networks;
    CtpWiFiList(socket, networks);
    for (TWiFi2& n : networks) {
      const std::string caption = CtpWiFiCaption(n);
      lstWiFi->Items().AddObject(caption, std::move(n));
    }
  }
}

// A CTP camera always uses WiFi, so its use box and label are hidden, and its SSID is read-only
// because Apply looks the name up among the scanned rows.
bool TfrmEsy_SetWIFI::ReadWiFi() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return false;
  const bool ctp = camera->Kind == DevKind::kCtp;
  Label1->SetVisible(!ctp);
  chkUseWiFi->SetVisible(!ctp);
  edtSSID->SetReadOnly(ctp);
  if (ctp) return ReadWiFiCtp();
  if (camera->Kind == DevKind::kDh) return ReadWiFiTarn();
  return ReadWiFiCgi(*camera);
}

bool TfrmEsy_SetWIFI::ReadWiFiCtp() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return false;
  platform::ui::BusyCursor busy;
  // Cleared first so that a failed read leaves ctp_wifi_ empty and ApplyWiFiCtp writes nothing.
  ctp_wifi_.reset();
  const CtpSocketPtr socket = GetCtpSocket(camera->IP, camera->HttpPort);
  std::unique_ptr<TDEVWiFi> wifi = socket ? CtpGetWiFi(socket) : nullptr;
  if (!wifi) {
    ShowCantConnect();
    return false;
  }
  ctp_wifi_ = std::move(wifi);
  // The camera's own network: the row of exactly its name (the one Apply writes), else the
  // first row whose text holds the name. ("Home" must not pick "HomeOffice".)
  int row = -1;
  for (int i = 0; i < lstWiFi->Items().Count(); ++i) {
    const TWiFi2* n = lstWiFi->Items().Data<TWiFi2>(i);
    // Example: for camera SSID "Home" with rows "HomeOffice..." then "Home", the first row is
    // taken by the text test, then the exact match on the second row replaces it and ends the
    // loop.
    if (n && n->ssid == ctp_wifi_->ssid) {
      row = i;
      break;
    }
    if (row < 0 && lstWiFi->Items().Strings(i).find(ctp_wifi_->ssid) != std::string::npos) {
      row = i;
    }
  }
  const TWiFi2* network = nullptr;
  if (row >= 0) {
    lstWiFi->SetItemIndex(row);
    // edtSSID's tag holds the index of the row the settings belong to.
    edtSSID->SetTag(row);
    network = lstWiFi->Items().Data<TWiFi2>(row);
  }
  chkUseWiFi->SetChecked(ctp_wifi_->enable == 1);
  edtSSID->SetText(ctp_wifi_->ssid);
  edtShareKey->SetText(ctp_wifi_->key);
  if (network) {
    // The selected row shows what its write carries, as a click on it does: the share key for
    // a WPA network; for a WEP network the camera's key stands in the first WEP key's box,
    // the one Apply sends.
    ShowSecurity(CtpSecurityIndex(*network, ctp_wifi_->encryptype), network->value2);
    if (cmbSecurity->ItemIndex() == kSecurityWep) edtKey[0]->SetText(ctp_wifi_->key);
  }
  return true;
}

// Returns true only when the camera's SSID is among the scanned rows.
bool TfrmEsy_SetWIFI::ReadWiFiTarn() {
  if (!TarnDevice) return false;
  // Read anew on every showing: the camera may have been changed, or be another one.
  TarnDevice->ForgetWifiParams();
  // The busy cursor sits in an optional so it ends right after the call, before the page is
  // updated.
  std::optional<platform::ui::BusyCursor> busy(std::in_place);
  const std::optional<TWifiParams> params =
      TarnDevice->GetWifiParams(Global::CamUser, Global::CamPassword);
  busy.reset();
  if (!params) return false;
  chkUseWiFi->SetChecked(params->enable == 1);
  chkUseWiFiClick();
  edtSSID->SetTag(0);
  for (int i = 0; i < lstWiFi->Items().Count(); ++i) {
    const std::string& caption = lstWiFi->Items().Strings(i);
    // Compares the caption up to its first '(': "Home(...)" is compared as "Home", and a caption
    // without '(' is compared whole.
    if (caption.substr(0, caption.find('(')) != params->ssid) continue;
    edtSSID->SetTag(i);
    edtSSID->SetText(params->ssid);
    edtShareKey->SetText(params->wpa_psk);
    // The camera's encrypt and mode numbers are used directly as combo indices.
    cmbSecurity->SetItemIndex(params->encrypt);
    cmbMode->SetItemIndex(params->mode);
    return true;
  }
  return false;
}

// Reads get_params.cgi and loads every WiFi field from its variables; absent numbers select index
// 0.
bool TfrmEsy_SetWIFI::ReadWiFiCgi(const TDevInfo& Camera) {
  platform::ui::BusyCursor busy;
  std::string reply;
  if (!Get(Global::LanUrl(Camera) + "/get_params.cgi?user=" + Q(Global::CamUser) +
               "&pwd=" + Q(Global::CamPassword),
           reply)) {
    ShowCantConnect();
    return false;
  }
  // A reply with no "var" is not taken as settings: false, with no message.
  if (reply.find("var") == std::string::npos) return false;
  const CgiVarReply vars(reply);
  chkUseWiFi->SetChecked(Number(vars, "var wifi_enable") == 1);
  chkUseWiFiClick();
  edtSSID->SetText(VarText(vars, "var wifi_ssid"));
  cmbSecurity->SetItemIndex(Number(vars, "var wifi_encrypt"));
  cmbMode->SetItemIndex(Number(vars, "var wifi_mode"));
  edtShareKey->SetText(VarText(vars, "var wifi_wpa_psk"));
  cmbAuthMode->SetItemIndex(Number(vars, "var wifi_authtype"));
  chkHex->SetItemIndex(Number(vars, "var wifi_keyformat"));
  cmbSelKey->SetItemIndex(Number(vars, "var wifi_defkey"));
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k + 1);
    edtKey[k]->SetText(VarText(vars, "var wifi_key" + n));
    cmbHex[k]->SetItemIndex(Number(vars, "var wifi_key" + n + "_bits"));
  }
  // Visibility is refreshed only after all values are in, so the WEP fields and the chosen key row
  // match what was read.
  cmbSecurityChange();
  cmbSelKeyChange();
  return true;
}

// The tag takes the clicked row even when the row's security then causes no change.
void TfrmEsy_SetWIFI::lstWiFiClick() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  const int i = lstWiFi->ItemIndex();
  if (i < 0 || i >= lstWiFi->Items().Count()) return;
  edtSSID->SetTag(i);
  std::string name;
  int32_t security = 0;
  int32_t mode = 0;
  // Tarn rows fill the SSID, clear the share key and take their security and mode unchanged,
  // without the kSecurityUnusable test.
  if (const auto* record = lstWiFi->Items().Data<TWiFiRecord>(i)) {
    edtSSID->SetText(record->SSID);
    edtShareKey->SetText("");
    ShowSecurity(record->Security, record->Mode);
    return;
  }
  if (const auto* network = lstWiFi->Items().Data<TWiFi>(i)) {
    name = network->Name;
    security = network->Security;
    mode = network->Mode;
  } else if (const auto* network2 = lstWiFi->Items().Data<TWiFi2>(i)) {
    name = network2->ssid;
    // The entry of what Apply will send for this network, so the share key shows for WPA
    // networks and the key typed there is the one sent.
    security = CtpSecurityIndex(*network2, ctp_wifi_ ? ctp_wifi_->encryptype : std::string());
    mode = network2->value2;
  } else {
    return;
  }
  // Such a network leaves the fields as they are.
  if (security == kSecurityUnusable) return;
  edtSSID->SetText(name);
  ShowSecurity(security, mode);
}

// Resets the WEP sub-options to their first entries; cmbSecurityChange must run before
// cmbSelKeyChange, since the latter shows a key row only when cmbSelKey is visible, which the
// former decides.
void TfrmEsy_SetWIFI::ShowSecurity(int security, int mode) {
  cmbSecurity->SetItemIndex(security);
  cmbMode->SetItemIndex(mode);
  for (TComboBox* box :
       {cmbAuthMode, chkHex, cmbSelKey, cmbHex[0], cmbHex[1], cmbHex[2], cmbHex[3]}) {
    box->SetItemIndex(0);
  }
  cmbSecurityChange();
  cmbSelKeyChange();
}

// Shows the WEP options only for index 1 and hides all four key rows, leaving cmbSelKeyChange to
// show one.
void TfrmEsy_SetWIFI::cmbSecurityChange() {
  const int index = cmbSecurity->ItemIndex();
  const bool wep = index == kSecurityWep;
  for (TControl* c : std::initializer_list<TControl*>{chkHex, lblHex, cmbSelKey, lblSelKey,
                                                      cmbAuthMode, lblAuthMode}) {
    c->SetVisible(wep);
  }
  for (int k = 0; k < 4; ++k) {
    edtKey[k]->Hide();
    lblKey[k]->Hide();
    cmbHex[k]->Hide();
  }
  // Nothing chosen (-1) counts as a WPA kind.
  const bool wpa = static_cast<unsigned>(index) > 1;
  edtShareKey->SetVisible(wpa);
  lblShareKey->SetVisible(wpa);
}

// Example: default key index 2 shows the "Key 3" row; nothing shows while cmbSelKey is hidden or
// its index is outside 0 to 3.
void TfrmEsy_SetWIFI::cmbSelKeyChange() {
  for (int k = 0; k < 4; ++k) {
    edtKey[k]->Hide();
    lblKey[k]->Hide();
    cmbHex[k]->Hide();
  }
  const int k = cmbSelKey->ItemIndex();
  if (!cmbSelKey->Visible() || k < 0 || k > 3) return;
  lblKey[k]->Show();
  edtKey[k]->Show();
  cmbHex[k]->Show();
}

// Security can be changed only while WiFi is in use; Apply and Refresh are enabled again after
// FormHide disabled them.
void TfrmEsy_SetWIFI::chkUseWiFiClick() {
  cmbSecurity->SetEnabled(chkUseWiFi->Checked());
  BitBtn2->SetEnabled(true);
  BitBtn3->SetEnabled(true);
}

void TfrmEsy_SetWIFI::Label1Click() {
  // Setting the box runs its click handler.
  chkUseWiFi->SetChecked(!chkUseWiFi->Checked());
}

// Typing a share key makes Apply and Refresh usable again after FormHide disabled them.
void TfrmEsy_SetWIFI::edtShareKeyChange() {
  BitBtn2->SetEnabled(true);
  BitBtn3->SetEnabled(true);
}

void TfrmEsy_SetWIFI::BitBtn2Click() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  // WiFi in use with no network named would cut a camera that is on WiFi off: nothing is
  // written until a network is chosen. (A kind-5 camera has no use box: it always needs one.)
  const bool use_wifi = camera->Kind == DevKind::kCtp || chkUseWiFi->Checked();
  // Blanks only count as no network.
  if (use_wifi && Trimmed(edtSSID->Text()).empty()) {
    platform::ui::MessageBox(
        LangText("IDS_CHOOSEWIFI", "Please choose a wireless network from the list first."),
        LangText("IDS_WARNING", "Warning"), platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
    return;
  }
  switch (camera->Kind) {
    case DevKind::kCtp:
      ApplyWiFiCtp();
      break;
    case DevKind::kDh:
      ApplyTarn();
      break;
    default:
      ApplyCgi(*camera);
      break;
  }
}

void TfrmEsy_SetWIFI::ApplyWiFiCtp() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera || !ctp_wifi_) return;  // nothing read: nothing to change
  // The security comes from the scanned network of exactly that name.
  const TWiFi2* network = nullptr;
  for (int i = 0; i < lstWiFi->Items().Count() && !network; ++i) {
    const TWiFi2* row = lstWiFi->Items().Data<TWiFi2>(i);
    if (row && row->ssid == edtSSID->Text()) network = row;
  }
  // An SSID that is not exactly a scanned row's name writes nothing and shows no message.
  if (!network) return;
  TDEVWiFi wifi = *ctp_wifi_;
  wifi.enable = 0;
  wifi.ssid = edtSSID->Text();
  CtpSecurity(*network, wifi.authmode, wifi.encryptype);
  // A WEP network shows the WEP key boxes in place of the share key: the key sent is the one
  // typed into the chosen box.
  const int wep_key = cmbSelKey->ItemIndex();
  // Example: WEP with default key index 2 sends edtKey[2]'s text; any other security sends the
  // share key.
  wifi.key = wifi.authmode == "WEP" && wep_key >= 0 && wep_key < 4 ? edtKey[wep_key]->Text()
                                                                   : edtShareKey->Text();
  bool restart = false;
  {
    platform::ui::BusyCursor busy;
    const CtpSocketPtr socket = GetCtpSocket(camera->IP, camera->HttpPort);
    if (socket && CtpSetWiFi(socket, wifi)) {
      *ctp_wifi_ = wifi;
      restart = RebootCtp(camera->IP, camera->HttpPort);
      if (!restart) ShowCantConnect();
    }
    // The socket is released whether or not the write succeeded.
    ReleaseCtpSocket(socket);
  }
  // The countdown starts after the busy cursor's scope has ended.
  if (restart) RestartWait(Global::SelectedMac);
}

// A std::system_error from starting the reboot thread counts as failure; other exceptions pass to
// the caller.
bool TfrmEsy_SetWIFI::RebootCtp(const std::string& Ip, int Port) {
  try {
    TRebootThread::Start(Ip, Port);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The camera's parameters are read anew so that fields this page does not edit keep the camera's
// values.
void TfrmEsy_SetWIFI::ApplyTarn() {
  if (!TarnDevice) return;
  std::optional<platform::ui::BusyCursor> busy(std::in_place);
  std::optional<TWifiParams> params =
      TarnDevice->GetWifiParams(Global::CamUser, Global::CamPassword);
  busy.reset();
  if (!params) return;
  params->enable = chkUseWiFi->Checked() ? 1 : 0;
  params->ssid = Trimmed(edtSSID->Text());
  params->wpa_psk = edtShareKey->Text();
  params->mode = cmbMode->ItemIndex();
  params->encrypt = cmbSecurity->ItemIndex();
  TarnDevice->StoreWifiParams(*params);
  busy.emplace();
  const int result = TarnDevice->SetWifi(Global::CamUser, Global::CamPassword);
  busy.reset();
  // Result 1 starts the countdown with the device's MAC, or an empty one without a device; 2
  // reports no connection; any other result does nothing more.
  if (result == 1) {
    const std::optional<TDevInfo> device = TarnDevice->GetDevice();
    RestartWait(device ? device->Mac : std::string());
  } else if (result == 2) {
    ShowCantConnect();
  }
}

// Every field is sent whatever the security, each combo as its index, with the channel fixed at 5.
void TfrmEsy_SetWIFI::ApplyCgi(const TDevInfo& Camera) {
  const std::string base = Global::LanUrl(Camera);
  const CgiForm form = FormOf(Camera);
  std::string url = base + form.prefix + "/set_wifi.cgi?next_url=rebootme.htm&" + form.login;
  url += "&channel=5";
  url += "&enable=" + std::to_string(chkUseWiFi->Checked() ? 1 : 0);
  url += "&ssid=" + Q(Trimmed(edtSSID->Text()));
  url += "&mode=" + std::to_string(cmbMode->ItemIndex());
  url += "&encrypt=" + std::to_string(cmbSecurity->ItemIndex());
  url += "&authtype=" + std::to_string(cmbAuthMode->ItemIndex());
  url += "&keyformat=" + std::to_string(chkHex->ItemIndex());
  url += "&defkey=" + std::to_string(cmbSelKey->ItemIndex());
  for (int k = 0; k < 4; ++k) {
    url += "&key" + std::to_string(k + 1) + "=" + Q(Trimmed(edtKey[k]->Text()));
  }
  for (int k = 0; k < 4; ++k) {
    url += "&key" + std::to_string(k + 1) + "_bits=" + std::to_string(cmbHex[k]->ItemIndex());
  }
  url += "&wpa_psk=" + Q(Trimmed(edtShareKey->Text()));
  bool restart = false;
  {
    platform::ui::BusyCursor busy;
    std::string reply;
    // The set reply must mention "reboot", else nothing more happens and no message is shown; the
    // reboot request carries no login fields in the URL, only the credentials Get hands to
    // HttpGet.
    if (!Get(url, reply) || reply.find("reboot") == std::string::npos) return;
    restart = Get(base + form.prefix + "/reboot.cgi?next_url=reboot.htm", reply);
  }
  if (restart) {
    RestartWait(Global::SelectedMac);
  } else {
    ShowCantConnect();
  }
}

// Countdown result 0 counts as success, 2 offers a second countdown after re-plugging the cable,
// and 1 goes back to the device list; any other value does nothing.
void TfrmEsy_SetWIFI::RestartWait(const std::string& Mac) {
  using namespace platform::ui;
  const int32_t r = RunCountdown(
      Session(), kRestartSeconds, Mac, Global::SelectedIp,
      LangText("IDS_REMOVELAN", "The camera is restarting, please disconnect the network cable."));
  if (r == 0) {
    wifi_set_mac_ = Global::SelectedMac;
    lblOK->SetCaption(LangText("IDS_SETWIFIOK",
                               "Setting WiFi successfully! Please click \"Next\" button to set up "
                               "the network access!"));
    // As the text says: a second Return goes on rather than writing and restarting again.
    Buttons.btnNext->SetFocus();
  } else if (r == 2) {
    const int answer = MessageBox(
        LangText("IDS_SETWIFIFAIL",
                 "The Camera can not be found, probably WiFi parameter setting is not correct, "
                 "please plug the network cable, re-set the WiFi parameters."),
        LangText("IDS_ERROR", "Error"), MB_YESNO | MB_ICONERROR);
    if (answer != IDYES) return;
    if (RunCountdown(Session(), kRestartSeconds, Global::SelectedMac, Global::SelectedIp,
                     LangText("IDS_PLUGLAN", "Please re-plug the network cable")) == 2) {
      MessageBox(LangText("IDS_NOFOUND",
                          "IP Camera is not found, whether to return to the \"Selecting\" "
                          "interface"),
                 LangText("IDS_WARNING", "Warning"), MB_OK | MB_ICONWARNING);
    }
  } else if (r == 1) {
    ShowPage("TfrmEsy_DevList");
  }
}

// The target page is looked up by this page's name; both moves return true.
bool TfrmEsy_SetWIFI::Back() {
  ShowPage(BackTarget("TfrmEsy_SetWIFI"));
  return true;
}

bool TfrmEsy_SetWIFI::Next() {
  ShowPage(NextTarget("TfrmEsy_SetWIFI"));
  return true;
}

// Registers the page under the same name ShowPage, BackTarget and NextTarget use.
void RegisterEsySetWifiPage() { RegisterPageClass<TfrmEsy_SetWIFI>("TfrmEsy_SetWIFI"); }
