// router_list.h
//
// The router models the port-mapping dialog offers and the download of their plug-ins.
//
// Router/Router.ini beside the program lists the models: section "Router", key "Count"; section
// "ROUTER", per entry i the display name per language ("R" + language code + "Name" + i), the
// plug-in's file name ("rpath" + i) and the plug-in version last downloaded ("Version" + i).
// File and folder names match without regard to case; a missing folder is made as "Router".
// config.ini beside the program (section "Setup") gives the address of the remote copy of the
// list ("RouterUrl") and the base address of plug-in downloads ("DownDllURL").
//
// A plug-in file name comes from a downloaded list and names both a file to write and a
// library to load: only a bare file name is accepted, and a ".dll" name means the ".so" one.
//
// Downloads block their thread; the dialog runs them on a worker thread. The program-wide
// addresses belong to the main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.h"

class TStrings;

// How downloads are made; the defaults are the program's.
struct TRouterSettings {
  // The maker's web server, for the addresses config.ini does not give.
  std::string maker_host = "https://www.quorvin.net";
  int connect_timeout_ms = 10000;
  int total_timeout_ms = 120000;
  size_t max_download_bytes = 32 * 1024 * 1024;
  platform::os::Clock* clock = nullptr;  // the wait after a download; null: the system clock
};

// The two addresses, as the dialog read them last (ReadSetupUrls).
extern std::string RouterUrl;
extern std::string DownDllURL;

// Fills RouterUrl and DownDllURL from config.ini beside the program, with the maker's
// addresses where the file, or a value in it, is missing or empty.
void ReadSetupUrls(const std::string& maker_host);

// One entry of the model list, carried by its item.
struct TRouter {
  int Index = 0;      // the entry's number i in Router.ini
  std::string Name;   // its display name in the current language
  std::string RPath;  // its plug-in's file name (".so")
};

// The plug-in file name for an "rpath" value: ".dll" becomes ".so"; empty when the value is
// not a bare file name (empty, ".", "..", holding "/", "\" or a control byte).
std::string PluginFileName(std::string_view rpath);

// The program's Router folder as it exists (any case), else "<program folder>/Router", made
// when `create` is set. Empty when it does not exist and cannot be made.
std::string RouterFolder(bool create);
// The existing file `name` in `folder` (any case), else folder + "/" + name.
std::string FileInFolder(const std::string& folder, const std::string& name);

// Adds one item (display name, TRouter) per usable entry of `list_file` in the current
// language, in the order of their numbers; true when at least one was added. Only the entries
// the file names (an "rpath" key) and numbered from 1 to Count are read.
bool ReadRouterList(const std::string& list_file, TStrings& items);

// Fetches `url` into `target`: first into target + ".ll", then the old target is kept as
// target + ".old". True when the target now holds a non-empty, whole download; on failure the
// target is untouched. Waits 500 ms on `settings.clock` afterwards.
bool Download(const std::string& url, const std::string& target, const TRouterSettings& settings);

// The version the remote list names for entry `index` (empty when it names none), or nullopt
// when the remote list cannot be fetched. The copy, Router/Router.tmp, is removed after.
std::optional<std::string> RemoteRouterVersion(int index, const TRouterSettings& settings);

// Stores "Version" + index in Router/Router.ini. False when the file cannot be written.
bool WriteRouterVersion(int index, const std::string& version);
