// wave_out.h
//
// The speakers for one stream player: PCM at 8000 Hz, 16-bit mono, written in blocks of 2,048
// bytes (1,024 samples, 128 ms). Sixteen slots, each with its own buffer, circulate between a
// free list and the device: a write takes the oldest free slot and queues it at the device, the
// device hands the slot back once played. With all sixteen queued (about 2 s of sound) a write
// is dropped until one comes back.
//
// States: closed → open() → open → close() → closed; the object can be opened again.
// Threads: write() runs on the player's audio thread, onDone() on the device's thread, open()
// and close() on the owner's thread; the free list is guarded by its own lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/media/audio_device.h"
#include "platform/os/mutex.h"

class CWaveOut {
 public:
  static constexpr int kSlotCount = 16;
  static constexpr size_t kSlotBytes = 2048;

  // `device` is the output to play on (the system's default output unless a test gives one).
  explicit CWaveOut(std::unique_ptr<platform::media::AudioOutputDevice> device =
                        platform::media::CreateAudioOutputDevice());
  virtual ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;

  // 1 when the device is open (also when it already was), 0 when the system refuses.
  int open();
  // Plays `length` bytes as one 2,048-byte block, the rest of the block silent. Dropped at once
  // when no slot is free or the output is closed, refused when longer than a slot. Returns 0.
  int write(const void* data, size_t length);
  // Waits until every queued block has played (bounded by the close time-out), then stops and
  // closes the device. Returns 1. Must not be called from the device's callback.
  int close();
  // The device's report: a played block (kDone) goes back on the free list; others are ignored.
  void onDone(platform::media::AudioMessage message, platform::media::AudioBlock* header);

  // The longest close() waits for a device that does not give its blocks back (unplugged).
  void setCloseTimeoutMs(int64_t ms) { closeTimeoutMs_ = ms; }
  // Slots not queued at the device.
  size_t freeHeaderCount();

 private:
  struct Slot {
    platform::media::AudioBlock header;
    uint8_t data[kSlotBytes];
  };

  const platform::media::AudioFormat format_{1, 8000, 16};
  std::unique_ptr<platform::media::AudioOutputDevice> device_;
  std::atomic<bool> open_{false};
  Slot slots_[kSlotCount] = {};
  std::deque<platform::media::AudioBlock*> freeHeaders_ GUARDED_BY(freeLock_);  // oldest first
  platform::os::Mutex freeLock_;
  platform::os::CondVar freeChanged_;
  std::atomic<int64_t> closeTimeoutMs_{3000};  // 16 × 128 ms of sound, and some slack
};
