// router_list_fuzz.cpp
//
// The router list is downloaded: any bytes are read as Router.ini in one of the languages (the
// first byte picks it), and the rest is also taken as one "rpath" value. Checks: the items come
// in ascending entry order, each within the file's Count, with a name and a bare plug-in file
// name; a plug-in file name is never a path, a parent or a control character, and reading it
// again changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "foundation/str_res.h"
#include "platform/os/ini_file.h"
#include "platform/ui/strings.h"
#include "wizard/router/router_list.h"

namespace {

void CheckFileName(std::string_view rpath, const std::string& name) {
  if (name.empty()) return;
  if (name == "." || name == ".." || name.find("..") != std::string::npos) std::abort();
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) std::abort();
  }
  if (PluginFileName(name) != name) std::abort();
  if (name.size() != rpath.size() && name.size() + 1 != rpath.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/router_list_fuzz." +
           std::to_string(::getpid()) + ".ini";
  }();
  if (size < 1) return 0;
  static const char* const kLanguages[] = {"en", "cn", "b5", "pl"};
  StrRes::SetCurLangForTesting(kLanguages[data[0] % 4]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  CheckFileName(text, PluginFileName(text));

  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  TStrings items;
  const bool added = ReadRouterList(path, items);
  std::remove(path.c_str());
  if (added != (items.Count() > 0)) std::abort();

  platform::os::IniFile ini;
  ini.SetText(text);
  const int count = ini.ReadInteger("Router", "Count", 0);
  int previous = 0;
  for (int i = 0; i < items.Count(); ++i) {
    const TRouter* router = items.Data<TRouter>(i);
    if (!router || router->Index <= previous || router->Index > count) std::abort();
    previous = router->Index;
    if (router->Name.empty() || router->Name != items.Strings(i)) std::abort();
    if (router->RPath.empty()) std::abort();
    CheckFileName(ini.ReadString("ROUTER", "rpath" + std::to_string(router->Index), ""),
                  router->RPath);
  }
  return 0;
}
