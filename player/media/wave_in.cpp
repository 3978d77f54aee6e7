// wave_in.cpp
#include "player/media/wave_in.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/os/mutex.h"

using platform::media::AudioBlock;
using platform::media::AudioMessage;

CWaveIn::CWaveIn(std::unique_ptr<platform::media::AudioCaptureDevice> device)
    : device_(std::move(device)) {}

CWaveIn::~CWaveIn() {
  shutdown();
  // When shutdown was called from the callback, the thread was retired rather than joined.
  // joinRetired waits for it unless this destructor itself runs on that thread, and then the
  // detach below lets it finish alone.
  joinRetired();
  // Destroyed from its own talk callback: the thread cannot wait for itself.
  if (retired_.joinable()) retired_.detach();
}

void CWaveIn::joinRetired() {
  // Never joins from the retired thread itself, since std::thread::join on the calling thread
  // throws std::system_error.
  if (retired_.joinable() && retired_.get_id() != std::this_thread::get_id()) retired_.join();
}

void CWaveIn::onData(const int16_t* samples, size_t length) {
  TalkCallback callback;
  void* user;
  {
    // The callback pair is copied under the lock and called outside it, so begin may replace it
    // while a block is being delivered.
    platform::os::MutexLock lock(callbackLock_);
    callback = callback_;
    user = userValue_;
  }
  if (callback == nullptr) return;
  uint8_t block[2500] = {};
  // Four input bytes become one ADPCM byte, so 2500 output bytes cap the input at 10000. A
  // 1024-byte buffer gives a 256-byte block.
  length = std::min(length, sizeof(block) * 4);  // what the block can hold
  codec_.encode(samples, length, block);
  callback(block, static_cast<int>(length / 4), user);
}

int CWaveIn::begin(TalkCallback callback, void* userValue) {
  if (callback == nullptr) return 0;
  {
    platform::os::MutexLock lock(callbackLock_);
    callback_ = callback;
    userValue_ = userValue;
  }
  // Only the first begin after construction or stopThread starts a thread, so repeated begins
  // share one thread.
  if (!threadStarted_) {
    {
      // Reports of an earlier run are stale now.
      platform::os::MutexLock lock(queueLock_);
      queue_.clear();
    }
    joinRetired();
    // Each thread gets its own quit flag, so a retired thread still sees its quit request after
    // threadQuit_ has moved on to a newer thread.
    auto quit = std::make_shared<std::atomic<bool>>(false);
    try {
      thread_ = std::thread(&CWaveIn::captureThread, this, quit);
    } catch (const std::system_error&) {
      // When the thread cannot be created, the callback stays stored but nothing else is started.
      return 0;
    }
    threadQuit_ = std::move(quit);
    threadStarted_ = true;
  }
  // Each failing step undoes the one before it, yet begin still returns 1. The caller learns of
  // the failure from isDeviceOpen or startCapture.
  if (!openDevice()) stopThread();
  if (!queueBuffers()) closeDevice();
  return 1;
}

int CWaveIn::openDevice() {
  if (deviceOpen_) return 1;
  const int count = device_->DeviceCount();
  if (count <= 0) return 0;
  // Every device's description must be readable, although only device 0 is opened.
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (!device_->DeviceName(i, &name)) return 0;
  }
  if (!device_->Supports(deviceId_, format_)) return 0;
  const bool opened = device_->Open(deviceId_, format_, [this](AudioMessage m, AudioBlock* h) {
    // Only completed blocks are forwarded. The device's callback just posts them for the capture
    // thread to handle.
    if (m == AudioMessage::kDone && h != nullptr) post(Message{h});
  });
  if (!opened) return 0;
  deviceOpen_ = true;
  return 1;
}

int CWaveIn::queueBuffers() {
  if (buffersQueued_) return 1;
  if (!device_->Reset()) return 0;
  for (int i = 0; i < kBufferCount; ++i) {
    // Each header is rebuilt over its own buffer with zero bytes recorded before it is lent.
    headers_[i] = AudioBlock{buffers_[i], kBufferBytes, 0};
    if (!device_->AddBlock(&headers_[i])) {
      device_->Reset();  // take back the ones already lent
      return 0;
    }
  }
  buffersQueued_ = true;
  return 1;
}

int CWaveIn::releaseBuffers() {
  if (!buffersQueued_) return 1;
  if (!device_->Reset()) return 0;
  buffersQueued_ = false;
  return 1;
}

int CWaveIn::closeDevice() {
  if (!deviceOpen_) return 1;
  const bool closed = device_->Close();
  deviceOpen_ = false;
  // The flags are cleared even when Close fails, so a later begin opens and lends afresh.
  capturing_ = false;
  buffersQueued_ = false;  // a closed device holds nothing
  return closed ? 1 : 0;
}

int CWaveIn::stopThread() {
  if (threadStarted_) {
    {
      platform::os::MutexLock lock(queueLock_);
      if (threadQuit_) threadQuit_->store(true);
    }
    queueChanged_.NotifyAll();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        // Asked from the talk callback: the loop ends once it returns; joined later.
        joinRetired();
        retired_ = std::move(thread_);
      } else {
        thread_.join();
      }
    }
    threadQuit_.reset();
    threadStarted_ = false;
  }
  joinRetired();
  return 1;
}

int CWaveIn::shutdown() {
  // The device is stopped before the thread goes. If Stop fails, capturing_ stays set.
  if (capturing_ && device_->Stop()) capturing_ = false;
  stopThread();
  releaseBuffers();
  if (deviceOpen_) {
    device_->Close();
    deviceOpen_ = false;
    capturing_ = false;
    buffersQueued_ = false;
  }
  return 1;
}

int CWaveIn::startCapture() {
  if (capturing_) return 1;
  if (!deviceOpen_) return 0;
  if (!device_->Start()) return 0;
  capturing_ = true;
  return 1;
}

int CWaveIn::stopCapture() {
  if (capturing_ && device_->Stop()) capturing_ = false;
  return 1;
}

void CWaveIn::post(Message message) {
  platform::os::MutexLock lock(queueLock_);
  queue_.push_back(message);
  queueChanged_.NotifyOne();
}

void CWaveIn::captureThread(std::shared_ptr<std::atomic<bool>> quit) {
  for (;;) {
    Message message;
    {
      platform::os::MutexLock lock(queueLock_);
      queueChanged_.WaitFor(queueLock_, std::chrono::milliseconds(200),
                            [&]() REQUIRES(queueLock_) { return quit->load() || !queue_.empty(); });
      if (quit->load()) return;
      // A 200 ms timeout with nothing queued just loops back to waiting.
      if (queue_.empty()) continue;
      message = queue_.front();
      queue_.pop_front();
    }
    AudioBlock* header = message.header;
    // Buffers that come back short were handed back by a stop or reset: leave them alone.
    if (header->bytesRecorded != kBufferBytes) continue;
    int16_t local[kBufferBytes / 2];
    // The samples are copied out before the callback, so the buffer can be lent again as soon as
    // the callback returns.
    std::memcpy(local, header->data, kBufferBytes);
    onData(local, kBufferBytes);
    // A stop from inside the callback took the buffers back; this one is no longer ours.
    if (!quit->load() && buffersQueued_) device_->AddBlock(header);
  }
}
