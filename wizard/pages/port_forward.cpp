/*
 * Runs a dialog that writes port mappings to a router through a plugin library chosen per router.
 * At creation it fills the router list from Router.ini, downloading the file when no local copy is
 * found, and throws when none can be had. AddNeed collects the wanted mappings in dsNeed. OK reads
 * the router's table through the plugin into dsRouter, marks clashes and asks before replacing
 * them, appends the rest, then writes the table back and checks the reply. The third button
 * compares the installed plugin's version with the remote one and downloads a newer one on
 * request.
 */
#include "wizard/pages/port_forward.h"

#include <optional>
#include <stdexcept>

#include "foundation/convert.h"
#include "foundation/forms/lang_apply.h"
#include "foundation/option_file.h"
#include "foundation/str_res.h"
#include "foundation/tools_net.h"
#include "platform/net/http_client.h"
#include "platform/os/paths.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/pictures/pictures.h"
#include "wizard/router/file_version.h"
#include "wizard/router/port_list_xml.h"
#include "wizard/router/router_plugin.h"

using platform::ui::MB_ICONERROR;
using platform::ui::MB_ICONINFORMATION;
using platform::ui::MB_ICONQUESTION;
using platform::ui::MB_ICONWARNING;
using platform::ui::MB_OK;
using platform::ui::MB_YESNO;

namespace {

// When width is at least the text's size, the whole text is returned.
std::string Cut(const std::string& text, size_t width) { return text.substr(0, width); }

void Error(const char* key) { StrRes::MsgBox(key, "IDS_ERROR", MB_OK | MB_ICONERROR); }

// The first visible router row for the wanted port and protocol, else for the port with
// "TCP+UDP"; null when there is none.
TPortRow* RouterRowFor(TPortTable& dsRouter, const TPortRow& need) {
  // The exact protocol is tried across all rows first, so a "TCP" row wins over an earlier
  // "TCP+UDP" row for the same port.
  for (const char* protocol : {need.Protocol.c_str(), "TCP+UDP"}) {
    for (TPortRow* r : dsRouter.Visible()) {
      if (r->PPort == need.PPort && r->Protocol == protocol) return r;
    }
  }
  return nullptr;
}

}  // namespace

std::string DefaultRouterUser() {
  // This is read from the Login section, key User, of option.ini; the literal is used when the key
  // is absent.
  return TOptionFile("option.ini").ReadString("Login", "User", "rediz");
}

TfrmPortForward::TfrmPortForward(TComponent* AOwner, TRouterSettings settings)
    : TForm(AOwner), settings_(std::move(settings)) {
  SetName("frmPortForward");
  SetCaption("Port Mapping of Router");
  SetBounds(0, 0, 370, 190);
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);

  Label1 = CreateControl<TLabel>(this, this, "Label1", 16, 20, 100, 16);
  Label1->SetCaption("Router brand:");
  cmbRouter = CreateControl<TComboBox>(this, this, "cmbRouter", 124, 16, 226, 22);
  cmbRouter->SetStyle(csDropDownList);
  Label2 = CreateControl<TLabel>(this, this, "Label2", 16, 52, 100, 16);
  Label2->SetCaption("User Name:");
  edtUser = CreateControl<TEdit>(this, this, "edtUser", 124, 48, 226, 22);
  edtUser->SetText(DefaultRouterUser());
  Label3 = CreateControl<TLabel>(this, this, "Label3", 16, 84, 100, 16);
  Label3->SetCaption("Password:");
  edtPassword = CreateControl<TEdit>(this, this, "edtPassword", 124, 80, 226, 22);
  edtPassword->SetPasswordChar('*');
  BitBtn3 = CreateControl<TBitBtn>(this, this, "BitBtn3", 16, 130, 120, 28);
  BitBtn3->SetCaption("&New Version");
  Pictures::LoadGlyph(BitBtn3, "glyph_download");
  BitBtn3->OnClick = [this] { BitBtn3Click(); };
  BitBtn1 = CreateControl<TBitBtn>(this, this, "BitBtn1", 162, 130, 90, 28);
  BitBtn1->SetCaption("&OK");
  Pictures::LoadGlyph(BitBtn1, "glyph_ok");
  BitBtn1->SetDefault(true);
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  BitBtn2 = CreateControl<TBitBtn>(this, this, "BitBtn2", 260, 130, 90, 28);
  BitBtn2->SetCaption("&Cancel");
  Pictures::LoadGlyph(BitBtn2, "glyph_cancel");
  BitBtn2->SetCancel(true);
  BitBtn2->OnClick = [this] { BitBtn2Click(); };

  // An error of the creation is shown and the dialog still opens (with what it has).
  try {
    FormCreate();
  } catch (...) {
    platform::ui::HandleException();
  }
}

