/*
 * Implements the TCP device. Video, audio and playback each have a stream connection whose receive
 * thread feeds a static packet callback, with the device as user value. A resolver thread keeps
 * the camera address current. The watchdog opens the video stream and reopens it after silence. A
 * command thread drains the queue of parameter and PTZ requests, each on its own HTTP connection,
 * and a listing thread serves one record search at a time. Each of these threads marks itself
 * through a thread-local pointer so that OnOwnThread can recognize it.
 */
#include "player/net/tcp_net_device.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/net/resolver.h"
#include "platform/os/mutex.h"
#include "player/net/media_packet.h"

namespace {
// The device whose resolver, watchdog, command or listing thread this is.
thread_local const CTcpNetDevice* t_device_thread_of = nullptr;
}  // namespace

// This is true on this device's resolver, watchdog, command or listing thread, each of which sets
// the thread-local pointer first. It is also true on any of the three receive threads.
bool CTcpNetDevice::OnOwnThread() const {
  return t_device_thread_of == this || video_.OnReceiveThread() || audio_.OnReceiveThread() ||
         playback_.OnReceiveThread();
}

CTcpNetDevice::CTcpNetDevice(const DeviceInfo& info, const StreamSettings& settings)
    : CNetDevice(info),
      settings_(settings),
      video_(settings),
      audio_(settings),
      playback_(settings) {
  // The packet callbacks are set before any thread starts, so no receive thread can find them
  // unset.
  video_.SetPacketCallback(&CTcpNetDevice::OnVideoPacket, this);
  audio_.SetPacketCallback(&CTcpNetDevice::OnAudioPacket, this);
  playback_.SetPacketCallback(&CTcpNetDevice::OnPlaybackPacket, this);
  watchdog_stop_.Signal();  // no watchdog runs yet
  // The resolver and command threads run from construction until the destructor, whether or not a
  // stream is ever started.
  resolver_thread_ = std::thread(&CTcpNetDevice::ResolverLoop, this);
  command_thread_ = std::thread(&CTcpNetDevice::runCommandQueue, this);
}

// The stop flags are raised and the sockets shut before any join, so no thread is joined while it
// waits on a camera.
CTcpNetDevice::~CTcpNetDevice() {
  // Both destroying paths stop the stream first; stopping again is harmless.
  stopStream();
  command_stop_.Signal();
  resolver_stop_.Signal();
  // Wake a command or listing stalled on its camera; the stop flag is set first, so a
  // connection made after this sees it before it waits.
  {
    platform::os::MutexLock lock(command_socket_mutex_);
    command_connection_.socket.Shutdown();
  }
  {
    platform::os::MutexLock lock(record_socket_mutex_);
    record_list_connection_.socket.Shutdown();
  }
  if (resolver_thread_.joinable()) resolver_thread_.join();
  // Closing the stream connections ends their receive threads, so no packet callback reaches the
  // device after this point.
  audio_.close();
  video_.close();
  playback_.close();
  if (command_thread_.joinable()) command_thread_.join();
  commands_.clear();  // queued commands go unsent
  // search_mutex_ is held here so that a listing cannot start while this one is joined.
  // record_file_search_list checks command_stop_ under the same lock and returns 0.
  platform::os::MutexLock lock(search_mutex_);
  if (record_list_thread_.joinable()) record_list_thread_.join();
}

std::string CTcpNetDevice::ResolvedAddress() const {
  platform::os::MutexLock lock(resolved_mutex_);
  return resolved_address_;
}

// The do-while looks the host up at once, then again every resolve_interval_ms until stopped;
// WaitFor returns true on the stop signal.
void CTcpNetDevice::ResolverLoop() {
  t_device_thread_of = this;
  const std::string host = DeviceInfoText(info_.host);
  do {
    // A dotted address resolves to itself; a failed lookup keeps the earlier result.
    const std::vector<std::string> addresses = platform::net::ResolveHost(host);
    if (!addresses.empty()) {
      {
        platform::os::MutexLock lock(resolved_mutex_);
        resolved_address_ = addresses.front();
      }
      // The flag is set only after the address is stored, so any thread that sees it true finds an
      // address.
      resolved_ = true;
    }
  } while (!resolver_stop_.WaitFor(settings_.resolve_interval_ms));
}

