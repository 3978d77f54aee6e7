// wave_out.cpp
#include "player/media/wave_out.h"

#include <chrono>
#include <cstring>

#include "platform/os/mutex.h"

using platform::media::AudioBlock;
using platform::media::AudioMessage;

CWaveOut::CWaveOut(std::unique_ptr<platform::media::AudioOutputDevice> device)
    : device_(std::move(device)) {
  for (Slot& slot : slots_) slot.header.data = slot.data;
}

CWaveOut::~CWaveOut() { close(); }

int CWaveOut::open() {
  if (open_) return 1;
  if (!device_ || !device_->Open(format_, [this](AudioMessage message, AudioBlock* header) {
        onDone(message, header);
      })) {
    return 0;
  }
  {
    platform::os::MutexLock lock(freeLock_);
    // A slot a racing write gave back after the last close must not be listed twice.
    freeHeaders_.clear();
    for (Slot& slot : slots_) {
      slot.header.length = kSlotBytes;
      slot.header.bytesRecorded = 0;
      freeHeaders_.push_back(&slot.header);
    }
  }
  open_ = true;
  return 1;
}

int CWaveOut::write(const void* data, size_t length) {
  // A longer write would overrun the slot; the players always write exactly one slot.
  if (length > kSlotBytes || (data == nullptr && length > 0)) return 0;
  AudioBlock* header = nullptr;
  {
    platform::os::MutexLock lock(freeLock_);
    if (freeHeaders_.empty()) return 0;
    header = freeHeaders_.front();
    freeHeaders_.pop_front();
  }
  if (length > 0) std::memcpy(header->data, data, length);
  // The device always plays the whole slot: silence, not the slot's previous sound.
  std::memset(header->data + length, 0, kSlotBytes - length);
  if (!device_->Write(header)) {
    // Closed under us: keep the slot, or close would wait for it forever.
    platform::os::MutexLock lock(freeLock_);
    freeHeaders_.push_back(header);
    freeChanged_.NotifyAll();
  }
  return 0;
}

void CWaveOut::onDone(AudioMessage message, AudioBlock* header) {
  if (message != AudioMessage::kDone || header == nullptr) return;
  platform::os::MutexLock lock(freeLock_);
  freeHeaders_.push_back(header);
  freeChanged_.NotifyAll();
}

int CWaveOut::close() {
  if (!open_) return 1;
  {
    // Let what is queued play out; 80 ms steps, as a block is 128 ms long.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(closeTimeoutMs_.load());
    platform::os::MutexLock lock(freeLock_);
    while (freeHeaders_.size() < static_cast<size_t>(kSlotCount) &&
           std::chrono::steady_clock::now() < deadline) {
      freeChanged_.WaitFor(freeLock_, std::chrono::milliseconds(80));
    }
  }
  open_ = false;
  device_->Reset();
  device_->Close();
  platform::os::MutexLock lock(freeLock_);
  freeHeaders_.clear();
  return 1;
}

size_t CWaveOut::freeHeaderCount() {
  platform::os::MutexLock lock(freeLock_);
  return freeHeaders_.size();
}
