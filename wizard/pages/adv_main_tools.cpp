// The advanced page's tools: the DDNS check, export of the list, port mapping, firmware upgrade
// and the hidden key command.
#include <QCoreApplication>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/ascii.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/checks/ddns_check_thread.h"
#include "wizard/checks/ddns_service.h"
#include "wizard/discovery/probe_protocols.h"
#include "wizard/discovery/search_protocols.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/easy_common.h"
#include "wizard/pages/port_forward.h"
#include "wizard/pages/upgrade_soft.h"

namespace {

// A field of an export line: camera names come from the network, and a TAB or line break in
// one would split its camera's line.
std::string ExportField(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// The MAC as the export writes it: "-" removed, blanks as "0", upper case; ":" stays.
std::string ExportMac(const std::string& mac) {
  std::string out;
  for (char c : mac) {
    if (c == '-') continue;
    out += c == ' ' ? '0' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The most bytes of the service's own text a message shows.
constexpr size_t kServiceTextShown = 200;

// What the service wrote, fit for a message box: its first line, at most kServiceTextShown
// bytes, without control bytes. A proxy's or portal's HTML page would make a box taller than
// the screen.
std::string ServiceText(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string out;
  for (char c : text) {
    if (out.size() >= kServiceTextShown) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    out += c;
  }
  return out;
}

void Inform(const std::string& text) {
  platform::ui::MessageBox(text, LangText("IDS_INFORMATION", "Information"),
                           platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
}

// One request to the DDNS service under the hourglass. False when it brought no answer.
bool AskDdnsService(const std::string& url, std::string& answer) {
  platform::ui::BusyCursor busy;
  answer.clear();
  return DdnsService::Ask(url, answer);
}

}  // namespace

void TfrmAdv_Main::spbCheckOuterUrlClick() {
  const TDevInfo* selected = SelectedDevice();
  const std::string outer = edOuterUrl->Text();
  const size_t dot = outer.find('.');
  if (selected == nullptr || dot == std::string::npos) return;
  // The field ends in ":" + the camera's HTTP port when the camera is reached on its own port;
  // the service listens on its own port of the bare host.
  std::string domain = outer.substr(dot);
  domain = domain.substr(0, domain.find(':'));
  const std::string host = "user" + domain;
  const std::string id = selected->DdnsId;
  const std::string password = selected->DdnsPwd;

  std::string answer;
  if (!AskDdnsService(DdnsService::GetRemoteUrl(host, id), answer)) {
    Inform(DdnsText("IDS_CANNOTCONNECTSERVER"));
    return;
  }
  const DdnsService::RemoteAnswer remote = DdnsService::ReadGetRemote(answer);
  if (remote.state == DdnsService::RemoteAnswer::kOnline) {
    Inform(LangText("IDS_CHECKNORM", "Check successfully."));
    return;
  }
  if (!remote.zero) {
    Inform(DdnsText("IDS_UNKNOWERR") + ServiceText(answer));
    return;
  }
  if (remote.state == DdnsService::RemoteAnswer::kNoId) {
    Inform(DdnsText("IDS_NOID"));
    return;
  }
  if (remote.state != DdnsService::RemoteAnswer::kOffline) {
    Inform(DdnsText("IDS_UNKNOWERR") + ServiceText(std::string_view(answer).substr(1)));
    return;
  }
  if (!AskDdnsService(DdnsService::CheckAuthUrl(host, id, password), answer)) {
    Inform(DdnsText("IDS_CANNOTCONNECTSERVER"));
    return;
  }
  switch (DdnsService::ReadCheckAuth(answer)) {
    case DdnsService::AuthAnswer::kOk:
      Inform(DdnsText("IDS_NOREG"));
      break;
    case DdnsService::AuthAnswer::kNoId:
      Inform(DdnsText("IDS_NOID"));
      break;
    case DdnsService::AuthAnswer::kNoAuth:
      Inform(DdnsText("IDS_ERRPWD"));
      break;
    case DdnsService::AuthAnswer::kOther:
      Inform(DdnsText("IDS_UNKNOWERR") +
             ServiceText(answer.empty() ? std::string_view() : std::string_view(answer).substr(1)));
      break;
  }
}

void TfrmAdv_Main::btnExportClick() {
  SaveDialog1->FileName = "ipcam.txt";
  if (!SaveDialog1->Execute()) return;
  const std::string path = SaveDialog1->FileName;
  const DeviceList& list = Session()->Devices();
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    const TDevInfo& d = list.Item(i);
    text += std::to_string(i + 1) + "\t" + KindToSeries(d.Kind) + "\t" + ExportField(d.DevName) +
            "\t" + ExportField(d.IP) + "\t" + ExportField(ExportMac(d.Mac)) + "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write file \"" + path + "\".");
}

void TfrmAdv_Main::BtnPortMapClick() {
  const TDevInfo* selected = SelectedDevice();
  if (selected == nullptr) return;
  const int kind = selected->Kind;
  auto dialog = std::make_unique<TfrmPortForward>(nullptr, Session()->Settings().router);
  dialog->FRouterIP = edGateway->IPString();
  dialog->AddNeed(edIP->IPString(), edPort->Text(), "TCP");
  // The data port's field is hidden for this kind, but it holds the camera's data port.
  if (kind == DevKind::kBin) dialog->AddNeed(edIP->IPString(), edDataPort->Text(), "TCP");
  dialog->ShowModal();
}

void TfrmAdv_Main::btnUpgradeClick() {
  const TDevInfo* selected = SelectedDevice();
  const std::string mac = selected ? selected->Mac : std::string();
  if (!UpgradeDevice(btnUpgrade->Tag())) return;
  if (selected != nullptr) RemoveAndFind(mac);
}

bool TfrmAdv_Main::UpgradeDevice(int kind) {
  std::string user;
  std::string password;
  {
    auto auth = std::make_unique<TfrmAuthInput>(this);
    auth->SetKind(kind);
    auth->edUser->SetText(Session()->DefaultUser());
    auth->edPwd->SetText(kind == DevKind::kCtp ? Session()->DefaultPassword() : "");
    if (auth->ShowModal() != mrOk) return false;
    user = std::string(platform::os::TrimBlanks(auth->edUser->Text()));
    password = std::string(platform::os::TrimBlanks(auth->edPwd->Text()));
  }
  btnUpgrade->SetEnabled(false);
  // No search passes and no ageing while the camera takes its new firmware. The timer goes
  // back to what it was (tests drive it by hand).
  const bool timer_was_on = Timer1->Enabled();
  Timer1->SetEnabled(false);
  SetCursor(TCursor::crHourGlass);
  struct Restore {
    TfrmAdv_Main* page;
    bool timer_on;
    ~Restore() {
      page->SetCursor(TCursor::crDefault);
      page->btnUpgrade->SetEnabled(true);
      page->Timer1->SetEnabled(timer_on);
    }
  } restore{this, timer_was_on};

  auto dialog = std::make_unique<TfrmUpgradeSoft>(nullptr);
  QCoreApplication::processEvents();
  dialog->FKind = kind;
  dialog->FIP = edIP->IPString();
  dialog->FPort = edPort->Value();
  dialog->FUser = user;
  dialog->FPassword = password;
  return dialog->ShowModal() == mrOk;
}

void TfrmAdv_Main::FormShortCut(int key, TShiftState shift, bool& Handled) {
  (void)Handled;  // the key goes on to the focused control
  if ((shift & (ssCtrl | ssAlt | ssShift)) != (ssCtrl | ssAlt | ssShift) || key != 'D') return;
  const TDevInfo* selected = SelectedDevice();
  if (selected == nullptr || selected->Kind != DevKind::kImagia) return;
  const std::string mac = selected->Mac;
  bool sent = false;
  try {
    sent = QueryImagiaByMac(Session()->Passes().IdUDPServer1, mac);
  } catch (const EProtocolInput&) {
    // A MAC the query cannot carry: nothing was sent.
  }
  if (sent) RemoveAndFind(mac);
}
