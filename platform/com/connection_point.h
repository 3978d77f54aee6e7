// connection_point.h
//
// One outgoing (event) interface of an object: hosts Advise a sink and get a cookie back, and
// the object fires events to every sink through IDispatch. The point lives inside its object
// and counts references on it, so a host's reference to the point keeps the object alive.
//
// Firing calls the sinks advised when it began, each with a reference held for the call; a
// sink that unadvises itself or another, advises, or fires again from inside its handler is
// safe, and a sink unadvised meanwhile is not called.
//
// Calls come on the object's thread; the sink list is locked anyway, never across a call.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/dispatch_table.h"
#include "platform/os/mutex.h"

namespace platform::com {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` is the object that holds the point (not counted); `events` describes the interface.
  ConnectionPoint(IUnknown* owner, const InterfaceInfo& events);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink must answer the event interface's IID or IDispatch.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  // The sinks advised now, each as the IDispatch it was advised with and its cookie.
  HRESULT EnumConnections(IEnumConnections** enumerator) override;

  // Fires `dispid` with `args` (declaration order) to every sink; the args stay the caller's.
  void Fire(DISPID dispid, std::vector<VARIANT>& args);
  // Drops every sink (the object is going).
  void UnadviseAll();
  const InterfaceInfo& events() const { return events_; }

 private:
  struct Sink {
    DWORD cookie;
    ComPtr<IDispatch> dispatch;
  };
  bool IsAdvised(DWORD cookie);

  IUnknown* const owner_;
  const InterfaceInfo& events_;
  platform::os::Mutex mutex_;
  std::vector<Sink> sinks_ GUARDED_BY(mutex_);
  DWORD next_cookie_ GUARDED_BY(mutex_) = 1;
};

}  // namespace platform::com
