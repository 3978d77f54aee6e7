/*
 * Module-level glue for the control library: it owns the process-wide object count, hands out the
 * control's and the property page's class factories by CLSID, and writes or removes their entries
 * in a registry file. Registration runs the type library, the two classes and the two category
 * marks in that order, saving after each, so a failure leaves the earlier steps on disk.
 * Unregistration runs the reverse and saves only after a step that removed something. The count
 * and both factories are made on first use and never freed.
 */
#include "player/control/zelvio_app.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/com/class_factory.h"
#include "platform/com/registration.h"
#include "player/control/zelvio_ctrl.h"
#include "player/control/zelvio_lib.h"
#include "player/control/zelvio_prop_page.h"

namespace zelvio {

using platform::com::ClassFactory;
using platform::com::ComPtr;
using platform::com::RegistryFile;

// Made on first call; the language makes the static's initialisation run once even with concurrent
// callers.
CZelvioApp& theApp() {
  static CZelvioApp app;
  return app;
}

platform::com::ModuleCount& ModuleObjects() {
  // Never destroyed: objects may outlive static destruction at a host's exit.
  static auto* count = new platform::com::ModuleCount;
  return *count;
}

namespace {

template <typename T>
HRESULT CreateAndQuery(const IID& iid, void** object) {
  // The ComPtr owns the new object for this scope; the caller's pointer comes only from
  // QueryInterface, so an iid the object does not support leaves the caller with nothing.
  ComPtr<T> created = ComPtr<T>::Attach(new T);
  return created->QueryInterface(iid, object);
}

ClassFactory& ControlFactory() {
  // Like the module count, made on the heap and never deleted; built on ModuleObjects() so the
  // objects it creates and the server locks it takes are what CanUnloadNow sees.
  static auto* factory = new ClassFactory(ModuleObjects(), CreateAndQuery<CZelvioCtrl>);
  return *factory;
}

ClassFactory& PropPageFactory() {
  static auto* factory = new ClassFactory(ModuleObjects(), CreateAndQuery<CZelvioPropPage>);
  return *factory;
}

// The control factory's registry update.
bool UpdateControlRegistry(RegistryFile& reg, bool do_register, const std::string& module) {
  // Unregistering needs no module path; the ProgID goes together with the control's class.
  if (!do_register) return platform::com::UnregisterClass(reg, CLSID_Zelvio, kControlProgId);
  return platform::com::RegisterControlClass(
      reg, module,
      {CLSID_Zelvio, kControlProgId, kControlTypeName, kToolboxBitmap, "Apartment", kMiscStatus,
       LIBID_ZelvioLib, kLibMajor, kLibMinor});
}

// The property page factory's registry update.
bool UpdatePropPageRegistry(RegistryFile& reg, bool do_register, const std::string& module) {
  // The page has no ProgID, so nullptr stands where the control passes kControlProgId.
  if (!do_register) return platform::com::UnregisterClass(reg, CLSID_ZelvioPropPage, nullptr);
  return platform::com::RegisterPropertyPageClass(reg, module, CLSID_ZelvioPropPage,
                                                  kPropPageTypeName);
}

bool DefaultSave(const RegistryFile& reg) { return reg.Save(); }

}  // namespace

HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // *object is already null here, so an unknown class also leaves the caller with a null pointer.
  if (clsid == CLSID_Zelvio) return ControlFactory().QueryInterface(iid, object);
  if (clsid == CLSID_ZelvioPropPage) return PropPageFactory().QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK only at a count of zero: no control or page alive and no server lock outstanding.
HRESULT CanUnloadNow() { return ModuleObjects().Count() == 0 ? S_OK : S_FALSE; }

std::string ModulePath() {
  Dl_info info{};
  // dladdr on a function of this file names the shared object holding this code, not the
  // executable that loaded it; realpath then resolves links and relative parts.
  if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return "";
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return "";
  return resolved;
}

HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path,
                       const SaveRegistry& save_fn) {
  // A null save_fn falls back to DefaultSave, which writes the file; tests pass one that fails on
  // a chosen call.
  const SaveRegistry& save = save_fn ? save_fn : SaveRegistry(DefaultSave);
  // A relative path is refused before the file is touched, so it never lands in InprocServer32 or
  // the type library entries.
  if (module_path.empty() || module_path[0] != '/') return SELFREG_E_CLASS;
  return platform::com::Guarded([&] {
    RegistryFile reg(registry_path);
    // Each group is saved before the next starts; the return code names the group whose write or
    // save failed first.
    if (!platform::com::RegisterTypeLib(reg, kZelvioLib, module_path) || !save(reg))
      return SELFREG_E_TYPELIB;
    if (!UpdateControlRegistry(reg, true, module_path) ||
        !UpdatePropPageRegistry(reg, true, module_path) || !save(reg))
      return SELFREG_E_CLASS;
    if (!platform::com::CreateComponentCategory(reg, CATID_SafeForInitializing, kLibLcid,
                                                kSafeForInitializingText) ||
        !platform::com::RegisterClassImplCategory(reg, CLSID_Zelvio, CATID_SafeForInitializing) ||
        !save(reg))
      return E_FAIL;
    if (!platform::com::CreateComponentCategory(reg, CATID_SafeForScripting, kLibLcid,
                                                kSafeForScriptingText) ||
        !platform::com::RegisterClassImplCategory(reg, CLSID_Zelvio, CATID_SafeForScripting) ||
        !save(reg))
      return E_FAIL;
    return S_OK;
  });
}

HRESULT UnregisterServer(const std::string& registry_path, const SaveRegistry& save_fn) {
  const SaveRegistry& save = save_fn ? save_fn : SaveRegistry(DefaultSave);
  return platform::com::Guarded([&] {
    RegistryFile reg(registry_path);
    // Both marks are tried even when the first finds nothing; putting the earlier result after ||
    // keeps the second call from being skipped.
    bool marks =
        platform::com::UnregisterClassImplCategory(reg, CLSID_Zelvio, CATID_SafeForInitializing);
    marks = platform::com::UnregisterClassImplCategory(reg, CLSID_Zelvio, CATID_SafeForScripting) ||
            marks;
    if (marks && !save(reg)) return E_FAIL;
    // Saved only when the type library entries were there, so a file that never held them is not
    // rewritten or created.
    if (platform::com::UnregisterTypeLib(reg, kZelvioLib) && !save(reg)) return SELFREG_E_TYPELIB;
    bool classes = UpdateControlRegistry(reg, false, "");
    classes = UpdatePropPageRegistry(reg, false, "") || classes;
    if (classes && !save(reg)) return SELFREG_E_CLASS;
    return S_OK;
  });
}

}  // namespace zelvio
