// The module's four entry points for hosts, exported by name.
#include "platform/com/registry_file.h"
#include "player/api/zelvio_com.h"
#include "player/control/zelvio_app.h"

extern "C" {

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

}  // extern "C"
