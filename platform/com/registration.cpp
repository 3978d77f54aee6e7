/*
 * Writes and removes a library's entries in a RegistryFile snapshot, naming keys by GUID strings.
 * Classes go under CLSID\{...}, ProgIDs at the top, and a type library under
 * TypeLib\{LIBID}\major.minor with its interfaces under Interface\{IID}; component categories are
 * kept here too. The register functions chain their writes with &&, so the first refused write
 * skips the rest and returns false, while earlier writes stay in the snapshot. The unregister
 * functions delete whole trees and report whether anything went.
 */
#include "platform/com/registration.h"

#include <stdio.h>

namespace platform::com {

namespace {

std::string ClassKey(const GUID& clsid) { return "CLSID\\" + GuidToString(clsid); }

// Decimal with a dot: major 1 and minor 10 give "1.10".
std::string Version(WORD major, WORD minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Lowercase hex without leading zeros, so 26 gives "1a"; 16 bytes hold the eight digits of any
// uint32_t.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%x", value);
  return text;
}

// The standard proxy of dispinterfaces.
constexpr char kDispatchProxy[] = "{00020420-0000-0000-C000-000000000046}";

}  // namespace

bool RegisterControlClass(RegistryFile& reg, const std::string& module_path,
                          const ControlClassEntry& e) {
  const std::string key = ClassKey(e.clsid);
  const std::string clsid = GuidToString(e.clsid);
  bool ok = reg.SetValue(key, "", e.type_name);
  ok = ok && reg.SetValue(key + "\\InprocServer32", "", module_path);
  if (e.threading) ok = ok && reg.SetValue(key + "\\InprocServer32", "ThreadingModel", e.threading);
  ok = ok && reg.SetValue(key + "\\ProgID", "", e.prog_id);
  ok = ok && reg.SetValue(e.prog_id, "", e.type_name);
  ok = ok && reg.SetValue(std::string(e.prog_id) + "\\CLSID", "", clsid);
  ok = ok && reg.CreateKey(key + "\\Control");
  // Module "/lib/a.so" with bitmap 3 gives "/lib/a.so, 3".
  ok = ok && reg.SetValue(key + "\\ToolboxBitmap32", "",
                          module_path + ", " + std::to_string(e.toolbox_bitmap));
  // The default value is "0", and the flags go under subkey 1 in decimal.
  ok = ok && reg.SetValue(key + "\\MiscStatus", "", "0");
  ok = ok && reg.SetValue(key + "\\MiscStatus\\1", "", std::to_string(e.misc_status));
  ok = ok && reg.SetValue(key + "\\TypeLib", "", GuidToString(e.libid));
  ok = ok && reg.SetValue(key + "\\Version", "", Version(e.major, e.minor));
  return ok;
}

bool RegisterPropertyPageClass(RegistryFile& reg, const std::string& module_path, const GUID& clsid,
                               const char* type_name) {
  const std::string key = ClassKey(clsid);
  return reg.SetValue(key, "", type_name) &&
         reg.SetValue(key + "\\InprocServer32", "", module_path);
}

bool UnregisterClass(RegistryFile& reg, const GUID& clsid, const char* prog_id) {
  bool any = reg.DeleteTree(ClassKey(clsid));
  // DeleteTree is evaluated before || any, so the ProgID is removed even when the class key was.
  if (prog_id) any = reg.DeleteTree(prog_id) || any;
  return any;
}

bool RegisterTypeLib(RegistryFile& reg, const TypeLibInfo& lib, const std::string& module_path) {
  const std::string key =
      "TypeLib\\" + GuidToString(lib.libid) + "\\" + Version(lib.major, lib.minor);
  // The folder is the path without its last slash. "/opt/lib/a.so" gives "/opt/lib" and "/a.so"
  // keeps "/". A path with no slash gives "", since rfind's npos plus one is 0.
  std::string folder = module_path.substr(0, module_path.rfind('/') + 1);
  if (folder.size() > 1) folder.pop_back();
  bool ok = reg.SetValue(key, "", lib.name);
  ok = ok && reg.SetValue(key + "\\" + Hex(lib.lcid) + "\\win32", "", module_path);
  ok = ok && reg.SetValue(key + "\\FLAGS", "", std::to_string(lib.lib_flags));
  ok = ok && reg.SetValue(key + "\\HELPDIR", "", folder);
  for (const InterfaceInfo* i : lib.interfaces) {
    const std::string ikey = "Interface\\" + GuidToString(i->iid);
    ok = ok && reg.SetValue(ikey, "", i->name);
    // Every interface gets the standard dispinterface proxy and points back to this library and
    // version.
    ok = ok && reg.SetValue(ikey + "\\ProxyStubClsid32", "", kDispatchProxy);
    ok = ok && reg.SetValue(ikey + "\\TypeLib", "", GuidToString(lib.libid));
    ok = ok && reg.SetValue(ikey + "\\TypeLib", "Version", Version(lib.major, lib.minor));
  }
  return ok;
}

bool UnregisterTypeLib(RegistryFile& reg, const TypeLibInfo& lib) {
  const std::string lib_key = "TypeLib\\" + GuidToString(lib.libid);
  bool any = reg.DeleteTree(lib_key + "\\" + Version(lib.major, lib.minor));
  // The library's key goes only when no version is left. KeyExists is needed because SubKeys of a
  // missing key is empty too.
  if (reg.KeyExists(lib_key) && reg.SubKeys(lib_key).empty()) any = reg.DeleteTree(lib_key) || any;
  for (const InterfaceInfo* i : lib.interfaces) {
    const std::string ikey = "Interface\\" + GuidToString(i->iid);
    std::optional<std::string> owner = reg.GetValue(ikey + "\\TypeLib");
    // Only interfaces whose TypeLib default parses to this LIBID are removed. One registered since
    // by another library, or one with no readable owner, stays.
    if (owner && GuidFromString(*owner) == std::optional<GUID>(lib.libid))
      any = reg.DeleteTree(ikey) || any;
  }
  return any;
}

std::string QueryPathOfRegTypeLib(const RegistryFile& reg, const GUID& libid, WORD major,
                                  WORD minor) {
  const std::string key = "TypeLib\\" + GuidToString(libid) + "\\" + Version(major, minor);
  // SubKeys is sorted, so the first locale subkey holding a win32 value gives the path.
  for (const std::string& lcid : reg.SubKeys(key)) {
    if (std::optional<std::string> path = reg.GetValue(key + "\\" + lcid + "\\win32")) return *path;
  }
  return "";
}

bool CreateComponentCategory(RegistryFile& reg, const CATID& catid, LCID lcid,
                             std::string_view description) {
  // 127 characters, not bytes: a character is never cut in half.
  std::u16string text = Utf8ToUtf16(description);
  // The length counts UTF-16 units. When the cut leaves a high surrogate last, its pair is gone
  // and it is dropped, which gives 126 units.
  if (text.size() > 127) text.resize(127);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return reg.SetValue("Component Categories\\" + GuidToString(catid), Hex(lcid), Utf16ToUtf8(text));
}

bool RegisterClassImplCategory(RegistryFile& reg, const GUID& clsid, const CATID& catid) {
  return reg.CreateKey(ClassKey(clsid) + "\\Implemented Categories\\" + GuidToString(catid));
}

bool UnregisterClassImplCategory(RegistryFile& reg, const GUID& clsid, const CATID& catid) {
  const std::string parent = ClassKey(clsid) + "\\Implemented Categories";
  bool any = reg.DeleteTree(parent + "\\" + GuidToString(catid));
  // The parent goes once its last category mark is removed; nothing is touched when the mark was
  // not there.
  if (any && reg.SubKeys(parent).empty()) reg.DeleteTree(parent);
  return any;
}

}  // namespace platform::com
