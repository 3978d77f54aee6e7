/*
 * Resolves classes through the registry file and loads their in-process servers. Each call builds
 * its own RegistryFile, so changes saved between calls are seen. CLSIDFromProgID, ProgIDFromCLSID,
 * ClassesImplementing and CategoryDescription only read keys and values. CoGetClassObject reads
 * InprocServer32, loads the named library once and keeps it in a table keyed by its path.
 * CoCreateInstance goes through the IClassFactory that CoGetClassObject returns, and
 * CoFreeUnusedLibraries drops table entries whose DllCanUnloadNow answers S_OK; g_mutex guards
 * only that table, and registry reads happen outside it.
 */
#include "platform/com/runtime.h"

#include <stdio.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/com/registry_file.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/mutex.h"

namespace platform::com {

namespace {

using GetClassObjectFn = HRESULT(const CLSID*, const IID*, void**);
using CanUnloadNowFn = HRESULT();

// One loaded server: the library handle and its two exports. can_unload_now may stay null, and
// then CoFreeUnusedLibraries never unloads the library.
struct Server {
  os::DynamicLibrary library;
  GetClassObjectFn* get_class_object = nullptr;
  CanUnloadNowFn* can_unload_now = nullptr;
};

platform::os::Mutex g_mutex;
// Allocated once and never freed, so the table outlives static destructors; callers must hold
// g_mutex.
std::map<std::string, std::unique_ptr<Server>>& Servers() REQUIRES(g_mutex) {
  static auto* servers = new std::map<std::string, std::unique_ptr<Server>>;
  return *servers;
}

std::string ClassKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

}  // namespace

HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid) {
  // Zeroed before any check, so every failure below leaves a zero CLSID.
  if (!clsid) return E_POINTER;
  *clsid = CLSID{};
  // prog_id becomes part of a key path, so a backslash would reach another key:
  // "Fake.Adder.1\CLSID" would read "Fake.Adder.1\CLSID\CLSID".
  if (prog_id.empty() || prog_id.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
  return Guarded([&] {
    RegistryFile reg;
    std::optional<std::string> text = reg.GetValue(std::string(prog_id) + "\\CLSID");
    if (!text) return REGDB_E_CLASSNOTREG;
    // A value that is not a GUID counts as not registered, the same as a missing one.
    std::optional<GUID> guid = GuidFromString(*text);
    if (!guid) return REGDB_E_CLASSNOTREG;
    *clsid = *guid;
    return S_OK;
  });
}

std::string ProgIDFromCLSID(const CLSID& clsid) {
  RegistryFile reg;
  return reg.GetValue(ClassKey(clsid) + "\\ProgID").value_or("");
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return Guarded([&]() -> HRESULT {
    RegistryFile reg;
    std::optional<std::string> path = reg.GetValue(ClassKey(clsid) + "\\InprocServer32");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    // Only absolute paths are loaded; a relative one is refused before the loader could search for
    // it.
    if ((*path)[0] != '/') return CO_E_DLLNOTFOUND;  // never a search of the library path
    // The lock is taken after the registry read and held through get_class_object, so
    // CoFreeUnusedLibraries cannot drop the library during the call.
    platform::os::MutexLock lock(g_mutex);
    auto& servers = Servers();
    // The table is keyed by path, so classes served by the same library share one load.
    auto it = servers.find(*path);
    if (it == servers.end()) {
      auto server = std::make_unique<Server>();
      // On any failure here the new Server is destroyed and nothing enters the table.
      if (!server->library.Open(*path)) return CO_E_DLLNOTFOUND;
      server->get_class_object = server->library.Function<GetClassObjectFn>("DllGetClassObject");
      server->can_unload_now = server->library.Function<CanUnloadNowFn>("DllCanUnloadNow");
      // DllGetClassObject is required; DllCanUnloadNow may be missing.
      if (!server->get_class_object) return CO_E_ERRORINDLL;
      it = servers.emplace(*path, std::move(server)).first;
    }
    return it->second->get_class_object(&clsid, &iid, object);
  });
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  // The factory reference is released when factory goes out of scope, after CreateInstance has
  // run.
  HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, factory.out_void());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
  platform::os::MutexLock lock(g_mutex);
  auto& servers = Servers();
  for (auto it = servers.begin(); it != servers.end();) {
    Server& s = *it->second;
    // erase returns the next entry, so the loop goes on without skipping any.
    if (s.can_unload_now && s.can_unload_now() == S_OK)
      it = servers.erase(it);
    else
      ++it;
  }
}

size_t LoadedLibraryCount() {
  platform::os::MutexLock lock(g_mutex);
  return Servers().size();
}

std::vector<CLSID> ClassesImplementing(const CATID& catid) {
  RegistryFile reg;
  std::vector<CLSID> out;
  const std::string cat = GuidToString(catid);
  // Subkeys whose names are not GUIDs are skipped, and the result keeps the order SubKeys gives.
  for (const std::string& name : reg.SubKeys("CLSID")) {
    std::optional<GUID> clsid = GuidFromString(name);
    if (clsid && reg.KeyExists("CLSID\\" + name + "\\Implemented Categories\\" + cat))
      out.push_back(*clsid);
  }
  return out;
}

std::string CategoryDescription(const CATID& catid, LCID lcid) {
  char name[16];
  // The lcid becomes lower-case hex without padding, so 0x409 gives "409", the value name under
  // which a description is stored.
  snprintf(name, sizeof name, "%x", lcid);
  RegistryFile reg;
  return reg.GetValue("Component Categories\\" + GuidToString(catid), name).value_or("");
}

}  // namespace platform::com
