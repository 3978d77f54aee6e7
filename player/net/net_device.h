// net_device.h
//
// The device client's face: `DeviceInfo`, the camera's address and credentials as they cross the
// exported interface, and `CNetDevice`, the abstract device whose operations the exports and
// the control call. Every operation of the base answers 0; `CTcpNetDevice` implements them.
//
// Callbacks run on the device's own threads (receive, watchdog, command, record list), never on
// the caller's; each gets back the user value it was registered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/api/zelvio.h"

// `DeviceInfo`, the callback types and the event codes are those of the public C header.
static_assert(offsetof(DeviceInfo, password) == 64);
static_assert(offsetof(DeviceInfo, host) == 128);
static_assert(offsetof(DeviceInfo, port) == 192);
static_assert(offsetof(DeviceInfo, reserved) == 196);

// A text field of `DeviceInfo`, read up to its first NUL and never past the field.
template <size_t N>
std::string DeviceInfoText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Event codes raised through the event callback.
enum DeviceEvent : int {
  kEventSilence = ZELVIO_EVENT_SILENCE,  // no packet for too long; the stream is being reopened
  kEventAuthRefused = ZELVIO_EVENT_AUTH_REFUSED,
  kEventMaxConnections = ZELVIO_EVENT_MAX_CONNECTIONS,
  kEventRequestError = ZELVIO_EVENT_REQUEST_ERROR,
  kEventVideoLoss = ZELVIO_EVENT_VIDEO_LOSS,
  kEventMotionAlarmBegin = ZELVIO_EVENT_MOTION_ALARM_BEGIN,
  kEventGpioAlarmBegin = ZELVIO_EVENT_GPIO_ALARM_BEGIN,
  kEventMotionAlarmEnd = ZELVIO_EVENT_MOTION_ALARM_END,
  kEventGpioAlarmEnd = ZELVIO_EVENT_GPIO_ALARM_END,
  kEventReopened = ZELVIO_EVENT_REOPENED,
  kEventReopenFailed = ZELVIO_EVENT_REOPEN_FAILED,
};

class CNetDevice {
 public:
  explicit CNetDevice(const DeviceInfo& info);
  virtual ~CNetDevice() = default;
  CNetDevice(const CNetDevice&) = delete;
  CNetDevice& operator=(const CNetDevice&) = delete;

  virtual int startStream(int stream_id, FrameCallback callback, void* user);
  virtual int stopStream();
  virtual int startAudio(int stream_id, FrameCallback callback, void* user);
  virtual int stopAudio();
  virtual int startTalk();
  virtual int stopTalk();
  virtual int sendTalkData(const uint8_t* data, int length);
  virtual int set_event_callback(EventCallback callback, void* user);
  virtual int ptz(int code);
  virtual int record_file_search_list(int start_year, int start_month, int start_day,
                                      int start_hour, int start_minute, int start_second,
                                      int end_year, int end_month, int end_day, int end_hour,
                                      int end_minute, int end_second, RecordFileCallback callback,
                                      void* user);
  virtual int record_file_start(const char* file_name, FrameCallback callback, void* user);
  virtual int record_file_stop();
  virtual int record_file_set_pos(int offset);
  virtual int param_callback(GetParamCallback get_callback, SetParamCallback set_callback,
                             void* user);
  virtual int set_network(int code, const void* block, int length);
  virtual int get_network(int code);

  // True on a thread that the device itself runs (where its callbacks arrive): the device must
  // not be stopped or destroyed from there, since that waits for the very thread.
  virtual bool OnOwnThread() const { return false; }

  const DeviceInfo& info() const { return info_; }
  // The fixed block of header lines that ends every request, built once from the info's
  // host text (not the resolved address) and port.
  const std::string& header_block() const { return header_block_; }

 protected:
  DeviceInfo info_;
  std::string header_block_;
};

// The fixed header block for `host` and `port`.
std::string BuildHeaderBlock(const std::string& host, int port);

// `value` with the bytes that would break a request line or its query (controls, blank, DEL,
// "&", "#", "%") percent-encoded; every other byte stays as it is.
std::string EscapeRequestValue(const std::string& value);
