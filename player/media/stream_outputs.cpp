#include "player/media/stream_outputs.h"

#include <utility>

#include "platform/os/mutex.h"

StreamOutputs::StreamOutputs(std::unique_ptr<platform::media::AudioOutputDevice> audio_device,
                             VideoKind kind, const std::atomic<int>& height,
                             const std::atomic<int>& width)
    : kind_(kind), height_(height), width_(width), waveOut_(std::move(audio_device)) {}

StreamOutputs::SoundSwitch StreamOutputs::openSound() {
  // One switch at a time: a switch-on must not find the speakers still closing.
  platform::os::MutexLock sound(soundLock_);
  if (soundOn_) return SoundSwitch::kAlreadyOn;
  if (!waveOut_.open()) return SoundSwitch::kFailed;
  {
    platform::os::MutexLock guard(codecLock_);
    codec_.decPredictor = 0;
    codec_.decIndex = 0;
  }
  soundOn_ = 1;
  // The file's audio changes from silence to sound (or back): it goes into a new file.
  platform::os::MutexLock guard(recorderLock_);
  if (recording_) restartRecorderLocked(height_, width_);
  return SoundSwitch::kOn;
}

void StreamOutputs::closeSound() {
  platform::os::MutexLock sound(soundLock_);
  if (!soundOn_.exchange(0)) return;
  waveOut_.close();
  platform::os::MutexLock guard(recorderLock_);
  if (recording_) restartRecorderLocked(height_, width_);
}

void StreamOutputs::playAudio(const uint8_t* payload, uint32_t length) {
  if (length != kAudioPayload || !soundOn_) return;
  int16_t samples[2 * kAudioPayload];
  platform::os::MutexLock guard(codecLock_);
  codec_.decode(payload, kAudioPayload, samples);
  waveOut_.write(samples, sizeof samples);
}

int StreamOutputs::startRecord(RecordParam param) {
  platform::os::MutexLock guard(recorderLock_);
  if (recording_) return 1;
  recordParam_ = param;
  if (!recorder_.start(recordParam_, height_, width_, kind_.codec)) return 0;
  waitKeyFrame_ = kind_.waitKeyFrame;
  recording_ = 1;
  return 1;
}

void StreamOutputs::stopRecord() {
  platform::os::MutexLock guard(recorderLock_);
  if (recording_) {
    recording_ = 0;
    recorder_.stop();
  }
}

void StreamOutputs::pictureWidthChanged(int height, int width) {
  // A change of height alone keeps the file.
  platform::os::MutexLock guard(recorderLock_);
  if (recording_) restartRecorderLocked(height, width);
}

void StreamOutputs::restartRecorderLocked(int height, int width) {
  recorder_.stop();
  if (!recorder_.start(recordParam_, height, width, kind_.codec)) {
    recording_ = 0;
    return;
  }
  waitKeyFrame_ = kind_.waitKeyFrame;
}

void StreamOutputs::recordFrame(const uint8_t* packet, const MediaPacketHeader& header) {
  platform::os::MutexLock guard(recorderLock_);
  if (!recording_) return;
  const uint8_t* payload = packet + kMediaPacketHeaderSize;
  const int length = static_cast<int>(header.length);
  if (header.type == kind_.keyFrame || header.type == kind_.otherFrame) {
    const bool key = header.type == kind_.keyFrame;
    if (waitKeyFrame_ && !key) return;
    waitKeyFrame_ = false;
    if (recorder_.writeVideo(payload, length)) return;
    // The file is full (size, time or disk reserve): go on in the next one. A key frame can
    // open it; any other frame would be undecodable there.
    restartRecorderLocked(height_, width_);
    if (recording_ && key && recorder_.writeVideo(payload, length)) waitKeyFrame_ = false;
  } else if (header.type == kPacketAudio) {
    // Only whole camera blocks: the recorder takes 1,024 samples at a time.
    if (waitKeyFrame_ || length != kAudioPayload) return;
    ImaAdpcmCodec audio_codec;  // every block stands alone, so a fresh state serves
    int16_t samples[2 * kAudioPayload] = {};
    audio_codec.decode(payload, kAudioPayload, samples);
    if (!recorder_.writeAudio(samples)) restartRecorderLocked(height_, width_);
  }
}
