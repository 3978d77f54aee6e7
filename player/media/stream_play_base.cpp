/*
 * Implements the lifecycle that both stream players share. startPlay creates a wake-up event and,
 * unless manual decoding was chosen, starts a periodic timer that sets the event and a thread that
 * decodes one queued packet per wake-up. stopPlay ends recording and sound, stops the timer,
 * clears playing_, wakes and joins the thread, then empties the queue. inputNetFrame checks each
 * packet, records it, sends audio straight to the outputs and queues the pictures the subclass
 * admits. takeFrame discards head packets that the subclass rejects. lifeLock orders start and
 * stop, and queueLock guards the queue together with the policy hooks.
 */
#include "player/media/stream_play_base.h"

#include <chrono>

#include "platform/media/video_window.h"
#include "platform/os/mutex.h"

// A period of zero or below falls back to kDecodePeriodMs (30 ms). Only exactly kManualDecode (-1)
// turns manual decoding on, so -5 gets the 30 ms timer and a decode thread.
CStreamPlayBase::CStreamPlayBase(std::unique_ptr<platform::media::AudioOutputDevice> audio_device,
                                 StreamOutputs::VideoKind kind, int64_t decode_period_ms)
    : outputs(std::move(audio_device), kind, picHeight, picWidth),
      decodePeriodMs(decode_period_ms > 0 ? decode_period_ms : kDecodePeriodMs),
      manualDecode(decode_period_ms == kManualDecode) {}

CStreamPlayBase::~CStreamPlayBase() {
  stoplocalrecord();
  closeSound();
}

int CStreamPlayBase::startPlay() {
  platform::os::MutexLock life(lifeLock);
  if (playing_) return 1;
  onStart();
  playing_ = 1;
  // Each run gets a fresh event, because stopPlay resets it after the join. The event exists even
  // in manual mode, where nothing waits on it.
  decodeEvent = std::make_unique<platform::os::Event>();
  decodeTimer.Stop();
  if (manualDecode) return 1;
  decodeTimer.Start(decodePeriodMs, [this] {
    if (playing_) decodeEvent->Set();
  });
  // The decode thread keeps the system's normal priority: raising it to a real-time class needs
  // privileges a desktop player does not have.
  decodeThread_ = std::thread([this] { decodeThread(); });
  return 1;
}

int CStreamPlayBase::stopPlay() {
  platform::os::MutexLock life(lifeLock);
  if (!playing_) return 1;
  stoplocalrecord();
  closeSound();
  onStopping();
  decodeTimer.Stop();
  // playing_ is cleared before the Set, so the woken thread sees it at its check after Wait and
  // leaves its loop. Only after the join is it safe to reset the event the thread was waiting on.
  playing_ = 0;
  decodeEvent->Set();
  if (decodeThread_.joinable()) decodeThread_.join();
  decodeEvent.reset();
  {
    platform::os::MutexLock guard(queueLock);
    // Packets left from this run are dropped, so the next start begins with the empty queue that
    // onStart's contract describes.
    frameQueue.clear();
  }
  onStopped();
  return 1;
}

int CStreamPlayBase::inputNetFrame(const uint8_t* packet, int length) {
  MediaPacketHeader header;
  if (!LoadCheckedMediaPacket(packet, length, kMaxPacket, &header)) return 0;

  // Recording comes before the playing check, so a packet is recorded even while playback is
  // stopped.
  if (outputs.recording()) outputs.recordFrame(packet, header);
  platform::os::MutexLock guard(queueLock);
  if (!playing_) return 0;
  if (header.type == kPacketAudio) {
    outputs.playAudio(packet + kMediaPacketHeaderSize, header.length);
    return 1;
  }
  if (admitLocked(header.type, frameQueue)) {
    frameQueue.push_back(
        std::make_unique<Entry>(packet, packet + kMediaPacketHeaderSize + header.length));
  }
  return 1;
}

std::unique_ptr<CStreamPlayBase::Entry> CStreamPlayBase::takeFrame() {
  platform::os::MutexLock guard(queueLock);
  while (!frameQueue.empty()) {
    std::unique_ptr<Entry> entry = std::move(frameQueue.front());
    frameQueue.pop_front();
    // Byte 4 of the stored packet is handed to acceptLocked as its type. A rejected packet is
    // destroyed and the next one is tried, so null means the queue ran dry.
    if (acceptLocked((*entry)[4])) return entry;
  }
  return nullptr;
}

void CStreamPlayBase::decodeThread() {
  while (playing_) {
    decodeEvent->Wait();
    if (!playing_) break;
    if (std::unique_ptr<Entry> entry = takeFrame()) decodeEntry(std::move(entry));
    // With more than 12 packets waiting, the thread pauses 10 ms after its decode before it waits
    // for the next tick.
    if (queuedFrames() > 12) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::media::EndDrawingThread();
}

int CStreamPlayBase::decodeQueued() {
  // Returns 0 without decoding when a timer drives decoding or when playing has stopped.
  if (!manualDecode || !playing_) return 0;
  int taken = 0;
  while (std::unique_ptr<Entry> entry = takeFrame()) {
    decodeEntry(std::move(entry));
    ++taken;
  }
  return taken;
}

int CStreamPlayBase::queuedFrames() {
  platform::os::MutexLock guard(queueLock);
  return static_cast<int>(frameQueue.size());
}

int CStreamPlayBase::closeSound() {
  outputs.closeSound();
  return 1;
}

int CStreamPlayBase::startlocalrecord(RecordParam param) { return outputs.startRecord(param); }

int CStreamPlayBase::stoplocalrecord() {
  outputs.stopRecord();
  return 1;
}

int CStreamPlayBase::getrecordstatus() { return outputs.recording(); }

std::string CStreamPlayBase::recordFilePath() { return outputs.recordFilePath(); }
