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
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/event.h"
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

  static constexpr int kTalkBufferSize = 4096;
  static constexpr int kMaxTalkPayload = kTalkBufferSize - 32;  // 4064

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

  const StreamSettings settings_;

  std::atomic<bool> resolved_{false};
  mutable std::mutex resolved_mutex_;
  std::string resolved_address_;
  platform::os::StopSignal resolver_stop_;
  std::thread resolver_thread_;

  std::atomic<int> video_stream_id_{0};
  std::atomic<int> audio_stream_id_{0};

  std::mutex event_mutex_;  // the callback and its user value change together
  EventCallback event_callback_ = nullptr;
  void* event_user_ = nullptr;

  std::atomic<uint32_t> talk_sequence_{0};
  std::atomic<bool> stream_up_{false};
  std::atomic<bool> streaming_{false};

  std::mutex video_mutex_;  // the video lock
  CTcpSocket video_;
  std::atomic<bool> no_reconnect_{false};
  FrameCallback frame_callback_ = nullptr;  // changed only while no video receive thread runs
  void* frame_user_ = nullptr;
  static constexpr int64_t kNever = INT64_MIN;
  std::atomic<int64_t> last_packet_ms_{kNever};
  platform::os::StopSignal watchdog_stop_;
  std::thread watchdog_thread_;

  std::atomic<bool> audio_started_{false};
  std::mutex audio_mutex_;  // the audio lock
  CTcpSocket audio_;
  FrameCallback audio_callback_ = nullptr;  // changed only while no audio receive thread runs
  void* audio_user_ = nullptr;
};
