// wave_in.h
//
// The microphone for talk-back: records PCM at 8000 Hz, 16-bit mono, in 1,024-byte blocks
// (512 samples, 64 ms) on a capture thread of its own, encodes each into a 256-byte ADPCM block
// and hands that to the talk callback. Ten buffers circulate between the device and the thread.
//
// States: idle → begin() → thread running, device open, buffers lent → startCapture() →
// capturing → shutdown() → idle; begin() may be called again. Destruction shuts down first.
// Threads: begin, shutdown and the capture start and stop run on the caller's thread; the
// callback runs on the capture thread. Waits are bounded; the thread is stopped by asking it,
// then joined.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/audio_device.h"
#include "platform/os/mutex.h"
#include "player/media/ima_adpcm.h"

// Receives one ADPCM block; `userValue` is what the caller gave begin(). The result is unused.
using TalkCallback = int (*)(const uint8_t* block, int length, void* userValue);

class CWaveIn {
 public:
  static constexpr int kBufferCount = 10;
  static constexpr size_t kBufferBytes = 1024;

  // `device` is the capture side to record from (the system's unless a test gives one).
  explicit CWaveIn(std::unique_ptr<platform::media::AudioCaptureDevice> device =
                       platform::media::CreateAudioCaptureDevice());
  virtual ~CWaveIn();
  CWaveIn(const CWaveIn&) = delete;
  CWaveIn& operator=(const CWaveIn&) = delete;

  // Encodes `length` bytes of samples and hands the block (length / 4 bytes) to the callback.
  virtual void onData(const int16_t* samples, size_t length);

  // 0 for a null callback. Otherwise stores callback and user value, starts the capture thread
  // once, opens the device and lends it the buffers (undoing each step whose next one fails);
  // returns 1. The caller starts the capture itself with startCapture().
  int begin(TalkCallback callback, void* userValue);
  // 1 when open (also when it already was); 0 without a capture device, when a device's
  // description cannot be read, when the format is not supported or the open is refused.
  int openDevice();
  // 1 when the buffers are lent to the device (also when they already were), else 0.
  int queueBuffers();
  // Takes the buffers back from the device. 1 when done or nothing was lent; 0 when the device
  // refuses the reset.
  int releaseBuffers();
  // 1 when closed (or it was not open); 0 when the device refuses.
  int closeDevice();
  // Asks the capture thread to end and joins it; from inside the talk callback the thread
  // handles nothing more and is joined by the next begin, stop or the destructor. Returns 1.
  int stopThread();
  // Stops capturing, the thread, takes the buffers back and closes the device. Returns 1.
  int shutdown();

  // 1 when capturing (also when it already was); 0 when no device is open or it refuses.
  int startCapture();
  // Stops capturing when it runs. Returns 1.
  int stopCapture();

  bool isCapturing() const { return capturing_; }
  bool isDeviceOpen() const { return deviceOpen_; }

 private:
  struct Message {
    platform::media::AudioBlock* header = nullptr;
  };

  void captureThread(std::shared_ptr<std::atomic<bool>> quit);
  void post(Message message);
  void joinRetired();

  ImaAdpcmCodec codec_{};  // capture thread only
  platform::os::Mutex callbackLock_;
  TalkCallback callback_ GUARDED_BY(callbackLock_) = nullptr;
  void* userValue_ GUARDED_BY(callbackLock_) = nullptr;

  const int deviceId_ = 0;  // the first capture device
  const platform::media::AudioFormat format_{1, 8000, 16};
  std::unique_ptr<platform::media::AudioCaptureDevice> device_;
  std::thread thread_;
  // The running capture thread's own quit flag: a thread told to quit handles no further
  // buffer, even one queued before the request.
  std::shared_ptr<std::atomic<bool>> threadQuit_;
  // A capture thread that was stopped from inside its own callback: it ends once the callback
  // returns and is joined by the next begin, stop or the destructor.
  std::thread retired_;

  std::atomic<bool> threadStarted_{false};
  std::atomic<bool> deviceOpen_{false};
  std::atomic<bool> buffersQueued_{false};
  std::atomic<bool> capturing_{false};

  // The capture thread's message queue: filled buffers from the device, and the quit request.
  platform::os::Mutex queueLock_;
  platform::os::CondVar queueChanged_;
  std::deque<Message> queue_ GUARDED_BY(queueLock_);

  std::array<platform::media::AudioBlock, kBufferCount> headers_{};
  uint8_t buffers_[kBufferCount][kBufferBytes] = {};
};
