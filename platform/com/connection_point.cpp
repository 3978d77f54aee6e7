/*
 * Keeps one event interface's sinks as a list of IDispatch references keyed by cookie and guarded
 * by a mutex, and fires calls to them. Advise and Unadvise add and remove entries. Fire and
 * EnumConnections copy the list under the lock and work outside it, so a handler may re-enter the
 * point. Reference counts go to the owning object, and destruction drops every sink.
 */
#include "platform/com/connection_point.h"

#include "platform/com/enumerators.h"
#include "platform/os/mutex.h"

namespace platform::com {

ConnectionPoint::ConnectionPoint(IUnknown* owner, const InterfaceInfo& events)
    : owner_(owner), events_(events) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_.iid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  // The container is the owning object itself, found through its QueryInterface.
  return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IDispatch> dispatch;
  // A sink that answers the event IID is stored as IDispatch, since a dispinterface shares
  // IDispatch's table. The IDispatch query is only the fallback.
  if (FAILED(sink->QueryInterface(events_.iid, dispatch.out_void())) &&
      FAILED(sink->QueryInterface(IID_IDispatch, dispatch.out_void())))
    return CONNECT_E_CANNOTCONNECT;
  return Guarded([&] {
    platform::os::MutexLock lock(mutex_);
    sinks_.push_back(Sink{next_cookie_, dispatch});
    *cookie = next_cookie_++;
    return S_OK;
  });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  // This is declared before the lock, so it is destroyed after it, and the sink's Release runs
  // outside the mutex.
  ComPtr<IDispatch> gone;  // released after the lock
  platform::os::MutexLock lock(mutex_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->cookie == cookie) {
      gone = std::move(it->dispatch);
      sinks_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return Guarded([&] {
    std::vector<CONNECTDATA> connections;
    std::vector<Sink> sinks;
    {
      platform::os::MutexLock lock(mutex_);
      sinks = sinks_;  // the enumerator takes its references after the lock
    }
    for (const Sink& s : sinks) connections.push_back(CONNECTDATA{s.dispatch.get(), s.cookie});
    return NewConnectionEnumerator(connections, enumerator);
  });
}

bool ConnectionPoint::IsAdvised(DWORD cookie) {
  platform::os::MutexLock lock(mutex_);
  for (const Sink& s : sinks_)
    if (s.cookie == cookie) return true;
  return false;
}

void ConnectionPoint::Fire(DISPID dispid, std::vector<VARIANT>& args) {
  std::vector<Sink> snapshot;
  {
    platform::os::MutexLock lock(mutex_);
    snapshot = sinks_;
  }
  for (Sink& s : snapshot) {
    // A sink that an earlier handler in this loop unadvised is skipped, even though the snapshot
    // still holds it.
    if (!IsAdvised(s.cookie)) continue;
    InvokeEvent(s.dispatch.get(), dispid, args);
  }
}

void ConnectionPoint::UnadviseAll() {
  std::vector<Sink> gone;
  {
    platform::os::MutexLock lock(mutex_);
    // Swapping empties the list under the lock. The references are released when gone leaves
    // scope, after the lock.
    gone.swap(sinks_);
  }
}

}  // namespace platform::com
