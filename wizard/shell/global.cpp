// global.cpp
#include "wizard/shell/global.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/str_res.h"
#include "platform/os/code_page.h"
#include "platform/os/shell.h"
#include "platform/os/single_instance.h"
#include "platform/ui/component.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/discovery/device_list.h"

namespace Global {

// SelectedMac and SelectedIp are read only by CurrentDevice, MAC first. Nothing in this unit sets
// any of these values, and ClearState empties only the four texts.
std::string SelectedMac;
std::string SelectedIp;
std::string CamUser;
std::string CamPassword;
int32_t CameraNo = 0;
bool Authenticated = false;

std::string SingleInstanceName = "Quorvin";
// The quit is queued, not called, so it runs once control is back in the event loop rather than
// inside CheckSingleInstance. Tests put a counter here instead.
std::function<void()> TerminateApplication = [] {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
};

namespace {

// A dynamic property on the form's widget. SetWindowClass writes it and RaiseMainWindow compares
// it, so a window is found by class and not by caption.
constexpr const char* kWindowClassProperty = "zvWindowClass";

// Held by the first copy until the process ends.
std::unique_ptr<platform::os::SingleInstanceGuard>& HeldGuard() {
  // A function-local static: it is built on first use and destroyed at process end, which lets go
  // of the guard. ReleaseSingleInstanceForTesting empties it earlier.
  static std::unique_ptr<platform::os::SingleInstanceGuard> guard;
  return guard;
}

// Restores and raises this process's top-level window of class "TfrmMain". Its caption is not
// compared: a language change since the start renames the window.
void RaiseMainWindow() {
  // Widgets without the property read as an empty string and are skipped. Only the first widget
  // with the main class is restored.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->property(kWindowClassProperty).toString() != QLatin1String(kMainWindowClass)) continue;
    // Clearing only the minimized bit restores the window and keeps other bits, such as maximized,
    // before show() and raise().
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
    return;
  }
}


}  // namespace

void ClearState() {
  SelectedMac.clear();
  SelectedIp.clear();
  CamUser.clear();
  CamPassword.clear();
}

void GetJsVar(std::string_view Text, std::string_view Name, std::string& Value) {
  const std::string key = "var " + std::string(Name);
  // Each later search starts one past the previous hit. So in "var ddns_username=...;var
  // ddns_user=...;" the longer name is passed over and the second statement is found.
  for (size_t at = Text.find(key); at != std::string_view::npos; at = Text.find(key, at + 1)) {
    const size_t eq = at + key.size();
    // A longer name that merely begins with Name is another variable.
    if (eq >= Text.size() || Text[eq] != '=') continue;
    // Example: "var t='a;b';" with Name "t". The value runs from after "=" to the first ";",
    // giving "'a", and the quote removal leaves "a"; quoted text is not skipped.
    const size_t semi = Text.find(';', at);
    if (semi == std::string_view::npos) return;
    // A ";" inside the name itself leaves nothing between "=" and ";".
    std::string value(semi > eq ? Text.substr(eq + 1, semi - (eq + 1)) : std::string_view());
    // Every single quote goes, inner ones too: "'it''s'" becomes "its".
    std::erase(value, '\'');
    Value = std::move(value);
    return;
  }
}

void SetWindowClass(TForm* form, const std::string& class_name) {
  if (form && form->Widget()) {
    form->Widget()->setProperty(kWindowClassProperty, QString::fromStdString(class_name));
  }
}

