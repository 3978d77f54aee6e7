// stream_outputs.h
//
// What a stream player feeds besides its window: the speakers and the local recording. Audio
// blocks (IMA ADPCM, 512 bytes for 1,024 samples) go to the speakers while sound is on; while
// recording, every packet is handed to the AVI recorder as it arrives. A new file starts when
// the player reports a new picture width, when sound is switched and when a file is full. With
// key frames required, a file takes nothing until its first key frame, so every file can be
// decoded from its start.
//
// The picture size a new file is opened with is read from the player's own size fields, as
// they stand when the file starts.
//
// Threads: recordFrame and playAudio on the device client's receive thread, pictureWidthChanged
// on the player's decode thread, the rest on the host's threads. The speakers' decoder state,
// the recorder and the switching of sound each have their own lock; switching sound holds its
// lock around the others'.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/audio_device.h"
#include "platform/os/mutex.h"
#include "player/media/avi_recorder.h"
#include "player/media/ima_adpcm.h"
#include "player/media/record_param.h"
#include "player/media/wave_out.h"
#include "player/net/media_packet.h"

class StreamOutputs {
 public:
  static constexpr int kAudioPayload = 512;  // 1,024 samples

  struct VideoKind {
    int codec;           // AviRecorder's codec value
    uint8_t keyFrame;    // the packet type of a frame that opens a file
    uint8_t otherFrame;  // the packet type of a frame that does not (the key type when none)
    bool waitKeyFrame;   // a new file takes nothing before a key frame
  };

  // `height` and `width` are the player's picture size, read whenever a file starts.
  StreamOutputs(std::unique_ptr<platform::media::AudioOutputDevice> audio_device, VideoKind kind,
                const std::atomic<int>& height, const std::atomic<int>& width);
  StreamOutputs(const StreamOutputs&) = delete;
  StreamOutputs& operator=(const StreamOutputs&) = delete;

  enum class SoundSwitch { kOn, kAlreadyOn, kFailed };
  SoundSwitch openSound();
  void closeSound();
  // Plays one audio payload while sound is on; any other length than a whole block is skipped.
  void playAudio(const uint8_t* payload, uint32_t length);

  // 1 at once when already recording; 0 when the recorder refuses the settings.
  int startRecord(RecordParam param);
  void stopRecord();
  int recording() const { return recording_; }
  std::string recordFilePath() { return recorder_.FilePath(); }
  // The packet (header and payload, its length checked by the caller) into the recording.
  void recordFrame(const uint8_t* packet, const MediaPacketHeader& header);
  // A picture of a new width was decoded: the recording goes on in a new file of that size.
  void pictureWidthChanged(int height, int width);

 private:
  // Under recorderLock_: closes the file and opens the next one; a recorder that refuses ends
  // the recording, so the recording flag never claims a file that is not there.
  void restartRecorderLocked(int height, int width) REQUIRES(recorderLock_);

  const VideoKind kind_;
  const std::atomic<int>& height_;
  const std::atomic<int>& width_;

  platform::os::Mutex codecLock_;
  ImaAdpcmCodec codec_ GUARDED_BY(codecLock_);  // the speakers' decoder state
  CWaveOut waveOut_;
  std::atomic<int> soundOn_{0};
  platform::os::Mutex soundLock_;  // serialises openSound and closeSound

  platform::os::Mutex recorderLock_;
  AviRecorder recorder_;
  std::atomic<int> recording_{0};
  RecordParam recordParam_ GUARDED_BY(recorderLock_){};
  bool waitKeyFrame_ GUARDED_BY(recorderLock_) = false;
};
