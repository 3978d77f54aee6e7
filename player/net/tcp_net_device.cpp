#include "player/net/tcp_net_device.h"

#include <cstring>
#include <vector>

#include "platform/net/resolver.h"
#include "player/net/media_packet.h"

CTcpNetDevice::CTcpNetDevice(const DeviceInfo& info, const StreamSettings& settings)
    : CNetDevice(info), settings_(settings), video_(settings), audio_(settings) {
  video_.SetPacketCallback(&CTcpNetDevice::OnVideoPacket, this);
  audio_.SetPacketCallback(&CTcpNetDevice::OnAudioPacket, this);
  watchdog_stop_.Signal();  // no watchdog runs yet
  resolver_thread_ = std::thread(&CTcpNetDevice::ResolverLoop, this);
}

CTcpNetDevice::~CTcpNetDevice() {
  // Both destroying paths stop the stream first; stopping again is harmless.
  stopStream();
  resolver_stop_.Signal();
  if (resolver_thread_.joinable()) resolver_thread_.join();
  audio_.close();
  video_.close();
}

std::string CTcpNetDevice::ResolvedAddress() const {
  std::lock_guard<std::mutex> lock(resolved_mutex_);
  return resolved_address_;
}

void CTcpNetDevice::ResolverLoop() {
  const std::string host = DeviceInfoText(info_.host);
  do {
    // A dotted address resolves to itself; a failed lookup keeps the earlier result.
    const std::vector<std::string> addresses = platform::net::ResolveHost(host);
    if (!addresses.empty()) {
      {
        std::lock_guard<std::mutex> lock(resolved_mutex_);
        resolved_address_ = addresses.front();
      }
      resolved_ = true;
    }
  } while (!resolver_stop_.WaitFor(settings_.resolve_interval_ms));
}

int CTcpNetDevice::set_event_callback(EventCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(event_mutex_);
  event_callback_ = callback;
  event_user_ = user;
  return 1;
}

void CTcpNetDevice::RaiseEvent(int code) {
  EventCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(event_mutex_);
    callback = event_callback_;
    user = event_user_;
  }
  if (callback) callback(code, user);
}

int CTcpNetDevice::startStream(int stream_id, FrameCallback callback, void* user) {
  stopStream();
  std::lock_guard<std::mutex> lock(video_mutex_);
  if (!streaming_.load() && !watchdog_thread_.joinable()) {
    video_stream_id_ = stream_id;
    frame_callback_ = callback;
    frame_user_ = user;
    talk_sequence_ = 0;
    no_reconnect_ = false;
    last_packet_ms_ = kNever;
    watchdog_stop_.Reset();
    watchdog_thread_ = std::thread(&CTcpNetDevice::WatchdogLoop, this);
  }
  return 1;
}

int CTcpNetDevice::stopStream() {
  std::lock_guard<std::mutex> lock(video_mutex_);
  // The watchdog goes first: closing the connection before it ends would let a pass in
  // progress open the stream again behind our back.
  streaming_ = false;
  watchdog_stop_.Signal();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  video_.close();
  stream_up_ = false;
  frame_callback_ = nullptr;
  frame_user_ = nullptr;
  return 1;
}

void CTcpNetDevice::WatchdogLoop() {
  while (!resolved_.load()) {
    if (watchdog_stop_.WaitFor(settings_.resolved_poll_ms)) return;
  }
  while (!watchdog_stop_.IsSignalled()) {
    if (no_reconnect_.load()) {
      watchdog_stop_.WaitFor(settings_.watchdog_frozen_poll_ms);
      continue;
    }
    const int64_t last = last_packet_ms_.load();
    if (last == kNever || settings_.clock->NowMs() - last > settings_.watchdog_silence_ms) {
      RaiseEvent(kEventSilence);
      stream_up_ = false;
      video_.close();
      const bool opened = OpenStream();
      // Stamped before the outcome is reported, so the next silence counts from the attempt.
      last_packet_ms_ = settings_.clock->NowMs();
      RaiseEvent(opened ? kEventReopened : kEventReopenFailed);
    }
    watchdog_stop_.WaitFor(settings_.watchdog_pass_ms);
  }
}

std::string CTcpNetDevice::VideoRequestLine() const {
  return "GET /livestream.cgi?user=" + EscapeRequestValue(DeviceInfoText(info_.user)) +
         "&pwd=" + EscapeRequestValue(DeviceInfoText(info_.password)) +
         "&streamid=" + std::to_string(video_stream_id_.load()) + "&audio=0&filename= HTTP/1.1\r\n";
}

