// audio_device.cpp
//
// The SDL2 devices. SDL pulls output and pushes capture through its own audio thread; the
// blocks queued here are read and filled in place from that thread, so a block is handed back
// only once SDL has really consumed (or filled) it.
#include "platform/media/audio_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/media/sdl_subsystem.h"
#include "platform/os/mutex.h"

namespace platform::media {
namespace {

// Each open device holds one reference to SDL's audio; when the last goes, SDL's audio shuts
// down and the next open reads the driver settings (SDL_AUDIODRIVER, ...) afresh.
class SdlAudioRef {
 public:
  SdlAudioRef() { ok_ = InitSdlSubSystem(SDL_INIT_AUDIO); }
  ~SdlAudioRef() {
    if (ok_) QuitSdlSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioRef(const SdlAudioRef&) = delete;
  SdlAudioRef& operator=(const SdlAudioRef&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

bool ToSdlSpec(const AudioFormat& format, SDL_AudioSpec* spec, Uint16 samples) {
  if (format.channels < 1 || format.channels > 2 || format.samplesPerSecond <= 0) return false;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
  SDL_zerop(spec);
  spec->freq = format.samplesPerSecond;
  spec->format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  spec->channels = static_cast<Uint8>(format.channels);
  spec->samples = samples;
  return true;
}

// What the two devices share: the SDL device, the blocks lent to it, the owner's callback.
class SdlDeviceBase {
 protected:
  ~SdlDeviceBase() { CloseDevice(); }

  bool OpenDevice(const char* name, bool capture, const AudioFormat& format, Uint16 samples,
                  SDL_AudioCallback fill, AudioCallback callback) {
    platform::os::MutexLock state(state_mutex_);
    if (device_ != 0) return false;
    SDL_AudioSpec want;
    if (!ToSdlSpec(format, &want, samples)) return false;
    want.callback = fill;
    want.userdata = this;
    auto sdl = std::make_unique<SdlAudioRef>();
    if (!sdl->ok()) return false;
    callback_ = std::move(callback);
    // No allowed changes: SDL converts to whatever the hardware takes.
    SDL_AudioSpec have;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, 0);
    if (device == 0) {
      callback_ = nullptr;
      return false;
    }
    device_ = device;
    sdl_ = std::move(sdl);
    {
      platform::os::MutexLock lock(mutex_);
      open_ = true;
    }
    callback_(AudioMessage::kOpen, nullptr);
    return true;
  }

  bool CloseDevice() {
    platform::os::MutexLock state(state_mutex_);
    if (device_ == 0) return false;
    {
      platform::os::MutexLock lock(mutex_);
      open_ = false;
    }
    SDL_CloseAudioDevice(device_);  // joins SDL's audio thread: no fill runs after this
    device_ = 0;
    HandBackAll();
    callback_(AudioMessage::kClose, nullptr);
    callback_ = nullptr;
    sdl_.reset();
    return true;
  }

  void SetPaused(bool paused) {
    platform::os::MutexLock state(state_mutex_);
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

  bool IsOpen() {
    platform::os::MutexLock lock(mutex_);
    return open_;
  }

  bool Queue(AudioBlock* block) {
    platform::os::MutexLock lock(mutex_);
    if (!open_ || block == nullptr) return false;
    queue_.push_back(block);
    return true;
  }

  void HandBackAll() {
    std::deque<AudioBlock*> blocks;
    {
      platform::os::MutexLock lock(mutex_);
      blocks.swap(queue_);
      offset_ = 0;
    }
    for (AudioBlock* block : blocks) callback_(AudioMessage::kDone, block);
  }

  platform::os::Mutex state_mutex_;  // open, close, pause; never taken by SDL's thread
  platform::os::Mutex mutex_;        // taken by SDL's thread
  std::deque<AudioBlock*> queue_ GUARDED_BY(mutex_);
  size_t offset_ GUARDED_BY(mutex_) = 0;  // bytes of the front block already played
  bool open_ GUARDED_BY(mutex_) = false;
  SDL_AudioDeviceID device_ = 0;
  AudioCallback callback_;  // set before SDL starts, cleared after SDL has stopped
  std::unique_ptr<SdlAudioRef> sdl_;
};

class SdlOutputDevice final : public AudioOutputDevice, private SdlDeviceBase {
 public:
  // Closed here, while the whole object still exists for SDL's callback thread.
  ~SdlOutputDevice() override { CloseDevice(); }
  bool Open(const AudioFormat& format, AudioCallback callback) override {
    // 256 samples: 32 ms at 8000 Hz, so a block comes back soon after it has been played.
    if (!OpenDevice(nullptr, false, format, 256, &Fill, std::move(callback))) return false;
    SetPaused(false);
    return true;
  }
  bool Write(AudioBlock* block) override { return Queue(block); }
  bool Reset() override {
    if (!IsOpen()) return false;
    HandBackAll();
    return true;
  }
  void Close() override { CloseDevice(); }

 private:
  static void SDLCALL Fill(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlOutputDevice*>(static_cast<SdlDeviceBase*>(user));
    AudioBlock* done[32];
    int done_count = 0;
    size_t left = static_cast<size_t>(len);
    {
      platform::os::MutexLock lock(self->mutex_);
      while (left > 0 && !self->queue_.empty() && done_count < 32) {
        AudioBlock* block = self->queue_.front();
        const size_t n = std::min(left, block->length - self->offset_);
        std::memcpy(stream, block->data + self->offset_, n);
        stream += n;
        left -= n;
        self->offset_ += n;
        if (self->offset_ >= block->length) {
          self->queue_.pop_front();
          self->offset_ = 0;
          done[done_count++] = block;
        }
      }
    }
    std::memset(stream, 0, left);  // silence while nothing is queued
    for (int i = 0; i < done_count; ++i) self->callback_(AudioMessage::kDone, done[i]);
  }
};

class SdlCaptureDevice final : public AudioCaptureDevice, private SdlDeviceBase {
 public:
  // Closed here, while the whole object still exists for SDL's callback thread.
  ~SdlCaptureDevice() override { CloseDevice(); }
  int DeviceCount() override {
    if (!query_sdl_.ok()) return 0;
    platform::os::MutexLock lock(SdlLock());
    return std::max(0, SDL_GetNumAudioDevices(1));
  }
  bool DeviceName(int index, std::string* name) override {
    if (!query_sdl_.ok()) return false;
    platform::os::MutexLock lock(SdlLock());
    if (index < 0 || index >= SDL_GetNumAudioDevices(1)) return false;
    const char* text = SDL_GetAudioDeviceName(index, 1);
    if (text == nullptr) return false;
    *name = text;
    return true;
  }
  bool Supports(int index, const AudioFormat& format) override {
    SDL_AudioSpec spec;
    return index >= 0 && index < DeviceCount() && ToSdlSpec(format, &spec, 0);
  }
  bool Open(int index, const AudioFormat& format, AudioCallback callback) override {
    std::string name;
    if (!DeviceName(index, &name)) return false;
    const int bytes_per_frame = format.channels * format.bitsPerSample / 8;
    // One SDL period is one 1,024-byte block of 16-bit mono: 512 samples.
    const auto samples = static_cast<Uint16>(bytes_per_frame > 0 ? 1024 / bytes_per_frame : 512);
    return OpenDevice(name.c_str(), true, format, samples, &Fill, std::move(callback));
  }
  bool AddBlock(AudioBlock* block) override {
    if (block != nullptr) block->bytesRecorded = 0;
    return Queue(block);
  }
  bool Start() override {
    if (!IsOpen()) return false;
    SetPaused(false);
    return true;
  }
  bool Stop() override {
    if (!IsOpen()) return false;
    SetPaused(true);
    return true;
  }
  bool Reset() override {
    if (!Stop()) return false;
    HandBackAll();
    return true;
  }
  bool Close() override { return CloseDevice(); }

 private:
  static void SDLCALL Fill(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlCaptureDevice*>(static_cast<SdlDeviceBase*>(user));
    AudioBlock* done[32];
    int done_count = 0;
    size_t left = static_cast<size_t>(len);
    {
      platform::os::MutexLock lock(self->mutex_);
      // With no block lent the sound is lost, as it is on a real card.
      while (left > 0 && !self->queue_.empty() && done_count < 32) {
        AudioBlock* block = self->queue_.front();
        const size_t n = std::min(left, block->length - block->bytesRecorded);
        std::memcpy(block->data + block->bytesRecorded, stream, n);
        stream += n;
        left -= n;
        block->bytesRecorded += n;
        if (block->bytesRecorded >= block->length) {
          self->queue_.pop_front();
          done[done_count++] = block;
        }
      }
    }
    for (int i = 0; i < done_count; ++i) self->callback_(AudioMessage::kDone, done[i]);
  }

  SdlAudioRef query_sdl_;  // device lists need SDL's audio up for the object's life
};

}  // namespace

std::unique_ptr<AudioOutputDevice> CreateAudioOutputDevice() {
  return std::make_unique<SdlOutputDevice>();
}

std::unique_ptr<AudioCaptureDevice> CreateAudioCaptureDevice() {
  return std::make_unique<SdlCaptureDevice>();
}

}  // namespace platform::media
