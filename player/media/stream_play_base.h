// stream_play_base.h
//
// What both stream players share around their decoders: packets from the device client are
// checked, handed to the recording while it runs, and copied into a bounded queue (audio blocks
// go straight to the speakers instead); a decode thread, woken by a periodic timer, takes one
// packet per wake-up and hands it to the player's decoder, which draws it. The players differ
// only in their queue policy (admitLocked, acceptLocked), their decoding and drawing
// (decodeEntry) and the state they reset around start and stop.
//
// States: stopped <-> playing (startPlay / stopPlay, any number of times); sound and recording
// switch independently of them. The player's destructor must call stopPlay, since the decode
// thread calls into the player's own members.
//
// Threads: inputNetFrame on the device client's receive thread; the other operations on the
// host's threads; the decode thread and the timer thread are the player's own. The queue has its
// own lock, which the policy hooks run under; the speakers and the recording guard themselves
// (stream_outputs.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "platform/os/periodic_timer.h"
#include "player/media/net_stream_play.h"
#include "player/media/stream_outputs.h"
#include "player/net/media_packet.h"

class CStreamPlayBase : public CNetStreamPlay {
 public:
  static constexpr int kMaxPayload = 131072;
  static constexpr int kMaxPacket = 32 + kMaxPayload;
  static constexpr int kAudioPayload = StreamOutputs::kAudioPayload;
  static constexpr int64_t kDecodePeriodMs = 30;
  // `decode_period_ms` as kManualDecode: no timer and no decode thread; the owner decodes with
  // decodeQueued (the fuzz target, which must not wait for a timer).
  static constexpr int64_t kManualDecode = -1;

  // Ends the recording and the sound; the player's own destructor has stopped playing.
  ~CStreamPlayBase() override;
  CStreamPlayBase(const CStreamPlayBase&) = delete;
  CStreamPlayBase& operator=(const CStreamPlayBase&) = delete;

  int startPlay() final;
  int stopPlay() final;
  // Records the packet while recording; then 0 when stopped, else queues it and returns 1.
  // A packet shorter than its header, longer than kMaxPacket or whose header claims more
  // payload than it holds is refused (0) and neither recorded nor queued.
  int inputNetFrame(const uint8_t* packet, int length) final;
  int closeSound() final;
  // 1 at once when already recording; 0 when the recorder refuses the settings.
  int startlocalrecord(RecordParam param) final;
  int stoplocalrecord() final;
  int getrecordstatus() final;

  // With kManualDecode only: decodes and draws every queued packet on the calling thread, as
  // the decode thread would one per tick. Returns how many were taken.
  int decodeQueued();
  // The packets waiting in the queue.
  int queuedFrames();
  // The file being recorded, or empty.
  std::string recordFilePath();

 protected:
  using Entry = std::vector<uint8_t>;  // one packet, header and payload
  using Queue = std::deque<std::unique_ptr<Entry>>;

  // `kind` tells the recording which packets open a file.
  CStreamPlayBase(std::unique_ptr<platform::media::AudioOutputDevice> audio_device,
                  StreamOutputs::VideoKind kind, int64_t decode_period_ms);

  // Under the queue lock: whether a picture packet of `type` joins `queue` (which the policy
  // may also shorten).
  virtual bool admitLocked(uint8_t type, Queue& queue) REQUIRES(queueLock) = 0;
  // Under the queue lock: whether a packet of `type` at the queue's head is decoded (else it
  // is dropped unseen).
  virtual bool acceptLocked(uint8_t type) REQUIRES(queueLock) = 0;
  // The decode thread's work for one taken packet.
  virtual void decodeEntry(std::unique_ptr<Entry> entry) = 0;
  // Under the life lock, before playing starts (the queue is empty, no decode runs).
  virtual void onStart() {}
  // Under the life lock, before the decode thread is told to end.
  virtual void onStopping() {}
  // Under the life lock, once the decode thread has ended and the queue is empty.
  virtual void onStopped() {}

  bool playing() const { return playing_ != 0; }
  // The size of the picture last decoded (0 x 0 before the first); a new recording file takes
  // it.
  std::atomic<int> picHeight{0};
  std::atomic<int> picWidth{0};
  StreamOutputs outputs;  // the speakers and the recording, sized by picHeight x picWidth
  // The frame queue's lock; the queue policies run under it, and their own state with them.
  platform::os::Mutex queueLock;

 private:
  std::unique_ptr<Entry> takeFrame();
  void decodeThread();

  std::atomic<int> playing_{0};
  std::thread decodeThread_;
  platform::os::PeriodicTimer decodeTimer;
  const int64_t decodePeriodMs;
  const bool manualDecode;  // no timer, no decode thread: decodeQueued
  std::unique_ptr<platform::os::Event> decodeEvent;
  Queue frameQueue GUARDED_BY(queueLock);  // oldest first
  platform::os::Mutex lifeLock;            // serialises startPlay and stopPlay
};
