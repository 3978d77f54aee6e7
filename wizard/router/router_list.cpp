/*
 * Works out where the model list and the plug-ins come from and brings them to disk. ReadSetupUrls
 * fills the two program-wide addresses, and RemoteRouterVersion then fetches a temporary copy of
 * the list through Download. ReadRouterList turns a local list into items. It uses EntryNumbers to
 * visit only the entry numbers the file names, and PluginFileName to drop any rpath that is not a
 * bare file name.
 */
#include "wizard/router/router_list.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/convert.h"
#include "foundation/str_res.h"
#include "platform/net/http_client.h"
#include "platform/os/ascii.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"
#include "platform/ui/strings.h"

// Both stay empty until ReadSetupUrls runs, and RemoteRouterVersion fetches from RouterUrl as it
// stands at that moment.
std::string RouterUrl;
std::string DownDllURL;

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         platform::os::EqualsIgnoreCase(text.substr(text.size() - tail.size()), tail);
}

// The entry numbers the file's "rpath<n>" keys name, in ascending order; a number written
// other than as to_string gives it (a sign, leading zeros) names no entry.
std::set<int> EntryNumbers(const platform::os::IniFile& ini) {
  std::set<int> numbers;
  for (const std::string& key : ini.ReadSection("ROUTER")) {
    // A bare "rpath" (length 5) and keys with other prefixes are skipped; the prefix matches in
    // any case, so "RPATH5" counts.
    if (key.size() <= 5 || !platform::os::EqualsIgnoreCase(key.substr(0, 5), "rpath")) continue;
    int n = 0;
    const std::string digits = key.substr(5);
    // Digits only, then a round trip through to_string: "rpath07" gives n = 7, but "7" differs
    // from "07", so it is dropped; "rpath-1" fails the digit check and "rpath0" fails n >= 1.
    if (digits.find_first_not_of("0123456789") == std::string::npos &&
        Convert::TryStrToInt(digits, n) && std::to_string(n) == digits && n >= 1) {
      numbers.insert(n);
    }
  }
  return numbers;
}

}  // namespace

void ReadSetupUrls(const std::string& maker_host) {
  // A missing file or an empty value gives "/router/router.txt", while a file without the key gets
  // ReadString's default "/router/Router.txt"; the tests expect both spellings.
  const std::string when_missing_list = maker_host + "/router/router.txt";
  const std::string when_missing_dll = maker_host + "/router/";
  std::optional<std::string> config =
      platform::os::FindCaseInsensitive(platform::os::ProgramFolder(), "config.ini");
  if (!config) {
    RouterUrl = when_missing_list;
    DownDllURL = when_missing_dll;
    return;
  }
  platform::os::IniFile ini(*config);
  RouterUrl = ini.ReadString("Setup", "RouterUrl", maker_host + "/router/Router.txt");
  if (RouterUrl.empty()) RouterUrl = when_missing_list;
  DownDllURL = ini.ReadString("Setup", "DownDllURL", when_missing_dll);
  if (DownDllURL.empty()) DownDllURL = when_missing_dll;
}

std::string PluginFileName(std::string_view rpath) {
  if (rpath.empty() || rpath == "." || rpath == "..") return "";
  for (char c : rpath) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return "";
  }
  // Any ".." anywhere is refused, not only as a whole name, so "a..b.dll" also gives empty.
  if (rpath.find("..") != std::string_view::npos) return "";
  std::string name(rpath);
  // Only the suffix changes, and it matches in any case: "TPLINK.DLL" becomes "TPLINK.so".
  if (EndsWithNoCase(name, ".dll")) name = name.substr(0, name.size() - 4) + ".so";
  return name;
}

