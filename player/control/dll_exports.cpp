// The module's four entry points for hosts, and the host's side of the component layer, exported
// by name.
#include "platform/com/registry_file.h"
#include "platform/com/runtime.h"
#include "player/api/zelvio_com.h"
#include "player/control/zelvio_app.h"

extern "C" {

// Records the module's classes under the platform's registry path, pointing them at this module's
// own path; the call runs inside platform::com::Guarded, whose result is returned.
HRESULT DllRegisterServer(void) {
  return platform::com::Guarded(
      [] { return zelvio::RegisterServer(platform::com::RegistryPath(), zelvio::ModulePath()); });
}

HRESULT DllUnregisterServer(void) {
  return platform::com::Guarded(
      [] { return zelvio::UnregisterServer(platform::com::RegistryPath()); });
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return zelvio::GetClassObject(clsid, riid, object);
}

HRESULT DllCanUnloadNow(void) { return zelvio::CanUnloadNow(); }

HRESULT CLSIDFromProgID(const char* prog_id, CLSID* clsid) {
  // A null name fails before reaching the runtime: the out-parameter, when given, is zeroed, and
  // the error is CO_E_CLASSSTRING, or E_POINTER when clsid is null too.
  if (!prog_id) {
    if (clsid) *clsid = CLSID{};
    return clsid ? CO_E_CLASSSTRING : E_POINTER;
  }
  // Any other name is read up to its terminating null.
  return platform::com::CLSIDFromProgID(std::string_view(prog_id), clsid);
}

// From here on, each entry point only forwards to the platform's component runtime.
HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return platform::com::CoGetClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object) {
  return platform::com::CoCreateInstance(clsid, outer, riid, object);
}

void CoFreeUnusedLibraries(void) { platform::com::CoFreeUnusedLibraries(); }

}  // extern "C"
