// audio_device.h
//
// The sound card as the player sees it: an output device that plays blocks of PCM in the order
// they are written and hands each block back when it has been played, and a capture device that
// fills blocks the caller lends it and hands each back when it is full (or when the device is
// reset). Blocks stay owned by the caller; a device only keeps pointers to them while they are
// queued. Both report through one callback, which runs on the device's own thread (or on the
// caller's thread inside Reset and Close) and must return quickly; it is never called again
// once Close has returned.
//
// CreateAudioOutputDevice / CreateAudioCaptureDevice give the real devices (SDL2 audio; SDL's
// "dummy" and "disk" drivers stand in for a sound card in CI). Unit tests substitute their own
// implementations of the two interfaces.
//
// Thread-safe: every method may be called from any thread, but not from inside the callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::media {

// Linear PCM, signed, little-endian.
struct AudioFormat {
  int channels = 1;
  int samplesPerSecond = 8000;
  int bitsPerSample = 16;
};

// A block of PCM lent to a device. `length` is the block's size; a capture device sets
// `bytesRecorded` to what it put into `data`.
struct AudioBlock {
  uint8_t* data = nullptr;
  size_t length = 0;
  size_t bytesRecorded = 0;
};

// What a device tells its owner. kDone carries a block; kOpen and kClose carry none.
enum class AudioMessage { kOpen, kClose, kDone };

using AudioCallback = std::function<void(AudioMessage message, AudioBlock* block)>;

class AudioOutputDevice {
 public:
  virtual ~AudioOutputDevice() = default;
  // Opens the default output with `format` and starts playing. False when refused or open.
  virtual bool Open(const AudioFormat& format, AudioCallback callback) = 0;
  // Queues `block` (its `length` bytes) behind the blocks already queued. False when closed.
  virtual bool Write(AudioBlock* block) = 0;
  // Stops what is playing and hands every queued block back (kDone). False when closed.
  virtual bool Reset() = 0;
  // Hands back what is still queued, then closes. Nothing happens when closed.
  virtual void Close() = 0;
};

class AudioCaptureDevice {
 public:
  virtual ~AudioCaptureDevice() = default;
  // Number of capture devices the system has.
  virtual int DeviceCount() = 0;
  // The name of capture device `index`; false when it cannot be read.
  virtual bool DeviceName(int index, std::string* name) = 0;
  // Whether device `index` can record `format` (a query; opens nothing for the caller).
  virtual bool Supports(int index, const AudioFormat& format) = 0;
  // Opens device `index` with `format`, stopped. False when refused or already open.
  virtual bool Open(int index, const AudioFormat& format, AudioCallback callback) = 0;
  // Lends `block` to the device; blocks are filled in the order they were added.
  virtual bool AddBlock(AudioBlock* block) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // Stops and hands every lent block back (kDone) with what it holds.
  virtual bool Reset() = 0;
  // Hands back what is still lent, then closes. False when it was not open.
  virtual bool Close() = 0;
};

std::unique_ptr<AudioOutputDevice> CreateAudioOutputDevice();
std::unique_ptr<AudioCaptureDevice> CreateAudioCaptureDevice();

}  // namespace platform::media
