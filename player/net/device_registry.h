// device_registry.h
//
// The module-wide list of live devices. A device handle is the device object's address and is
// valid while the object is in the list; the plain exports and the control create, find and
// destroy their devices here.
//
// Ownership is shared: Find hands the caller its own reference, so a call that raced a destroy
// still runs on a live object, and the last holder frees it. A release that would free a device
// on one of its own threads (a destroy from inside its callbacks) is finished on the reaper
// thread instead, once that callback has returned.
//
// Thread-safe; the lock guards only the list, never a device operation.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/mutex.h"
#include "player/net/net_device.h"

class DeviceRegistry {
 public:
  // The module's registry.
  static DeviceRegistry& Instance();

  DeviceRegistry() = default;
  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  // A new device client for the camera, registered; its handle.
  void* Create(const DeviceInfo& info);
  // Registers `device` (taking it over); its handle, or null for a null device.
  void* Add(std::unique_ptr<CNetDevice> device);
  // The registered device behind `handle`, held for the caller, or null.
  std::shared_ptr<CNetDevice> Find(const void* handle) const;
  // Unregisters `handle`, stops its stream and lets it go: false when it was not registered.
  bool Destroy(const void* handle);
  size_t Count() const;

 private:
  mutable platform::os::Mutex mutex_;
  std::vector<std::shared_ptr<CNetDevice>> devices_ GUARDED_BY(mutex_);  // in creation order
};
