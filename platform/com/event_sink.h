// event_sink.h
//
// The sink a host advises on an object's connection point: it answers IDispatch and the event
// interface's IID, and hands every event it receives to one function (arguments as the caller
// passed them, last first). Its name and type lookups are not offered.
//
// Called on the thread that fires the events.
#pragma once

#include <functional>

#include "platform/com/com.h"

namespace platform::com {

class EventSink final : public IDispatch, public RefCounted {
 public:
  using Handler = std::function<void(DISPID id, const DISPPARAMS& params)>;
  // A new sink with one reference for the caller.
  static ComPtr<EventSink> Create(const IID& events, Handler on_event) {
    return ComPtr<EventSink>::Attach(new EventSink(events, std::move(on_event)));
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == events_) {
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
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    DISPPARAMS none{};
    return Guarded([&] {
      if (on_event_) on_event_(id, params ? *params : none);
      return S_OK;
    });
  }

 private:
  EventSink(const IID& events, Handler on_event)
      : events_(events), on_event_(std::move(on_event)) {}

  const IID events_;
  const Handler on_event_;
};

}  // namespace platform::com
