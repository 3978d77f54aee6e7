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

// 260 bytes, passed by value across the exported interface.
struct DeviceInfo {
  char user[64];      // NUL-terminated UTF-8
  char password[64];  // NUL-terminated UTF-8
  char host[64];      // dotted IPv4 address or host name, NUL-terminated
  int32_t port;       // the camera's HTTP port
  char reserved[64];  // zero
};
static_assert(sizeof(DeviceInfo) == 260, "DeviceInfo is 260 bytes on the interface");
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

// A whole packet (header first, 32 + payload length bytes); valid only during the call.
using FrameCallback = int (*)(const uint8_t* packet, int length, void* user);
// A device event code (0, 1-4, 0x20-0x23, 100, 101).
using EventCallback = void (*)(int code, void* user);
// A camera command's filled data block; valid only during the call.
using GetParamCallback = void (*)(int code, void* block, int length, void* user);
// A camera command's outcome: 0 confirmed, -1 otherwise.
using SetParamCallback = void (*)(int code, int result);
// One recorded file of a listing: its name and the first 8 characters of it, its size.
using RecordFileCallback = void (*)(const char* name, const char* name_head, int size, void* user);

// Event codes raised through the event callback.
enum DeviceEvent : int {
  kEventSilence = 0,  // no packet for too long; the stream is being reopened
  kEventAuthRefused = 1,
  kEventMaxConnections = 2,
  kEventRequestError = 3,
  kEventVideoLoss = 4,
  kEventMotionAlarmBegin = 0x20,
  kEventGpioAlarmBegin = 0x21,
  kEventMotionAlarmEnd = 0x22,
  kEventGpioAlarmEnd = 0x23,
  kEventReopened = 100,
  kEventReopenFailed = 101,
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