std::string RouterFolder(bool create) {
  const std::string program = platform::os::ProgramFolder();
  std::optional<std::string> found = platform::os::FindCaseInsensitive(program, "Router");
  if (found && platform::os::DirectoryExists(*found)) return *found;
  const std::string made = platform::os::JoinPath(program, "Router");
  if (create && platform::os::ForceDirectories(made)) return made;
  return "";
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
  std::optional<std::string> found = platform::os::FindCaseInsensitive(folder, name);
  return found ? *found : platform::os::JoinPath(folder, name);
}

bool ReadRouterList(const std::string& list_file, TStrings& items) {
  platform::os::IniFile ini(list_file);
  const int count = ini.ReadInteger("Router", "Count", 0);
  bool added = false;
  // Only the entries the file holds are read: a Count of a few billions costs nothing, and no
  // counter runs up to it.
  for (const int i : EntryNumbers(ini)) {
    // The numbers ascend, so the first one past Count ends the loop: with Count 2147483646, entry
    // 2147483647 is never read.
    if (i > count) break;
    const std::string n = std::to_string(i);
    const std::string name = ini.ReadString("ROUTER", "R" + StrRes::CurLang + "Name" + n, "");
    const std::string file = PluginFileName(ini.ReadString("ROUTER", "rpath" + n, ""));
    // An entry without a name in the current language, or with a rejected rpath, is skipped, and
    // later entries are still read.
    if (name.empty() || file.empty()) continue;
    items.AddObject(name, TRouter{i, name, file});
    added = true;
  }
  return added;
}

bool Download(const std::string& url, const std::string& target, const TRouterSettings& settings) {
  platform::os::Clock& clock = settings.clock ? *settings.clock : platform::os::SystemClock();
  const std::string temp = target + ".ll";
  platform::net::HttpRequest request;
  request.url = url;
  request.connect_timeout_ms = settings.connect_timeout_ms;
  request.total_timeout_ms = settings.total_timeout_ms;
  request.max_body_bytes = settings.max_download_bytes;
  request.user_agent = "Mozilla/3.0 (compatible; Indy Library)";
  request.headers = {{"Accept", "text/html, */*"}};
  const platform::net::HttpResponse response = platform::net::HttpClient::Get(request);
  // A body cut at the cap or broken off is no download.
  bool ok = response.transferred && !response.truncated && response.status >= 200 &&
            response.status < 300 && !response.body.empty();
  std::remove(temp.c_str());
  if (ok) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
    out.close();
    ok = static_cast<bool>(out);
    if (!ok) std::remove(temp.c_str());
  }
  // The wait also happens on failure, before the early return.
  clock.SleepMs(500);
  if (!ok) return false;
  const std::string old = target + ".old";
  std::remove(old.c_str());
  // Any older backup was removed just above, so .old now holds the target as it was before this
  // call.
  if (platform::os::FileExists(target)) std::rename(target.c_str(), old.c_str());
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    // The backup goes back only when no target is there, so an existing target is left in place.
    if (platform::os::FileExists(old) && !platform::os::FileExists(target)) {
      std::rename(old.c_str(), target.c_str());
    }
    return false;
  }
  return true;
}

std::optional<std::string> RemoteRouterVersion(int index, const TRouterSettings& settings) {
  const std::string folder = RouterFolder(true);
  if (folder.empty()) return std::nullopt;
  const std::string copy = FileInFolder(folder, "Router.tmp");
  if (!Download(RouterUrl, copy, settings)) return std::nullopt;
  platform::os::IniFile ini(copy);
  // A list that lacks the key yields the empty default, which callers get as a value rather than
  // as nullopt.
  std::string version = ini.ReadString("ROUTER", "Version" + std::to_string(index), "");
  std::remove(copy.c_str());
  std::remove((copy + ".old").c_str());
  return version;
}

bool WriteRouterVersion(int index, const std::string& version) {
  const std::string folder = RouterFolder(true);
  if (folder.empty()) return false;
  platform::os::IniFile ini(FileInFolder(folder, "Router.ini"));
  ini.WriteString("ROUTER", "Version" + std::to_string(index), version);
  return ini.UpdateFile();
}
