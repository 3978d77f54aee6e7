// avi_recorder.h
//
// Records a camera's stream into AVI files, one file at a time: the compressed video frames
// unchanged (H.264, or JPEG pictures for codec 1) at a nominal 25 frames per second, and the
// decoded audio as 8000 Hz 16-bit mono PCM. Files go to
//   <path>/RecordFiles/<YYYYMMDD>/<name>/<YYYYMMDD>_<hhmmss>_<ms>.avi
// (local time at start). A file refuses frames once it reaches its size or time limit or the
// disk runs short of its reserve; the player then stops and starts the recorder, which opens
// the next file (rollover). While a file is open, a DiskSpaceWatcher measures the free space
// and, with cover on, deletes the oldest day folder.
//
// States: closed -> start -> open -> stop -> closed; start on an open recorder closes the file
// first. A file that received nothing is removed when it is closed.
//
// Threads: writeVideo and writeAudio take the recorder's lock; start and stop are called by
// the player under its own recorder lock, never at the same time as the writes. The clock and
// the free-space query are injected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/avi_writer.h"
#include "platform/os/clock.h"
#include "platform/os/mutex.h"
#include "player/media/disk_space_watcher.h"
#include "player/media/record_param.h"

class AviRecorder {
 public:
  static constexpr int kFrameRate = 25;
  static constexpr int kAudioBlockSamples = 1024;
  static constexpr int kAudioBlocksPerSecond = 7;  // a slower second is filled with silence
  static constexpr int kCodecMjpeg = 1;            // any other codec value is H.264

  explicit AviRecorder(platform::os::Clock& clock = platform::os::SystemClock(),
                       FreeSpaceProvider free_space = StatvfsFreeBytes,
                       int64_t watch_interval_ms = 5000);
  ~AviRecorder();  // stop
  AviRecorder(const AviRecorder&) = delete;
  AviRecorder& operator=(const AviRecorder&) = delete;

  // Closes any open file, then opens a new one for `param` in today's recording folder.
  // 1 when the file is open, 0 otherwise (bad path or device name, no rights).
  int start(RecordParam param, int height, int width, int codec);

  // Writes one video frame (its payload as received). 1 written; 0 refused: nothing open, a
  // limit was reached (size, time, disk reserve) or the write failed.
  int writeVideo(const uint8_t* data, int length);

  // Writes one block of kAudioBlockSamples samples. 1 written, 0 when nothing is open or the
  // write failed.
  int writeAudio(const int16_t* samples);

  // Closes the file and ends its watcher; safe when nothing is open.
  void stop();

  // The open file, or empty.
  std::string FilePath() const;
  // Limits of the open file, after the minimums were applied.
  uint64_t SizeLimitBytes() const {
    platform::os::MutexLock guard(lock_);
    return size_limit_;
  }
  uint64_t TimeLimitMs() const {
    platform::os::MutexLock guard(lock_);
    return time_limit_ms_;
  }
  uint64_t ReservedSpaceMb() const { return reserved_mb_; }
  // The last measured free space in MB (0 before the first measurement).
  uint64_t FreeSpaceMb() const { return free_mb_.load(); }

 private:
  bool WritePadding() REQUIRES(lock_);

  platform::os::Clock& clock_;
  const FreeSpaceProvider free_space_;
  const int64_t watch_interval_ms_;

  int width_ = 0;
  int height_ = 0;
  int frame_rate_ = 0;
  int codec_ = 0;

  bool cover_ = false;
  uint64_t reserved_mb_ = 0;
  std::atomic<uint64_t> free_mb_{0};  // kept from one file to the next

  mutable platform::os::Mutex lock_;
  uint64_t time_limit_ms_ GUARDED_BY(lock_) = 0;
  int64_t file_start_tick_ GUARDED_BY(lock_) = 0;
  uint64_t size_limit_ GUARDED_BY(lock_) = 0;
  uint64_t video_bytes_ GUARDED_BY(lock_) = 0;
  int64_t video_second_tick_ GUARDED_BY(lock_) = 0;
  int video_frames_in_second_ GUARDED_BY(lock_) = 0;
  int64_t audio_second_tick_ GUARDED_BY(lock_) = 0;
  int audio_blocks_in_second_ GUARDED_BY(lock_) = 0;

  platform::media::AviWriter file_;
  std::unique_ptr<OpenRecordingMark> open_mark_;
  std::unique_ptr<DiskSpaceWatcher> watcher_;
};

// True when an H.264 frame (Annex B) holds an IDR picture or a sequence parameter set, so that
// decoding can begin there.
bool IsH264KeyFrame(const uint8_t* data, size_t length);