int CTcpNetDevice::set_event_callback(EventCallback callback, void* user) {
  platform::os::MutexLock lock(event_mutex_);
  event_callback_ = callback;
  event_user_ = user;
  return 1;
}

// The callback and user value are copied under the lock and the call is made without it, so the
// callback may itself call set_event_callback.
void CTcpNetDevice::RaiseEvent(int code) {
  EventCallback callback;
  void* user;
  {
    platform::os::MutexLock lock(event_mutex_);
    callback = event_callback_;
    user = event_user_;
  }
  if (callback) callback(code, user);
}

// The stream is not opened here. The watchdog starts with last_packet_ms_ at kNever, so its first
// pass after resolution opens the stream at once.
int CTcpNetDevice::startStream(int stream_id, FrameCallback callback, void* user) {
  stopStream();
  platform::os::MutexLock lock(video_mutex_);
  // stopStream released the lock, so another start could have run in between; this guard keeps the
  // device at one watchdog.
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
  platform::os::MutexLock lock(video_mutex_);
  // The watchdog goes first: closing the connection before it ends would let a pass in
  // progress open the stream again behind our back.
  streaming_ = false;
  watchdog_stop_.Signal();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  video_.close();
  // Clearing stream_up_ stops sendTalkData from writing to the closed connection.
  stream_up_ = false;
  frame_callback_ = nullptr;
  frame_user_ = nullptr;
  return 1;
}