bool CheckSingleInstance(const std::string& Title) {
  // A repeat call in the running copy finds the guard already held and returns true without
  // touching the lock again.
  auto& held = HeldGuard();
  if (!held) {
    auto guard = std::make_unique<platform::os::SingleInstanceGuard>(SingleInstanceName);
    // Set before Acquire: the guard's thread may call it as soon as the lock is held.
    guard->OnRaiseRequest = [] { platform::ui::PostToMainThread([] { RaiseMainWindow(); }); };
    // When Acquire fails, the local guard is destroyed at the end of this block, and the warning
    // path below runs.
    if (guard->Acquire()) {
      held = std::move(guard);
      return true;
    }
  } else {
    return true;  // this process already is the running copy
  }

  platform::ui::MessageBox(Global::FormatOne(StrRes::GetString("IDS_RUNNED"), Title),
                           StrRes::GetString("IDS_WARNING"),
                           platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
  // A short-lived guard of the same name carries the raise request to the running copy. It is
  // destroyed right after, and the result of RequestRaise is not checked.
  platform::os::SingleInstanceGuard(SingleInstanceName).RequestRaise();
  // An empty TerminateApplication asks nothing to end, but false is still returned.
  if (TerminateApplication) TerminateApplication();
  return false;
}

void ReleaseSingleInstanceForTesting() { HeldGuard().reset(); }

std::string DefaultLanguage() {
  switch (platform::os::OemCodePage()) {
    case 863:
      return "fr";
    case 932:
      return "jp";
    case 936:
      return "cn";
    case 950:
      return "b5";
    case 1144:
      return "Ita";
    case 1145:
      return "spa";
    default:
      return "en";
  }
}

std::optional<TDevInfo> CurrentDevice(const DeviceList& list) {
  // The MAC is tried first, so the camera is still found after the IP step moved it. The IP is
  // used only when no row has the MAC.
  int row = list.FindItemByMac(SelectedMac);
  if (row < 0) row = list.FindItemByIp(SelectedIp);
  if (row < 0) return std::nullopt;
  return list.Item(row);
}

std::string OnlineCdAddress(std::string address, std::string_view lang) {
  // For "cn" the address is returned untouched, with no trimming or replacement.
  if (lang == "cn") return address;
  const std::string_view blanks = " \t\r\n";
  const size_t first = lang.find_first_not_of(blanks);
  // lang is trimmed of spaces, tabs, CR and LF. Example: " fr\r\n" and "setup_cn.htm" give
  // "setup_fr.htm". An all-blank lang gives an empty code, so "_cn." becomes "_.".
  const std::string code(first == std::string_view::npos
                             ? std::string_view()
                             : lang.substr(first, lang.find_last_not_of(blanks) - first + 1));
  const std::string from = "_cn.";
  const std::string to = "_" + code + ".";
  for (size_t at = address.find(from); at != std::string::npos;
       at = address.find(from, at + to.size())) {
    address.replace(at, from.size(), to);
  }
  return address;
}

bool MayOpenUrl(std::string_view url) {
  const auto starts_with = [url](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(), [](char p, char c) {
             return p == std::tolower(static_cast<unsigned char>(c));
           });
  };
  if (!starts_with("http://") && !starts_with("https://")) return false;
  // Bytes up to 0x20 (space and controls) and 0x7F reject the url. Bytes above 0x7F pass thanks to
  // the unsigned cast.
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

std::string LanUrl(const TDevInfo& record) {
  std::string url = "http://" + record.IP;
  if (record.HttpPort != 80) url += ":" + std::to_string(record.HttpPort);
  return url;
}

std::string DdnsDomain(const TDevInfo& record) {
  const std::string& server = record.DdnsServer;
  const size_t dot = server.find('.');
  if (dot == std::string::npos) return {};
  const size_t colon = server.find(':', dot);
  return server.substr(dot, colon == std::string::npos ? std::string::npos : colon - dot);
}

std::string DetailOuterUrl(const TDevInfo& record, std::string_view no_dot_domain) {
  // Without an ID there is no host name to build ("http://.example.com" reaches nothing).
  if (record.DdnsId.empty() || record.DdnsServer.empty()) return {};
  const std::string domain = DdnsDomain(record);
  if (domain.empty()) {
    if (no_dot_domain.empty()) return {};
    return "http://" + record.DdnsId + std::string(no_dot_domain);
  }
  std::string url = "http://" + record.DdnsId + domain;
  // Only this branch adds a port. The no-dot address above never carries one, whatever OuterPort
  // is.
  if (record.OuterPort == 1 && record.HttpPort != 80) {
    url += ":" + std::to_string(record.HttpPort);
  }
  return url;
}

// An empty no_dot_domain makes a server without "." give an empty address.
std::string OuterUrl(const TDevInfo& record) { return DetailOuterUrl(record, {}); }

void LanUrl(const std::optional<TDevInfo>& record, std::string& Url) {
  if (record) Url = LanUrl(*record);
}

void DdnsDomain(const std::optional<TDevInfo>& record, std::string& Domain) {
  if (record) Domain = DdnsDomain(*record);
}

void OuterUrl(const std::optional<TDevInfo>& record, std::string& Url) {
  if (record) Url = OuterUrl(*record);
}

std::string FormatOne(std::string Text, const std::string& Arg) {
  // Only the first "%s" is replaced, and Arg goes in as is. A "%s" in Arg or a later one in Text
  // stays as text.
  const auto at = Text.find("%s");
  if (at != std::string::npos) Text.replace(at, 2, Arg);
  return Text;
}

}  // namespace Global

void OpenCameraUrl(const std::string& url) {
  // A rejected address is dropped without a message.
  if (Global::MayOpenUrl(url)) platform::os::OpenWithDesktop(url);
}
