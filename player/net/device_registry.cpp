#include "player/net/device_registry.h"

#include <algorithm>

#include "platform/os/mutex.h"
#include "player/net/reaper.h"
#include "player/net/tcp_net_device.h"

namespace {

// Frees a device where freeing cannot wait for the device's own thread.
void FreeDevice(CNetDevice* device) {
  if (device->OnOwnThread()) {
    reaper::Post([device] { delete device; });
  } else {
    delete device;
  }
}

}  // namespace

DeviceRegistry& DeviceRegistry::Instance() {
  // Never destroyed: devices may still be released by the reaper while the process exits.
  static DeviceRegistry* registry = new DeviceRegistry;
  return *registry;
}

void* DeviceRegistry::Create(const DeviceInfo& info) {
  return Add(std::make_unique<CTcpNetDevice>(info));
}

void* DeviceRegistry::Add(std::unique_ptr<CNetDevice> device) {
  if (!device) return nullptr;
  std::shared_ptr<CNetDevice> held(device.release(), &FreeDevice);
  void* handle = held.get();
  platform::os::MutexLock lock(mutex_);
  devices_.push_back(std::move(held));
  return handle;
}

std::shared_ptr<CNetDevice> DeviceRegistry::Find(const void* handle) const {
  if (handle == nullptr) return nullptr;
  platform::os::MutexLock lock(mutex_);
  for (const auto& d : devices_) {
    if (d.get() == handle) return d;
  }
  return nullptr;
}

bool DeviceRegistry::Destroy(const void* handle) {
  if (handle == nullptr) return false;
  std::shared_ptr<CNetDevice> device;
  {
    platform::os::MutexLock lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [handle](const auto& d) { return d.get() == handle; });
    if (it == devices_.end()) return false;
    device = std::move(*it);
    devices_.erase(it);
  }
  // Stopping waits for the stream's threads; from one of them the reaper does it instead.
  if (!device->OnOwnThread()) device->stopStream();
  return true;
}

size_t DeviceRegistry::Count() const {
  platform::os::MutexLock lock(mutex_);
  return devices_.size();
}