TfrmPortForward::~TfrmPortForward() { DestroyComponents(); }

void TfrmPortForward::FormCreate() {
  // The busy cursor is optional so it can be dropped before the throw, letting the constructor's
  // handler show the error under the normal cursor.
  std::optional<platform::ui::BusyCursor> busy(std::in_place);
  StrRes::ApplyLanguage(this);
  dsNeed = TPortTable();
  dsRouter = TPortTable();
  ReadSetupUrls(settings_.maker_host);

  std::string folder = RouterFolder(false);
  std::string list = folder.empty() ? std::string() : FileInFolder(folder, "Router.ini");
  if (list.empty() || !platform::os::FileExists(list)) {
    folder = RouterFolder(true);
    if (!folder.empty()) {
      list = FileInFolder(folder, "Router.ini");
      const std::string url = RouterUrl;
      // The lambda captures by reference and list is tested right after, so this relies on the
      // work having finished when RunInBackground returns.
      RunInBackground([&] { Download(url, list, settings_); });
    }
  }
  // This is checked again because the download may have failed; the throw reaches the
  // constructor's catch.
  if (list.empty() || !platform::os::FileExists(list)) {
    busy.reset();
    throw std::runtime_error(StrRes::GetString("IDS_READROUTER_ERROR"));
  }
  ReadRouterList(list, cmbRouter->Items());
  if (cmbRouter->Items().Count() > 0) cmbRouter->SetItemIndex(0);
  FHasPort2 = false;
}

void TfrmPortForward::AddNeed(const std::string& address, const std::string& port_text,
                              const std::string& protocol) {
  const int port = Convert::StrToInt(port_text);
  // Both the public and the private port columns are checked, and only the first visible row per
  // column is acted on. A row with the same port but another address shows IDS_INPUT_EXISTS and
  // adds nothing. The same address with another protocol, unless it is "TCP+UDP", also adds
  // nothing. An invalid row is deleted so that the new need replaces it.
  for (int TPortRow::*field : {&TPortRow::PPort, &TPortRow::PrPort}) {
    for (TPortRow* r : dsRouter.Visible()) {
      if (r->*field != port) continue;
      if (r->IP != address) {
        Error("IDS_INPUT_EXISTS");
        return;
      }
      if (r->Protocol != protocol && r->Protocol != "TCP+UDP") return;
      if (r->Status == kStatusInvalid) dsRouter.Delete(r->ID);
      break;
    }
  }
  TPortRow need;
  need.name = Cut(address, kNameWidth);
  need.IP = Cut(address, kIPWidth);
  need.PPort = need.PrPort = port;
  need.PPort2 = need.PrPort2 = port;
  need.Protocol = Cut(protocol, kProtocolWidth);
  need.Status = kStatusValid;
  // 1 means append. FindConflicts sets 0 for a mapping the router already has, and MergeNeeds
  // copies the value into the router row.
  need.isUpdate = 1;
  dsNeed.Append(std::move(need));
}

const TRouter* TfrmPortForward::SelectedRouter() const {
  const int i = cmbRouter->ItemIndex();
  // Returns null when nothing is chosen or the index is outside the items.
  if (i < 0 || i >= cmbRouter->Items().Count()) return nullptr;
  return cmbRouter->Items().Data<TRouter>(i);
}

std::string TfrmPortForward::PluginPath(const TRouter& router) const {
  std::string folder = RouterFolder(false);
  // Without a local router folder the plugin is looked for in a Router folder under the program
  // folder.
  if (folder.empty()) folder = platform::os::JoinPath(platform::os::ProgramFolder(), "Router");
  return FileInFolder(folder, router.RPath);
}

void TfrmPortForward::ShowCodeMessage(uint8_t code) { Error(PluginMessageKey(code)); }

