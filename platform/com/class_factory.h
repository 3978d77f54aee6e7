// class_factory.h
//
// The class object a serving library hands out for one CLSID: it makes instances and counts
// server locks on the library's ModuleCount. It lives as long as the library (a static object),
// so its own references are not counted.
//
// Thread-safe.
#pragma once

#include <functional>

#include "platform/com/com.h"

namespace platform::com {

class ClassFactory final : public IClassFactory {
 public:
  // `create` makes a new object and queries it for the IID (its own reference dropped).
  ClassFactory(ModuleCount& module, std::function<HRESULT(REFIID, void**)> create)
      : module_(module), create_(std::move(create)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Guarded([&] { return create_(riid, object); });
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      module_.Lock();
    else
      module_.Unlock();
    return S_OK;
  }

 private:
  ModuleCount& module_;
  const std::function<HRESULT(REFIID, void**)> create_;
};

}  // namespace platform::com
