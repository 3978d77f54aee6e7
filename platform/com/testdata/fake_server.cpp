// A tiny in-process server: one class, {6F1C2E2A-0B7D-4C55-9E1B-3D2A5B6C7D8E}, whose object
// answers IDispatch with one method, Add(long a, long b) -> long.
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_table.h"

namespace {

using namespace platform::com;

// Counts live Adder objects; the factory is built on the same count, and DllCanUnloadNow answers
// S_OK only at zero.
ModuleCount g_module;

// The dispatch table: DISPID 1 named Add, a method returning VT_I4 with two VT_I4 parameters, a
// and b.
const InterfaceInfo kAdder{
    "IAdder",
    {0x6F1C2E2B, 0x0B7D, 0x4C55, {0x9E, 0x1B, 0x3D, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E}},
    {{1, "Add", MemberInfo::kMethod, VT_I4, {{"a", VT_I4}, {"b", VT_I4}}}}};

class Adder final : public IDispatch, public RefCounted {
 public:
  // Each live object holds the module, so the library stays loaded while one exists.
  Adder() { g_module.Lock(); }
  ~Adder() override { g_module.Unlock(); }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // All three IIDs get the same IDispatch pointer, with one AddRef for the caller.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kAdder.iid) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return platform::com::GetIDsOfNames(kAdder, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    return DispatchInvoke(kAdder, id, flags, params, result, excep, arg_err,
                          [](const MemberInfo&, INVOKEKIND, VARIANT* args, VARIANT* out) {
                            *out = MakeI4(args[0].u.lVal + args[1].u.lVal);
                            return S_OK;
                          });
  }
};

const CLSID kAdderClass{
    0x6F1C2E2A, 0x0B7D, 0x4C55, {0x9E, 0x1B, 0x3D, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E}};

ClassFactory g_factory(g_module, [](REFIID riid, void** object) {
  // Attach adopts the new object's first reference, which adder drops on return, so the caller's
  // QueryInterface reference is left as the only one.
  ComPtr<Adder> adder = ComPtr<Adder>::Attach(new Adder);
  return adder->QueryInterface(riid, object);
});

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Any other class id is refused, and *object stays null.
  if (!(clsid == kAdderClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // S_FALSE while any object or lock holds the module.
  return g_module.Count() == 0 ? S_OK : S_FALSE;
}
