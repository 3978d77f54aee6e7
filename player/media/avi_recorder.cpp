// avi_recorder.cpp
#include "player/media/avi_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/os/mutex.h"

namespace {

constexpr uint64_t kMb = 1048576;
constexpr size_t kMaxTextChars = 255;
// Names tried after the plain one when a file of that name exists (same millisecond).
constexpr int kMaxNameSuffix = 100;

// The text of a NUL-terminated field; nullopt when the field holds no NUL or the text is longer
// than the recorder takes (255 characters).
template <size_t N>
std::optional<std::string> FieldText(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  if (nul == nullptr) return std::nullopt;
  std::string text(field, static_cast<const char*>(nul) - field);
  size_t chars = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++chars;  // count UTF-8 lead bytes only
  }
  if (chars > kMaxTextChars) return std::nullopt;
  return text;
}

// The device name becomes one folder name: nothing that climbs out of it or hides in it.
bool IsSafeFolderName(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string Format(const char* format, int a, int b, int c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

}  // namespace

bool IsH264KeyFrame(const uint8_t* data, size_t length) {
  if (data == nullptr) return false;
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const int type = data[i + 3] & 0x1F;
      if (type == 5 || type == 7) return true;
      i += 2;
    }
  }
  return false;
}

AviRecorder::AviRecorder(platform::os::Clock& clock, FreeSpaceProvider free_space,
                         int64_t watch_interval_ms)
    : clock_(clock),
      free_space_(free_space ? std::move(free_space) : FreeSpaceProvider(StatvfsFreeBytes)),
      watch_interval_ms_(watch_interval_ms) {}

AviRecorder::~AviRecorder() { stop(); }

int AviRecorder::start(RecordParam param, int height, int width, int codec) {
  stop();

  std::optional<std::string> path = FieldText(param.path);
  std::optional<std::string> name = FieldText(param.name);
  if (!path || path->empty() || !name || !IsSafeFolderName(*name)) return 0;

  platform::os::MutexLock guard(lock_);
  width_ = width;
  height_ = height;
  codec_ = codec;
  frame_rate_ = kFrameRate;

  const platform::os::LocalTime t = clock_.Now();
  std::string root = *path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string day_folder =
      (root == "/" ? "" : root) + "/RecordFiles/" + Format("%04d%02d%02d", t.year, t.month, t.day);
  const std::string folder = name->empty() ? day_folder : day_folder + "/" + *name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return 0;

  platform::media::AviVideoFormat video;
  video.handler =
      codec == kCodecMjpeg ? platform::media::FourCC("mjpg") : platform::media::FourCC("h264");
  video.width = width;
  video.height = height;
  video.rate = static_cast<uint32_t>(frame_rate_);
  video.scale = 1;
  platform::media::AviAudioFormat audio;  // 8000 Hz, 16 bits, mono

  // Two recordings started in the same millisecond must not share (and truncate) one file.
  const std::string stem = folder + "/" + Format("%04d%02d%02d", t.year, t.month, t.day) + "_" +
                           Format("%02d%02d%02d", t.hour, t.minute, t.second) + "_" +
                           std::to_string(t.millisecond);
  bool opened = false;
  for (int suffix = 0; suffix <= kMaxNameSuffix && !opened; ++suffix) {
    const std::string file =
        suffix == 0 ? stem + ".avi" : stem + "_" + std::to_string(suffix) + ".avi";
    opened = file_.Open(file, video, audio);
    if (!opened && file_.LastError() != EEXIST) break;
  }
  if (!opened) return 0;

  // Settings below the minimum take the minimum. Sizes and times are compared as unsigned, so
  // a negative size or time means no practical limit; a negative reserve is taken as the
  // minimum, since "very large" would refuse every frame and let cover empty the disk.
  const uint32_t reserved = static_cast<uint32_t>(param.reservedSpace);
  reserved_mb_ = (param.reservedSpace < 0 || reserved < 200) ? 200 : reserved;
  const uint32_t file_len = static_cast<uint32_t>(param.fileLen);
  size_limit_ = file_len < 100 ? 100 * kMb : file_len * kMb;
  const uint32_t time_len = static_cast<uint32_t>(param.timeLen);
  time_limit_ms_ = time_len < 5 ? 300000 : time_len * uint64_t{60000};

  file_start_tick_ = clock_.NowMs();
  video_second_tick_ = file_start_tick_;
  audio_second_tick_ = file_start_tick_;
  video_frames_in_second_ = 0;
  audio_blocks_in_second_ = 0;
  video_bytes_ = 0;
  cover_ = param.cover != 0;

  open_mark_ = std::make_unique<OpenRecordingMark>(day_folder);
  // Measured now, so the first frames are not refused for a free space never measured.
  if (std::optional<uint64_t> free_bytes = free_space_(*path)) free_mb_ = *free_bytes >> 20;
  DiskSpaceWatcher::Settings settings;
  settings.record_path = *path;
  settings.reserved_mb = reserved_mb_;
  settings.cover = cover_;
  settings.interval_ms = watch_interval_ms_;
  watcher_ = std::make_unique<DiskSpaceWatcher>(settings, free_space_, &free_mb_);
  watcher_->Start();
  return 1;
}