uint8_t TfrmPortForward::CallPlugin(const std::string& library_path, const char* export_name,
                                    std::string& xml) {
  // The edits are read here on the main thread before the work starts. xml goes both ways:
  // GetPortForward fills it, and SetPortForward takes the request in it and leaves the reply.
  const std::string user = edtUser->Text();
  const std::string password = edtPassword->Text();
  uint8_t code = 0;
  RunInBackground(
      [&] { code = ::CallPlugin(library_path, export_name, FRouterIP, user, password, xml); });
  return code;
}

bool TfrmPortForward::ReadRouterXml(const std::string& xml) {
  return ::ReadRouterXml(xml, dsRouter, FMaxCount, FHasPort2);
}

std::string TfrmPortForward::BuildXml() const { return ::BuildXml(dsRouter, FMaxCount, FHasPort2); }

bool TfrmPortForward::VerifyReply(const std::string& sent, const std::string& reply) {
  return ::VerifyReply(sent, reply);
}

bool TfrmPortForward::FindConflicts() {
  bool clash = false;
  for (TPortRow* need : dsNeed.Visible()) {
    const TPortRow* r = RouterRowFor(dsRouter, *need);
    if (!r) continue;
    // A mapping to the camera that the router keeps switched off is replaced like a foreign
    // one: taken as done, the port would stay closed though the write verifies.
    if (r->IP != need->IP || r->Status == kStatusInvalid) {
      // The need stays out of MergeNeeds until ReplaceConflicts clears isUse, and clash makes
      // BitBtn1Click ask before replacing.
      need->isUse = true;
      clash = true;
    } else {
      // The router already has this mapping switched on, so nothing is appended for it.
      need->isUpdate = 0;
    }
  }
  return clash;
}

void TfrmPortForward::ReplaceConflicts() {
  for (TPortRow* need : dsNeed.Visible()) {
    if (!need->isUse) continue;
    if (TPortRow* r = RouterRowFor(dsRouter, *need)) {
      // The row is checked again with the same condition, so only the row that clashed is marked
      // 3; isUse is then cleared so MergeNeeds appends the need.
      if (r->IP != need->IP || r->Status == kStatusInvalid) r->isUpdate = 3;
    }
    need->isUse = false;
  }
}

void TfrmPortForward::MergeNeeds() {
  for (const TPortRow* need : dsNeed.Visible()) {
    // Needs still marked as clashing or already present on the router are skipped.
    if (need->isUse || need->isUpdate == 0) continue;
    TPortRow row;
    row.IP = Cut(need->IP, kIPWidth);
    row.PPort = need->PPort;
    row.PrPort = need->PrPort;
    row.Protocol = Cut(need->Protocol, kProtocolWidth);
    // The second ports are copied only when the router's table has them.
    if (FHasPort2) {
      row.PPort2 = need->PPort2;
      row.PrPort2 = need->PrPort2;
    }
    row.Status = kStatusValid;
    row.isUpdate = need->isUpdate;
    row.name = Cut(need->IP + ":" + std::to_string(need->PPort), kNameWidth);
    dsRouter.Append(std::move(row));
  }
}

