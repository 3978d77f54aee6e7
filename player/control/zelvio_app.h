// zelvio_app.h
//
// The control module as a whole: the application object (which has nothing to start), the
// count of live objects and server locks that decides whether the library may be unloaded,
// the two class factories, and the registration steps behind DllRegisterServer and
// DllUnregisterServer.
//
// The library is linked to stay in memory once loaded (threads started by the plain exported
// functions keep running its code), so unloading never destroys the module's objects.
//
// Thread-safe: the count is atomic; registration reads and replaces the registry file whole.
#pragma once

#include <functional>
#include <string>

#include "platform/com/com.h"
#include "platform/com/registry_file.h"

namespace zelvio {

class CZelvioApp {
 public:
  // Start and end of the module: nothing beyond the framework's.
  bool InitInstance() { return true; }
  int ExitInstance() { return 0; }
};
CZelvioApp& theApp();

// Live controls and property pages, plus server locks.
platform::com::ModuleCount& ModuleObjects();

// The class object for `clsid` (the control's or the page's), or CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object);
// S_OK when no object lives and no lock is held, else S_FALSE.
HRESULT CanUnloadNow();

// The absolute path of the loaded library (of this code), or "" when it cannot be told.
std::string ModulePath();

// Writes a registry file snapshot; the tests put a failing one in its place.
using SaveRegistry = std::function<bool(const platform::com::RegistryFile&)>;

// The registration steps, in order: the type library (SELFREG_E_TYPELIB when its entries
// cannot be written), the two classes (SELFREG_E_CLASS), then the safe-for-initialising and
// safe-for-scripting categories with the control's marks in them (E_FAIL). Every step's
// entries are on disk before the next begins.
HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path,
                       const SaveRegistry& save = nullptr);
// The reverse: the control's category marks (E_FAIL), the type library (SELFREG_E_TYPELIB),
// the classes and the control's ProgID (SELFREG_E_CLASS). The categories stay. What is not
// registered is S_OK and leaves the file as it was.
HRESULT UnregisterServer(const std::string& registry_path, const SaveRegistry& save = nullptr);

}  // namespace zelvio
