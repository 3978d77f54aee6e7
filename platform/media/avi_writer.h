// avi_writer.h
//
// Our own writer of RIFF AVI 1.0 files with exactly two streams: one video stream of compressed
// frames stored as they come ("00dc" chunks) and one PCM audio stream ("01wb" chunks). The
// headers are written when the file is opened and completed by Close, which appends the "idx1"
// index; a file that is never closed still holds its chunks in order.
//
// States: closed -> Open -> open -> Close -> closed. A write that would take the file past its
// byte cap (default just under 2 GB, since AVI 1.0 offsets are 32-bit) is refused, so the file
// stays readable; the caller then starts a new file. A failed write is rolled back, so Close
// always completes a consistent file.
//
// Not thread-safe: one owner calls it, under its own lock if several threads write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

// Builds a four-character code as it is stored in the file ("h264" -> 'h','2','6','4').
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// The video stream's description: handler and compression code, picture size, frame rate as
// rate / scale frames per second.
struct AviVideoFormat {
  uint32_t handler = FourCC("h264");
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rate = 25;
  uint32_t scale = 1;
};

// The audio stream's description: PCM with these parameters.
struct AviAudioFormat {
  uint16_t channels = 1;
  uint32_t samples_per_second = 8000;
  uint16_t bits_per_sample = 16;
};

class AviWriter {
 public:
  // Largest file the writer produces: AVI 1.0 readers take chunk offsets as signed 32-bit.
  static constexpr uint64_t kDefaultMaxFileBytes = 0x7FFFFFFFu;
  // Index flag of a chunk that can be decoded on its own.
  static constexpr uint32_t kKeyFrameFlag = 0x10;

  explicit AviWriter(uint64_t max_file_bytes = kDefaultMaxFileBytes);
  ~AviWriter();  // Close
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates `path` (never replacing an existing file or following a link there) and writes the
  // headers. False with LastError() set (errno: EEXIST when the name is taken) on failure.
  bool Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat& audio);

  // Appends one video frame; `size` 0 writes an empty frame (the previous picture is held).
  // False when closed, when the file would pass its cap, or when the write failed.
  bool WriteVideo(const void* data, size_t size, bool key_frame);
  // Appends a block of whole audio samples (`size` a multiple of the block alignment).
  bool WriteAudio(const void* data, size_t size);

  // Completes the headers and the index and closes the file; safe when nothing is open.
  // False when completing the file failed.
  bool Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int LastError() const { return last_error_; }
  uint32_t VideoFrames() const { return video_frames_; }
  uint64_t AudioSamples() const { return audio_samples_; }
  // Bytes the file holds now, plus the index Close will append.
  uint64_t FileBytes() const { return fd_ >= 0 ? offset_ + IndexBytes(0) : 0; }

 private:
  struct IndexEntry {
    uint32_t chunk_id;
    uint32_t flags;
    uint32_t offset;  // from the "movi" code
    uint32_t size;
  };

  bool WriteChunk(uint32_t chunk_id, const void* data, size_t size, uint32_t flags);
  uint64_t IndexBytes(size_t extra_entries) const;
  std::vector<uint8_t> BuildHeaders(bool with_index) const;

  uint64_t max_file_bytes_;
  int fd_ = -1;
  std::string path_;
  int last_error_ = 0;
  AviVideoFormat video_;
  AviAudioFormat audio_;
  uint64_t offset_ = 0;       // end of the last complete chunk
  uint64_t movi_offset_ = 0;  // position of the "movi" code
  std::vector<IndexEntry> index_;
  uint32_t video_frames_ = 0;
  uint64_t audio_samples_ = 0;
  uint32_t max_video_chunk_ = 0;
  uint32_t max_chunk_ = 0;
};

}  // namespace platform::media
