// The plain exports over the device client and the broadcast search. Every function with a
// device handle finds it in the registry first and holds it for the call; an unknown handle
// gives 0. No exception leaves the library: one that escapes a call gives 0 (null).
#include <exception>
#include <memory>

#include "player/api/export_guard.h"
#include "player/api/zelvio.h"
#include "player/net/broadcast_searcher.h"
#include "player/net/device_registry.h"

namespace {

// Runs `call` on the registered device behind `h`; 0 when there is none.
template <typename Call>
int WithDevice(DeviceHandle h, Call&& call) noexcept {
  return Guarded([&] {
    std::shared_ptr<CNetDevice> device = DeviceRegistry::Instance().Find(h);
    return device ? call(*device) : 0;
  });
}

// As WithDevice, for the operations that stop one of the device's threads and wait for it:
// called on a thread of that device (from inside its callbacks) they would wait for
// themselves, so they give 0 there.
template <typename Call>
int OffDeviceThreads(DeviceHandle h, Call&& call) noexcept {
  return WithDevice(h, [&](CNetDevice& d) { return d.OnOwnThread() ? 0 : call(d); });
}

}  // namespace

extern "C" {

int device_broadcast_Initialization(void) { return Guarded(broadcast_search::Initialization); }

int device_broadcast_search(SearchCallback callback, void* user) {
  return Guarded([&] { return broadcast_search::Search(callback, user); });
}

int device_broadcast_unInitialization(void) {
  Guarded(broadcast_search::UnInitialization);
  return 1;
}

int device_net_work_init(void) { return 1; }

int device_net_work_deInit(void) { return 1; }

DeviceHandle device_net_work_createInstance(DeviceInfo info) {
  return Guarded([&] { return DeviceRegistry::Instance().Create(info); });
}

int device_net_work_destroyInstance(DeviceHandle h) {
  return Guarded([&] { return DeviceRegistry::Instance().Destroy(h) ? 1 : 0; });
}

int device_net_work_startStream(DeviceHandle h, int stream_id, FrameCallback callback, void* user) {
  return OffDeviceThreads(h,
                          [&](CNetDevice& d) { return d.startStream(stream_id, callback, user); });
}

int device_net_work_stopStream(DeviceHandle h) {
  return OffDeviceThreads(h, [](CNetDevice& d) { return d.stopStream(); });
}

int device_net_work_startAudio(DeviceHandle h, int stream_id, FrameCallback callback, void* user) {
  return OffDeviceThreads(h,
                          [&](CNetDevice& d) { return d.startAudio(stream_id, callback, user); });
}

int device_net_work_stopAudio(DeviceHandle h) {
  return OffDeviceThreads(h, [](CNetDevice& d) { return d.stopAudio(); });
}

int device_net_work_set_event_callback(DeviceHandle h, EventCallback callback, void* user) {
  return WithDevice(h, [&](CNetDevice& d) { return d.set_event_callback(callback, user); });
}

int device_net_work_startTalk(DeviceHandle h) {
  return WithDevice(h, [](CNetDevice& d) {
    d.startTalk();
    return 0;
  });
}

int device_net_work_stopTalk(DeviceHandle h) {
  return WithDevice(h, [](CNetDevice& d) {
    d.stopTalk();
    return 0;
  });
}

int device_net_work_sendTalkData(DeviceHandle h, const uint8_t* data, int length) {
  return WithDevice(h, [&](CNetDevice& d) { return d.sendTalkData(data, length); });
}

int device_net_work_ptz(DeviceHandle h, int code) {
  return WithDevice(h, [&](CNetDevice& d) { return d.ptz(code); });
}

int device_net_work_param_callback(DeviceHandle h, GetParamCallback get_callback,
                                   SetParamCallback set_callback, void* user) {
  return WithDevice(
      h, [&](CNetDevice& d) { return d.param_callback(get_callback, set_callback, user); });
}

int device_net_work_set_network(DeviceHandle h, int code, const void* block, int length) {
  return WithDevice(h, [&](CNetDevice& d) { return d.set_network(code, block, length); });
}

int device_net_work_get_network(DeviceHandle h, int code) {
  return WithDevice(h, [&](CNetDevice& d) { return d.get_network(code); });
}

int device_record_file_search_list(DeviceHandle h, int start_year, int start_month, int start_day,
                                   int start_hour, int start_minute, int start_second, int end_year,
                                   int end_month, int end_day, int end_hour, int end_minute,
                                   int end_second, RecordFileCallback callback, void* user) {
  return OffDeviceThreads(h, [&](CNetDevice& d) {
    return d.record_file_search_list(start_year, start_month, start_day, start_hour, start_minute,
                                     start_second, end_year, end_month, end_day, end_hour,
                                     end_minute, end_second, callback, user);
  });
}

int device_record_file_start(DeviceHandle h, const char* file_name, FrameCallback callback,
                             void* user) {
  return OffDeviceThreads(
      h, [&](CNetDevice& d) { return d.record_file_start(file_name, callback, user); });
}

int device_record_file_stop(DeviceHandle h) {
  return OffDeviceThreads(h, [](CNetDevice& d) { return d.record_file_stop(); });
}

int device_record_file_set_pos(DeviceHandle h, int offset) {
  return OffDeviceThreads(h, [&](CNetDevice& d) { return d.record_file_set_pos(offset); });
}

}  // extern "C"