bool AviRecorder::WritePadding() {
  while (video_frames_in_second_ < frame_rate_) {
    if (!file_.WriteVideo(nullptr, 0, false)) return false;
    ++video_frames_in_second_;
  }
  return true;
}

int AviRecorder::writeVideo(const uint8_t* data, int length) {
  platform::os::MutexLock guard(lock_);
  if (!file_.IsOpen() || length < 0 || (length > 0 && data == nullptr)) return 0;
  if (reserved_mb_ > free_mb_.load()) return 0;
  video_bytes_ += static_cast<uint64_t>(length);
  if (video_bytes_ > size_limit_) return 0;
  const int64_t now = clock_.NowMs();
  if (static_cast<uint64_t>(now - file_start_tick_) > time_limit_ms_) return 0;
  if (now - video_second_tick_ > 1000) {
    // A second with fewer frames than the rate is filled with empty frames.
    if (!WritePadding()) return 0;
    video_frames_in_second_ = 0;
    video_second_tick_ = now;
  }
  const size_t size = static_cast<size_t>(length);
  const bool key = size > 0 && (codec_ == kCodecMjpeg || IsH264KeyFrame(data, size));
  if (!file_.WriteVideo(data, size, key)) return 0;
  ++video_frames_in_second_;
  return 1;
}

int AviRecorder::writeAudio(const int16_t* samples) {
  platform::os::MutexLock guard(lock_);
  if (!file_.IsOpen() || samples == nullptr) return 0;
  const int64_t now = clock_.NowMs();
  if (now - audio_second_tick_ > 1000) {
    if (audio_blocks_in_second_ < kAudioBlocksPerSecond) {
      static const int16_t kSilence[kAudioBlockSamples] = {};
      while (audio_blocks_in_second_ < kAudioBlocksPerSecond) {
        if (!file_.WriteAudio(kSilence, sizeof kSilence)) return 0;
        ++audio_blocks_in_second_;
      }
    }
    audio_blocks_in_second_ = 0;
    audio_second_tick_ = now;
  }
  // One chunk per block: a chunk per sample would spend more on headers than on sound.
  if (!file_.WriteAudio(samples, kAudioBlockSamples * sizeof(int16_t))) return 0;
  ++audio_blocks_in_second_;
  return 1;
}

void AviRecorder::stop() {
  {
    platform::os::MutexLock guard(lock_);
    if (file_.IsOpen()) {
      const bool empty = file_.VideoFrames() == 0 && file_.AudioSamples() == 0;
      const std::string path = file_.Path();
      file_.Close();
      // A file refused before its first frame would otherwise stay behind, empty.
      if (empty) unlink(path.c_str());
    }
    width_ = 0;
    height_ = 0;
    file_start_tick_ = 0;
    video_bytes_ = 0;
  }
  if (watcher_) {
    watcher_->Stop();
    watcher_.reset();
  }
  open_mark_.reset();
}

std::string AviRecorder::FilePath() const {
  platform::os::MutexLock guard(lock_);
  return file_.IsOpen() ? file_.Path() : std::string();
}
