// global.h
//
// What the wizard's pages share about the one camera the easy mode is setting up (the wizard
// state variables), and the small functions several units call: the CGI value extractor, the
// single-instance guard, the default language, and the lookups that turn the shared state into
// a device record and into web addresses.
//
// The state variables and the lookups belong to the main thread. GetJsVar touches no shared
// state and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wizard/camera/dev_info.h"

class DeviceList;
class TForm;

namespace Global {

// The wizard state variables. The texts are empty at start and emptied when the program ends.
extern std::string SelectedMac;  // Mac of the camera chosen on the device step
extern std::string SelectedIp;   // its IP; follows the camera when the IP step moved it
extern std::string CamUser;      // login for the chosen camera
extern std::string CamPassword;
extern int32_t CameraNo;    // 1-based number of the camera being set up
extern bool Authenticated;  // the chosen camera's login has been confirmed

// Empties the four texts (program end; tests).
void ClearState();

// Extracts the value of "var <Name>=...;" from a camera CGI reply: the text after the "=" up to
// the next ";", with every single quote removed (double quotes stay). Only a statement for
// exactly this name matches, so ddns_user never finds ddns_username. Value is left as it was
// when there is no such statement or it has no ";".
void GetJsVar(std::string_view Text, std::string_view Name, std::string& Value);

// The window class the running copy's main window is found by.
inline constexpr const char* kMainWindowClass = "TfrmMain";
// Gives `form` a window class name, so that a second copy can find it with its caption.
void SetWindowClass(TForm* form, const std::string& class_name);

// True when this is the only running copy (the guard then stays held until the process ends).
// Otherwise shows IDS_RUNNED with `Title` in place of its "%s", asks the running copy to restore
// and raise its "TfrmMain" window (whatever its caption has become), asks this application to
// terminate and returns false.
bool CheckSingleInstance(const std::string& Title);
// The guard's name; one per user ("Quorvin" by default, tests choose their own).
extern std::string SingleInstanceName;
// How this copy is asked to end (by default a quit queued on the application's event loop).
extern std::function<void()> TerminateApplication;
// Drops the guard this process holds, so a test can play both copies.
void ReleaseSingleInstanceForTesting();

// `Text` with `Arg` in place of its first "%s". Message texts come from language files, so they
// are filled this way and never used as a format string.
std::string FormatOne(std::string Text, const std::string& Arg);

// The language code for the system's OEM code page: 863 "fr", 932 "jp", 936 "cn", 950 "b5",
// 1144 "Ita", 1145 "spa", any other "en". The caller checks that its file exists.
std::string DefaultLanguage();

// The distributor's online-CD address `address` for language `lang`: unless `lang` is "cn",
// every "_cn." in it (case-sensitive) becomes "_" + the trimmed `lang` + ".". It is opened as
// the distributor wrote it, not checked like a camera's address.
std::string OnlineCdAddress(std::string address, std::string_view lang);

// ----- the main window's lookups (plain values in, plain values out) -----

// A copy of the list's record of the chosen camera: the row whose Mac is SelectedMac, else the
// row whose IP is SelectedIp, else none. A copy, since the row may age out while a page waits.
std::optional<TDevInfo> CurrentDevice(const DeviceList& list);

// "http://" + IP, then ":" + HttpPort unless HttpPort is 80.
std::string LanUrl(const TDevInfo& record);
// The domain part of DdnsServer: from its first "." to the end, cut at the first ":" after
// it; empty when DdnsServer has no ".".
std::string DdnsDomain(const TDevInfo& record);
// The camera's address from outside: "http://" + DdnsId + DdnsDomain, then ":" + HttpPort when
// OuterPort is 1 and HttpPort is not 80. Empty when DdnsId or DdnsServer is empty, or when
// DdnsServer has no ".".
std::string OuterUrl(const TDevInfo& record);
// The same rule as the advanced page's details show it: a DdnsServer without "." gives
// "http://" + DdnsId + `no_dot_domain` (the maker's domain, which begins with "."; no port).
// With an empty `no_dot_domain` this is OuterUrl.
std::string DetailOuterUrl(const TDevInfo& record, std::string_view no_dot_domain);

// Whether a camera's address may be handed to the desktop's browser: an http:// or https://
// address (any case) without blanks, control bytes or DEL. The address is built from what a
// camera reports, so nothing else is opened.
bool MayOpenUrl(std::string_view url);

// The forms that leave the result untouched when there is no record.
void LanUrl(const std::optional<TDevInfo>& record, std::string& Url);
void DdnsDomain(const std::optional<TDevInfo>& record, std::string& Domain);
void OuterUrl(const std::optional<TDevInfo>& record, std::string& Url);

}  // namespace Global

// Hands a camera's address to the desktop's browser when it may be opened (Global::MayOpenUrl);
// anything else, an empty text included, opens nothing. Main thread.
void OpenCameraUrl(const std::string& url);