void TfrmPortForward::BitBtn1Click() {
  // A fresh start for the wanted rows: what an earlier run marked no longer holds for the
  // list read now.
  for (TPortRow& need : dsNeed.AllRows()) {
    need.isUse = false;
    need.isUpdate = 1;
  }
  const TRouter* router = SelectedRouter();
  // An empty list gets its own message, with built-in text when the resource is missing, rather
  // than a request to choose.
  if (!router && cmbRouter->Items().Count() == 0) {
    // Nothing to choose from: say so, rather than ask for a choice.
    std::string text = StrRes::GetString("IDS_NOROUTERLIST");
    if (text.empty()) {
      text =
          "There is no router list, so there is no router to choose. Check the computer's "
          "Internet connection and open this dialog again, or set up the port mapping on the "
          "router's own web page.";
    }
    const std::string caption = StrRes::GetString("IDS_ERROR");
    StrRes::SyncTextCodePage();
    platform::ui::MessageBox(text, caption.empty() ? "Error" : caption, MB_OK | MB_ICONERROR);
    return;
  }
  if (!router) {
    Error("IDS_SELECTROUTER_ERROR");
    cmbRouter->SetFocus();
    return;
  }
  if (edtUser->Text().empty()) {
    Error("IDS_NOUSER");
    edtUser->SetFocus();
    return;
  }
  std::optional<platform::ui::BusyCursor> busy(std::in_place);
  // The cursor is dropped before each error box; stop returns void, so "return stop(...)" ends the
  // click.
  auto stop = [&busy](const char* key) {
    busy.reset();
    Error(key);
  };
  const std::string plugin = PluginPath(*router);
  if (!platform::os::FileExists(plugin)) return stop("IDS_DLL_NOTFOUND");
  if (!dsNeed.HasVisible()) return stop("IDS_SELECTPORT_ERROR");

  std::string xml;
  uint8_t code = CallPlugin(plugin, "GetPortForward", xml);
  if (code != kPluginOk) return stop(PluginMessageKey(code));
  if (!ReadRouterXml(xml)) return stop("IDS_GETROUTER_ERROR");

  if (FindConflicts()) {
    // If the user declines, nothing has been written and dsRouter stays as read. The next click
    // resets the needs.
    busy.reset();
    if (StrRes::MsgBox("IDS_PORT_USING", "IDS_ERROR", MB_YESNO | MB_ICONQUESTION) !=
        platform::ui::IDYES) {
      return;
    }
    busy.emplace();
    ReplaceConflicts();
  }
  MergeNeeds();

  std::string request = BuildXml();
  if (request.empty()) return stop("IDS_CREATEXML_ERROR");
  // This copy is kept because CallPlugin overwrites request with the router's reply, and
  // VerifyReply compares the two.
  const std::string sent = request;
  code = CallPlugin(plugin, "SetPortForward", request);
  if (code != kPluginOk) return stop(PluginMessageKey(code));
  if (!VerifyReply(sent, request)) return stop("IDS_PORTFORWART_ERR");
  busy.reset();
  StrRes::MsgBox("IDS_PORTFORWARD_OK", "IDS_INFORMATION", MB_OK | MB_ICONINFORMATION);
  SetModalResult(mrOk);
}

void TfrmPortForward::BitBtn2Click() { SetModalResult(mrCancel); }

void TfrmPortForward::BitBtn3Click() {
  std::optional<platform::ui::BusyCursor> busy(std::in_place);
  BitBtn3->SetEnabled(false);
  // The destructor enables the button again on every return path.
  struct Reenable {
    TBitBtn* button;
    ~Reenable() { button->SetEnabled(true); }
  } reenable{BitBtn3};
  const TRouter* router = SelectedRouter();
  if (!router) return;
  const TRouter entry = *router;
  const std::string plugin = PluginPath(entry);

  std::optional<std::string> remote;
  RunInBackground([&] { remote = RemoteRouterVersion(entry.Index, settings_); });
  const bool installed = platform::os::FileExists(plugin);
  busy.reset();
  // When no plugin is installed, the version check is skipped and the user is asked to download
  // straight away.
  if (installed && !remote) {
    // Without the remote list nothing is known to be newer; "no new version" would mislead.
    Error("IDS_DOWNLOAD_DLL_ERROR");
    return;
  }
  // A result of 0 or more means the installed file is not older than the remote version.
  if (installed && TTools_Net::CompareVersion(FileVersionText(plugin), *remote) >= 0) {
    StrRes::MsgBox("IDS_NO_NewVERSION", "IDS_INFORMATION", MB_OK | MB_ICONWARNING);
    return;
  }
  if (StrRes::MsgBox("IDS_DOWNLOAD_INFO", "IDS_INFORMATION", MB_YESNO | MB_ICONQUESTION) !=
      platform::ui::IDYES) {
    return;
  }
  busy.emplace();
  // If RouterFolder(true) gives no folder, the download counts as failed.
  bool ok = !RouterFolder(true).empty();
  if (ok) {
    const std::string url = DownDllURL + platform::net::PercentEncode(entry.RPath);
    const std::string target = PluginPath(entry);
    RunInBackground([&] { ok = Download(url, target, settings_); });
  }
  busy.reset();
  if (!ok) {
    Error("IDS_DOWNLOAD_DLL_ERROR");
    return;
  }
  // The remote version is stored, or empty text when it could not be read.
  WriteRouterVersion(entry.Index, remote.value_or(""));
}

void TfrmPortForward::RunInBackground(const std::function<void()>& work) {
  // Everything that runs in the background goes through platform::ui::RunBusy.
  platform::ui::RunBusy(work);
}
