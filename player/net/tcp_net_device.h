// tcp_net_device.h
//
// The device client over TCP and HTTP, one object per camera. From construction to
// destruction a resolver thread keeps the camera's address fresh. startStream() hands the live
// video stream to a watchdog thread that opens it once the address is known and reopens it
// after a silence; the video connection's packets become frames for the frame callback, or
// events for the alarm and status types. startAudio() opens the audio stream once, with no
// watchdog. sendTalkData() sends talk packets up the video connection.
//
// Threads: resolver (always), watchdog (while the stream is started), one receive thread per
// open connection. Callbacks run on the receive and watchdog threads. startStream/stopStream
// serialise on the video lock, startAudio/stopAudio on the audio lock. Call stopStream() before
// destroying the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "player/net/camera_command.h"
#include "player/net/command_connection.h"
#include "player/net/net_device.h"
#include "player/net/stream_settings.h"
#include "player/net/tcp_socket.h"

class CTcpNetDevice : public CNetDevice {
 public:
  explicit CTcpNetDevice(const DeviceInfo& info, const StreamSettings& settings = StreamSettings());
  ~CTcpNetDevice() override;

  int startStream(int stream_id, FrameCallback callback, void* user) override;
  int stopStream() override;
  int startAudio(int stream_id, FrameCallback callback, void* user) override;
  int stopAudio() override;
  // Refuses (0) a payload larger than a talk packet holds; otherwise 1, sent or dropped.
  int sendTalkData(const uint8_t* data, int length) override;
  int set_event_callback(EventCallback callback, void* user) override;

  // Camera commands. ptz and get_network queue a code without data (a set code is refused: it
  // would write empty settings); set_network queues a code with its block, refused (0) for a
  // length outside 0..1024, null data with a length, or a set code with less than its block.
  int ptz(int code) override;
  int get_network(int code) override;
  int set_network(int code, const void* block, int length) override;
  // Replies parsed from now on go to these; the three change together.
  int param_callback(GetParamCallback get_callback, SetParamCallback set_callback,
                     void* user) override;
  int queueCommand(int code, const void* data, int length);
  int queueBareCommand(int code);
  static int parseSetResult(std::string_view body) { return ParseSetResultBody(body); }

  // SD-card files. A listing whose dates are out of range starts nothing (0); otherwise it
  // waits for the previous listing to end and returns 1. record_file_start refuses (0) a
  // missing name or one longer than 511 bytes; it and record_file_set_pos give 1 when the
  // request was sent.
  int record_file_search_list(int start_year, int start_month, int start_day, int start_hour,
                              int start_minute, int start_second, int end_year, int end_month,
                              int end_day, int end_hour, int end_minute, int end_second,
                              RecordFileCallback callback, void* user) override;
  int record_file_start(const char* file_name, FrameCallback callback, void* user) override;
  int record_file_stop() override;
  int record_file_set_pos(int offset) override;
  static constexpr size_t kMaxRecordFileName = 511;

  static constexpr int kTalkBufferSize = 4096;
  static constexpr int kMaxTalkPayload = kTalkBufferSize - 32;  // 4064

  bool OnOwnThread() const override;

  // The last address the resolver found ("" until then).
  std::string ResolvedAddress() const;
  bool IsResolved() const { return resolved_.load(); }

  // The request lines, exactly as sent (without the header block).
  std::string VideoRequestLine() const;
  std::string AudioRequestLine() const;

 private:
  void ResolverLoop();
  void WatchdogLoop();
  bool OpenStream();
  void RaiseEvent(int code);
  static void OnVideoPacket(const uint8_t* packet, int length, void* self);
  static void OnAudioPacket(const uint8_t* packet, int length, void* self);
  static void OnPlaybackPacket(const uint8_t* packet, int length, void* self);
  void runCommandQueue();
  void RunCommand(const CommandRecord& record, std::string& header, std::string& body);
  void ReportSet(int code, int result);
  bool PushCommand(std::unique_ptr<CommandRecord> record);
  void RecordListLoop(int32_t start, int32_t end, RecordFileCallback callback, void* user);
  bool SendPlayback(int offset);

  const StreamSettings settings_;

  std::atomic<bool> resolved_{false};
  mutable platform::os::Mutex resolved_mutex_;
  std::string resolved_address_ GUARDED_BY(resolved_mutex_);
  platform::os::StopSignal resolver_stop_;
  std::thread resolver_thread_;

  std::atomic<int> video_stream_id_{0};
  std::atomic<int> audio_stream_id_{0};

  platform::os::Mutex event_mutex_;  // the callback and its user value change together
  EventCallback event_callback_ GUARDED_BY(event_mutex_) = nullptr;
  void* event_user_ GUARDED_BY(event_mutex_) = nullptr;

  std::atomic<uint32_t> talk_sequence_{0};
  std::atomic<bool> stream_up_{false};
  std::atomic<bool> streaming_{false};

  platform::os::Mutex video_mutex_;  // the video lock
  CTcpSocket video_;
  std::atomic<bool> no_reconnect_{false};
  FrameCallback frame_callback_ = nullptr;  // changed only while no video receive thread runs
  void* frame_user_ = nullptr;
  static constexpr int64_t kNever = INT64_MIN;
  std::atomic<int64_t> last_packet_ms_{kNever};
  platform::os::StopSignal watchdog_stop_;
  std::thread watchdog_thread_;

  std::atomic<bool> audio_started_{false};
  platform::os::Mutex audio_mutex_;  // the audio lock
  CTcpSocket audio_;
  FrameCallback audio_callback_ = nullptr;  // changed only while no audio receive thread runs
  void* audio_user_ = nullptr;

  platform::os::Mutex param_mutex_;  // the two callbacks and their user value change together
  GetParamCallback get_callback_ GUARDED_BY(param_mutex_) = nullptr;
  SetParamCallback set_callback_ GUARDED_BY(param_mutex_) = nullptr;
  void* param_user_ GUARDED_BY(param_mutex_) = nullptr;

  platform::os::Mutex list_mutex_;  // the command list
  std::deque<std::unique_ptr<CommandRecord>> commands_ GUARDED_BY(list_mutex_);
  // Held while the command thread replaces its socket, so a Shutdown from the destructor never
  // meets a descriptor being released.
  platform::os::Mutex command_socket_mutex_;
  CommandConnection command_connection_;  // command thread only, Shutdown aside
  platform::os::StopSignal command_stop_;
  std::thread command_thread_;

  CTcpSocket playback_;
  FrameCallback playback_callback_ = nullptr;  // changed only while no playback receive thread runs
  void* playback_user_ = nullptr;
  std::string playback_file_;

  platform::os::Mutex search_mutex_;  // one listing call at a time
  platform::os::Mutex record_socket_mutex_;
  CommandConnection record_list_connection_;  // record-list thread only, Shutdown aside
  std::thread record_list_thread_;
};