void CTcpNetDevice::WatchdogLoop() {
  t_device_thread_of = this;
  // The watchdog waits for the first resolved address, polling every resolved_poll_ms, and returns
  // without opening anything if it is stopped first.
  while (!resolved_.load()) {
    if (watchdog_stop_.WaitFor(settings_.resolved_poll_ms)) return;
  }
  while (!watchdog_stop_.IsSignalled()) {
    // A refusal read by the receive thread freezes reopening. In this file only startStream and
    // OpenStream clear the flag, and OpenStream is reached only from the pass below, so the
    // watchdog idles until the next startStream.
    if (no_reconnect_.load()) {
      watchdog_stop_.WaitFor(settings_.watchdog_frozen_poll_ms);
      continue;
    }
    const int64_t last = last_packet_ms_.load();
    // With the default 30000 ms, a last packet at 1000 and a clock at 31001 give 30001 > 30000, so
    // the stream is reopened.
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

// User and password are escaped so that an "&" or "#" in them cannot end the value or start
// another parameter.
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
  // Without a resolved address the attempt fails and the watchdog reports kEventReopenFailed. The
  // connect itself is given the host text from the info.
  if (!resolved_.load()) return false;
  // Reopening is allowed again before the connection exists: the receive thread runs from the
  // connect on, and a refusal it reads (too many connections, a bad request, no video) must
  // stop the watchdog from reopening, not be wiped once the request has gone out.
  no_reconnect_ = false;
  if (!video_.IsOpen() && !video_.connect(info_.host, info_.port)) return false;
  // Streaming before the request goes out, so the camera's first packets are not dropped.
  streaming_ = true;
  const std::string request = VideoRequestLine() + header_block_;
  video_.send(request.data(), request.size());  // a failed send shows up as silence
  if (settings_.after_stream_request) settings_.after_stream_request();
  // This is stamped after the request is sent, so the silence window runs from the open and not
  // from the last packet of the old connection.
  last_packet_ms_ = settings_.clock->NowMs();
  stream_up_ = true;
  return true;
}

void CTcpNetDevice::OnVideoPacket(const uint8_t* packet, int length, void* user) {
  auto* self = static_cast<CTcpNetDevice*>(user);
  // Every packet refreshes the silence clock, including status and alarm packets that carry no
  // frame.
  self->last_packet_ms_ = self->settings_.clock->NowMs();
  // Byte 4 of the header is the packet type.
  const uint8_t type = packet[4];
  switch (type) {
    case kPacketStatusAuthRefused: {
      bool has_callback;
      {
        platform::os::MutexLock lock(self->event_mutex_);
        has_callback = self->event_callback_ != nullptr;
      }
      // With a callback registered, the host hears of the refused login and reopening goes on;
      // without one, the watchdog stops reopening instead of retrying with the same credentials.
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
      // This maps a status code to its event by offset, so these status codes must run in the same
      // order and spacing as the events from kEventAuthRefused on.
      self->RaiseEvent(type - kPacketStatusAuthRefused + kEventAuthRefused);
      self->no_reconnect_ = true;
      break;
    case kPacketMotionAlarmBegin:
    case kPacketGpioAlarmBegin:
    case kPacketMotionAlarmEnd:
    case kPacketGpioAlarmEnd:
      // Alarm packet types are passed through unchanged, so they must equal the alarm event codes.
      self->RaiseEvent(type);
      break;
    default:
      // Frames are passed on only while streaming_ is set, which is why OpenStream sets it before
      // the request goes out.
      if (self->streaming_.load() && self->frame_callback_)
        self->frame_callback_(packet, length, self->frame_user_);
      break;
  }
}

int CTcpNetDevice::startAudio(int stream_id, FrameCallback callback, void* user) {
  stopAudio();
  platform::os::MutexLock lock(audio_mutex_);
  audio_stream_id_ = stream_id;
  audio_.close();  // no receive thread may read the callback while it changes
  audio_callback_ = callback;
  audio_user_ = user;
  // The new callback stays stored even when this returns 0. No connection is made until the
  // resolver has succeeded once, although the connect uses the host text.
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
  // Under the audio lock: a start on another thread must not open a receive thread between
  // this close and the callback's reset.
  platform::os::MutexLock lock(audio_mutex_);
  // Stopping audio that was never started is a no-op that still answers 1.
  if (!audio_started_.load()) return 1;
  audio_.close();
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
  // A payload longer than kMaxTalkPayload is refused before anything is built, which keeps header
  // plus payload inside the stack buffer.
  if (length < 0 || length > kMaxTalkPayload || (data == nullptr && length > 0)) return 0;
  uint8_t packet[kTalkBufferSize] = {};
  MediaPacketHeader header{};
  header.magic = kMediaPacketMagic;
  header.type = kPacketTalk;
  // The clock milliseconds are truncated to 32 bits, so the tick wraps.
  header.tick = static_cast<uint32_t>(settings_.clock->NowMs());
  // The sequence advances even when the packet is dropped below, so the camera may see gaps.
  header.sequence = talk_sequence_.fetch_add(1);
  header.length = static_cast<uint32_t>(length);
  StoreMediaPacketHeader(header, packet);
  if (length > 0) std::memcpy(packet + kMediaPacketHeaderSize, data, static_cast<size_t>(length));
  // Talk data goes out on the video connection and only while a stream is up; otherwise it is
  // dropped and the call still answers 1.
  if (video_.IsOpen() && stream_up_.load())
    video_.send(packet, kMediaPacketHeaderSize + static_cast<size_t>(length));
  return 1;
}

int CTcpNetDevice::param_callback(GetParamCallback get_callback, SetParamCallback set_callback,
                                  void* user) {
  platform::os::MutexLock lock(param_mutex_);
  get_callback_ = get_callback;
  set_callback_ = set_callback;
  param_user_ = user;
  return 1;
}

int CTcpNetDevice::ptz(int code) { return queueBareCommand(code); }

int CTcpNetDevice::get_network(int code) { return queueBareCommand(code); }

int CTcpNetDevice::set_network(int code, const void* block, int length) {
  return queueCommand(code, block, length);
}

// The queue has no limit here, so a push always succeeds.
bool CTcpNetDevice::PushCommand(std::unique_ptr<CommandRecord> record) {
  platform::os::MutexLock lock(list_mutex_);
  commands_.push_back(std::move(record));
  return true;
}

int CTcpNetDevice::queueCommand(int code, const void* data, int length) {
  // For example, a length of 1025 exceeds kCommandDataSize and is refused. An accepted block is
  // copied, so the caller may free its own after return.
  if (length < 0 || length > kCommandDataSize || (data == nullptr && length > 0)) return 0;
  // A write sends every field of its block; a shorter block would send zeros and empty texts.
  if (length < SetBlockMinLength(code)) return 0;
  auto record = std::make_unique<CommandRecord>();
  record->code = code;
  record->length = length;
  if (length > 0) std::memcpy(record->data, data, static_cast<size_t>(length));
  return PushCommand(std::move(record)) ? 1 : 0;
}

int CTcpNetDevice::queueBareCommand(int code) {
  // A write without its block would send empty settings (set_network with port 0 cuts the
  // camera off).
  if (KindOfCommand(code) == CommandKind::kSet) return 0;
  auto record = std::make_unique<CommandRecord>();
  record->code = code;
  return PushCommand(std::move(record)) ? 1 : 0;
}

// Commands wait in the queue until the first address is resolved, then run one at a time. The
// reply buffers are reserved once and reused by every command.
void CTcpNetDevice::runCommandQueue() {
  t_device_thread_of = this;
  std::string header;
  std::string body;
  header.reserve(kHttpReplyBufferSize);
  body.reserve(kHttpReplyBufferSize);
  while (!command_stop_.IsSignalled()) {
    std::unique_ptr<CommandRecord> record;
    if (resolved_.load()) {
      platform::os::MutexLock lock(list_mutex_);
      if (!commands_.empty()) {
        record = std::move(commands_.front());
        commands_.pop_front();
      }
    }
    if (!record) {
      command_stop_.WaitFor(settings_.command_poll_ms);
      continue;
    }
    RunCommand(*record, header, body);
  }
  // The last command's connection is closed under its socket lock, which the destructor also takes
  // to shut it down.
  platform::os::MutexLock lock(command_socket_mutex_);
  command_connection_.socket.Close();
}

void CTcpNetDevice::RunCommand(const CommandRecord& record, std::string& header,
                               std::string& body) {
  {
    platform::os::MutexLock lock(command_socket_mutex_);
    // Each command gets a new connection to the resolved address. The previous one is closed under
    // the lock so the destructor never shuts down a socket that is being replaced.
    command_connection_.socket.Close();  // the previous command's connection
  }
  const CommandKind kind = KindOfCommand(record.code);
  if (!HttpConnect(ResolvedAddress(), info_.port, command_connection_, settings_)) {
    // An unconfirmed write is a failed one; the host waits for its answer.
    if (kind == CommandKind::kSet) ReportSet(record.code, -1);
    return;
  }
  // A stop raised during the connect is seen here, before the request is sent.
  if (command_stop_.IsSignalled()) return;
  const std::string line =
      CommandRequestLine(record, DeviceInfoText(info_.user), DeviceInfoText(info_.password));
  if (line.empty()) return;  // not a command the camera knows
  const std::string request = line + header_block_;
  command_connection_.socket.SendAll(request.data(), request.size(), settings_.send_timeout_ms);
  // kControl commands are fire-and-forget: no reply is read and nothing is reported.
  if (kind == CommandKind::kControl) return;

  HttpReadReply(command_connection_.socket, header, body, settings_);
  if (kind == CommandKind::kSet) {
    const int result = parseSetResult(body);
    // A result of 0 on a code that needs a restart queues a reboot behind the commands already
    // waiting, and the result is still reported.
    if (result == 0 && SetNeedsRestart(record.code)) {
      auto reboot = std::make_unique<CommandRecord>();
      reboot->code = kCmdReboot;
      PushCommand(std::move(reboot));
    }
    ReportSet(record.code, result);
  } else if (kind == CommandKind::kGet) {
    const int length = GetBlockLength(record.code);
    std::vector<uint8_t> block(static_cast<size_t>(length));
    // A reply that does not parse into the block reaches no callback, so the host gets no answer
    // to that read.
    if (!ParseParamBlock(record.code, body, block.data())) return;
    GetParamCallback callback;
    void* user;
    {
      platform::os::MutexLock lock(param_mutex_);
      callback = get_callback_;
      user = param_user_;
    }
    if (callback) callback(record.code, block.data(), length, user);
  }
}

void CTcpNetDevice::ReportSet(int code, int result) {
  SetParamCallback callback;
  {
    platform::os::MutexLock lock(param_mutex_);
    callback = set_callback_;
  }
  if (callback) callback(code, result);
}

int CTcpNetDevice::record_file_search_list(int start_year, int start_month, int start_day,
                                           int start_hour, int start_minute, int start_second,
                                           int end_year, int end_month, int end_day, int end_hour,
                                           int end_minute, int end_second,
                                           RecordFileCallback callback, void* user) {
  int32_t start = 0;
  int32_t end = 0;
  // Both times are converted before anything else; if either is rejected, the call returns 0 and
  // no listing starts.
  if (!RecordListSeconds(start_year, start_month, start_day, start_hour, start_minute, start_second,
                         start) ||
      !RecordListSeconds(end_year, end_month, end_day, end_hour, end_minute, end_second, end)) {
    return 0;
  }
  platform::os::MutexLock lock(search_mutex_);
  // A new search blocks the caller until the previous listing has ended, so there is only ever one
  // listing thread.
  if (record_list_thread_.joinable()) record_list_thread_.join();
  if (command_stop_.IsSignalled()) return 0;
  record_list_thread_ =
      std::thread(&CTcpNetDevice::RecordListLoop, this, start, end, callback, user);
  return 1;
}

void CTcpNetDevice::RecordListLoop(int32_t start, int32_t end, RecordFileCallback callback,
                                   void* user) {
  t_device_thread_of = this;
  {
    platform::os::MutexLock lock(record_socket_mutex_);
    record_list_connection_.socket.Close();  // the previous listing's connection
  }
  // Unlike the command thread, the listing connects to the host text rather than the resolved
  // address.
  if (!HttpConnect(DeviceInfoText(info_.host), info_.port, record_list_connection_, settings_)) {
    return;
  }
  if (command_stop_.IsSignalled()) return;
  const std::string request = RecordListRequestLine(DeviceInfoText(info_.user),
                                                    DeviceInfoText(info_.password), start, end) +
                              header_block_;
  record_list_connection_.socket.SendAll(request.data(), request.size(), settings_.send_timeout_ms);
  std::string header;
  std::string body;
  HttpReadReply(record_list_connection_.socket, header, body, settings_);
  for (const RecordFileEntry& file : ParseRecordList(body)) {
    // A stop signal ends delivery between entries, even in the middle of a long list.
    if (command_stop_.IsSignalled()) return;
    // The short name is the first 8 characters of the file name, or the whole name if it is
    // shorter.
    const std::string head = file.name.substr(0, 8);
    if (callback) callback(file.name.c_str(), head.c_str(), file.size, user);
  }
}

int CTcpNetDevice::record_file_start(const char* file_name, FrameCallback callback, void* user) {
  // A cut name would ask the camera for another file.
  if (file_name == nullptr || ::strnlen(file_name, kMaxRecordFileName + 1) > kMaxRecordFileName) {
    return 0;
  }
  // The old playback is closed before the callback changes, so its receive thread cannot call the
  // new callback with old data.
  playback_.close();
  playback_callback_ = callback;
  playback_user_ = user;
  if (!playback_.connect(info_.host, info_.port)) return 0;
  // The name is kept so that record_file_set_pos can ask for the same file again at another
  // offset.
  playback_file_ = file_name;
  return SendPlayback(0) ? 1 : 0;
}

int CTcpNetDevice::record_file_set_pos(int offset) {
  // Seeking means a new connection and a new request at the given offset; the old stream is closed
  // first.
  playback_.close();
  if (!playback_.connect(info_.host, info_.port)) return 0;
  return SendPlayback(offset) ? 1 : 0;
}

int CTcpNetDevice::record_file_stop() {
  playback_.close();
  return 1;
}

bool CTcpNetDevice::SendPlayback(int offset) {
  const std::string request =
      PlaybackRequestLine(DeviceInfoText(info_.user), DeviceInfoText(info_.password),
                          playback_file_, offset) +
      header_block_;
  // A failed send closes the connection, so a later call always starts from a fresh connect.
  if (playback_.send(request.data(), request.size())) return true;
  playback_.close();
  return false;
}

void CTcpNetDevice::OnPlaybackPacket(const uint8_t* packet, int length, void* user) {
  auto* self = static_cast<CTcpNetDevice*>(user);
  if (self->playback_callback_) self->playback_callback_(packet, length, self->playback_user_);
}