std::string CTcpNetDevice::AudioRequestLine() const {
  return "GET /audiostream.cgi?user=" + EscapeRequestValue(DeviceInfoText(info_.user)) +
         "&pwd=" + EscapeRequestValue(DeviceInfoText(info_.password)) +
         "&streamid=" + std::to_string(audio_stream_id_.load()) + "&filename= HTTP/1.1\r\n";
}

bool CTcpNetDevice::OpenStream() {
  if (!resolved_.load()) return false;
  if (!video_.IsOpen() && !video_.connect(info_.host, info_.port)) return false;
  // Streaming before the request goes out, so the camera's first packets are not dropped.
  streaming_ = true;
  const std::string request = VideoRequestLine() + header_block_;
  video_.send(request.data(), request.size());  // a failed send shows up as silence
  last_packet_ms_ = settings_.clock->NowMs();
  no_reconnect_ = false;
  stream_up_ = true;
  return true;
}

void CTcpNetDevice::OnVideoPacket(const uint8_t* packet, int length, void* user) {
  auto* self = static_cast<CTcpNetDevice*>(user);
  self->last_packet_ms_ = self->settings_.clock->NowMs();
  const uint8_t type = packet[4];
  switch (type) {
    case kPacketStatusAuthRefused: {
      bool has_callback;
      {
        std::lock_guard<std::mutex> lock(self->event_mutex_);
        has_callback = self->event_callback_ != nullptr;
      }
      if (has_callback) {
        self->RaiseEvent(kEventAuthRefused);
      } else {
        self->no_reconnect_ = true;
      }
      break;
    }
    case kPacketStatusMaxConnections:
    case kPacketStatusRequestError:
    case kPacketStatusVideoLoss:
      self->RaiseEvent(type - kPacketStatusAuthRefused + kEventAuthRefused);
      self->no_reconnect_ = true;
      break;
    case kPacketMotionAlarmBegin:
    case kPacketGpioAlarmBegin:
    case kPacketMotionAlarmEnd:
    case kPacketGpioAlarmEnd:
      self->RaiseEvent(type);
      break;
    default:
      if (self->streaming_.load() && self->frame_callback_)
        self->frame_callback_(packet, length, self->frame_user_);
      break;
  }
}

int CTcpNetDevice::startAudio(int stream_id, FrameCallback callback, void* user) {
  stopAudio();
  std::lock_guard<std::mutex> lock(audio_mutex_);
  audio_stream_id_ = stream_id;
  audio_.close();  // no receive thread may read the callback while it changes
  audio_callback_ = callback;
  audio_user_ = user;
  if (!resolved_.load()) return 0;
  if (!audio_.IsOpen() && !audio_.connect(info_.host, info_.port)) return 0;
  audio_started_ = true;  // before the request, so the first packets are not dropped
  const std::string request = AudioRequestLine() + header_block_;
  if (!audio_.send(request.data(), request.size())) {
    audio_.close();
    audio_started_ = false;
    return 0;
  }
  return 1;
}

int CTcpNetDevice::stopAudio() {
  if (!audio_started_.load()) return 1;
  audio_.close();
  std::lock_guard<std::mutex> lock(audio_mutex_);
  audio_stream_id_ = -1;
  audio_started_ = false;
  audio_callback_ = nullptr;
  audio_user_ = nullptr;
  return 1;
}

void CTcpNetDevice::OnAudioPacket(const uint8_t* packet, int length, void* user) {
  auto* self = static_cast<CTcpNetDevice*>(user);
  if (self->audio_started_.load() && self->audio_callback_)
    self->audio_callback_(packet, length, self->audio_user_);
}

int CTcpNetDevice::sendTalkData(const uint8_t* data, int length) {
  if (length < 0 || length > kMaxTalkPayload || (data == nullptr && length > 0)) return 0;
  uint8_t packet[kTalkBufferSize] = {};
  MediaPacketHeader header{};
  header.magic = kMediaPacketMagic;
  header.type = kPacketTalk;
  header.tick = static_cast<uint32_t>(settings_.clock->NowMs());
  header.sequence = talk_sequence_.fetch_add(1);
  header.length = static_cast<uint32_t>(length);
  StoreMediaPacketHeader(header, packet);
  if (length > 0) std::memcpy(packet + kMediaPacketHeaderSize, data, static_cast<size_t>(length));
  if (video_.IsOpen() && stream_up_.load())
    video_.send(packet, kMediaPacketHeaderSize + static_cast<size_t>(length));
  return 1;
}
