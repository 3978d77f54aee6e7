// avi_writer.cpp
#include "platform/media/avi_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::media {
namespace {

// Stream numbers in the chunk ids follow the order BuildHeaders writes the stream lists: the video
// list first ("00"), then the audio list ("01").
constexpr uint32_t kVideoChunk = FourCC("00dc");
constexpr uint32_t kAudioChunk = FourCC("01wb");
// Always set in avih by BuildHeaders, even when Close could not append the index.
constexpr uint32_t kHasIndex = 0x10;  // avih flag: an idx1 index follows the movi list
// RIFF, hdrl with avih and two stream lists, and the movi list's head: always this long.
constexpr uint64_t kHeaderBytes = 326;

// Little-endian byte builder for the header block.
class Bytes {
 public:
  // Low byte first, so the header block is little-endian on any host.
  void U16(uint32_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Code(const char (&code)[5]) { U32(FourCC(code)); }
  // Starts a chunk or list whose size is patched by End.
  size_t Begin(const char (&code)[5]) {
    Code(code);
    // `at` is the position of the zero size placeholder, which End later overwrites.
    size_t at = out_.size();
    U32(0);
    return at;
  }
  void End(size_t at) {
    // The size excludes the four-character code and the size field. For example, avih holds 14 U32
    // values, so End stores 56.
    uint32_t size = static_cast<uint32_t>(out_.size() - at - 4);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  std::vector<uint8_t>& Data() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Writes at an explicit offset, retrying EINTR and partial writes. A zero-byte write returns false
// without setting errno, so callers fall back to EIO.
bool WriteAll(int fd, const void* data, size_t size, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Returns a value whose bytes in memory are in little-endian order, ready to memcpy into a file
// buffer.
uint32_t Le32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  uint32_t out;
  std::memcpy(&out, b, 4);
  return out;
}

}  // namespace

AviWriter::AviWriter(uint64_t max_file_bytes) : max_file_bytes_(max_file_bytes) {}

AviWriter::~AviWriter() { Close(); }

bool AviWriter::Open(const std::string& path, const AviVideoFormat& video,
                     const AviAudioFormat& audio) {
  // Completes and closes any file already open before starting the new one.
  Close();
  last_error_ = 0;
  // Rejecting these keeps block_align above zero, so the divisions in WriteAudio and the header
  // sizes are always defined.
  if (audio.channels == 0 || audio.bits_per_sample == 0 || audio.bits_per_sample % 8 != 0) {
    last_error_ = EINVAL;
    return false;
  }
  // O_EXCL fails with EEXIST on an existing name, and O_NOFOLLOW refuses a symlink as the last
  // path component.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  fd_ = fd;
  path_ = path;
  video_ = video;
  audio_ = audio;
  index_.clear();
  video_frames_ = 0;
  audio_samples_ = 0;
  max_video_chunk_ = 0;
  max_chunk_ = 0;
  offset_ = kHeaderBytes;
  // The "movi" code is the last four bytes of the header block, so chunk offsets in the index
  // count from there.
  movi_offset_ = kHeaderBytes - 4;
  // Frame and sample counts are zero here; Close rewrites this block with the final values.
  std::vector<uint8_t> headers = BuildHeaders(false);
  if (!WriteAll(fd_, headers.data(), headers.size(), 0)) {
    last_error_ = errno ? errno : EIO;
    ::close(fd_);
    fd_ = -1;
    // Removing the file is possible because O_EXCL guarantees this call created it.
    unlink(path.c_str());
    path_.clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> AviWriter::BuildHeaders(bool with_index) const {
  const uint32_t width = static_cast<uint32_t>(video_.width);
  const uint32_t height = static_cast<uint32_t>(video_.height);
  const uint32_t block_align = audio_.channels * (audio_.bits_per_sample / 8u);
  // Microseconds per frame: scale 1 and rate 25 give 1000000 * 1 / 25 = 40000. A rate of 0 gives
  // 0.
  const uint32_t frame_us =
      video_.rate ? static_cast<uint32_t>(1000000ull * video_.scale / video_.rate) : 0;
  // Covers the "movi" code plus every complete chunk. Right after Open this is 4.
  const uint64_t movi_bytes = offset_ - movi_offset_;
  const uint64_t file_bytes = offset_ + (with_index ? IndexBytes(0) : 0);

  Bytes b;
  size_t riff = b.Begin("RIFF");
  b.Code("AVI ");
  size_t hdrl = b.Begin("LIST");
  b.Code("hdrl");

  size_t avih = b.Begin("avih");
  b.U32(frame_us);
  b.U32(0);  // max bytes per second
  b.U32(0);  // padding granularity
  b.U32(kHasIndex);
  b.U32(video_frames_);
  b.U32(0);  // initial frames
  b.U32(2);  // streams
  // Largest chunk of either stream so far, stored as the suggested buffer size.
  b.U32(max_chunk_);
  b.U32(width);
  b.U32(height);
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.End(avih);

  size_t strl = b.Begin("LIST");
  b.Code("strl");
  size_t strh = b.Begin("strh");
  b.Code("vids");
  b.U32(video_.handler);
  b.U32(0);  // flags
  b.U16(0);  // priority
  b.U16(0);  // language
  b.U32(0);  // initial frames
  b.U32(video_.scale);
  b.U32(video_.rate);
  b.U32(0);  // start
  b.U32(video_frames_);
  b.U32(width * height);  // suggested buffer size
  b.U32(0);               // quality
  b.U32(0);               // sample size: frames vary
  b.U16(0);
  b.U16(0);
  b.U16(width & 0xFFFF);
  b.U16(height & 0xFFFF);
  b.End(strh);
  size_t strf = b.Begin("strf");
  // Size of the bitmap info header that follows.
  b.U32(40);
  b.U32(width);
  b.U32(height);
  b.U16(1);   // planes
  b.U16(24);  // bits per pixel
  b.U32(video_.handler);
  for (int i = 0; i < 5; ++i) b.U32(0);  // image size, resolutions, colours
  b.End(strf);
  b.End(strl);

  strl = b.Begin("LIST");
  b.Code("strl");
  strh = b.Begin("strh");
  b.Code("auds");
  b.U32(0);  // handler
  b.U32(0);  // flags
  b.U16(0);
  b.U16(0);
  b.U32(0);  // initial frames
  b.U32(1);  // scale
  // Scale 1 and rate samples_per_second make the stream length below count sample frames, not
  // bytes.
  b.U32(audio_.samples_per_second);
  b.U32(0);  // start
  b.U32(static_cast<uint32_t>(audio_samples_));
  b.U32(0);  // suggested buffer size
  b.U32(0);  // quality
  b.U32(block_align);
  for (int i = 0; i < 4; ++i) b.U16(0);
  b.End(strh);
  strf = b.Begin("strf");
  b.U16(1);  // PCM
  b.U16(audio_.channels);
  b.U32(audio_.samples_per_second);
  // Average bytes per second: 8000 samples per second times 2-byte blocks gives 16000.
  b.U32(audio_.samples_per_second * block_align);
  b.U16(block_align);
  b.U16(audio_.bits_per_sample);
  b.U16(0);  // no extra bytes
  b.End(strf);
  b.End(strl);
  b.End(hdrl);

  // The movi list's size covers the chunks written so far; the RIFF size covers the index too.
  b.Code("LIST");
  // Written by hand rather than with Begin/End because the list continues past this block, up to
  // offset_.
  b.U32(static_cast<uint32_t>(movi_bytes));
  b.Code("movi");
  std::vector<uint8_t>& out = b.Data();
  // Patched after the fact because End(riff) would only measure this block. At Open the value is
  // 326 - 8 = 318.
  const uint32_t riff_size = static_cast<uint32_t>(file_bytes - 8);
  for (int i = 0; i < 4; ++i) out[riff + i] = static_cast<uint8_t>(riff_size >> (8 * i));
  return out;
}

uint64_t AviWriter::IndexBytes(size_t extra_entries) const {
  // An 8-byte idx1 head plus 16 bytes per entry; three entries take 56 bytes.
  return 8 + 16 * static_cast<uint64_t>(index_.size() + extra_entries);
}

bool AviWriter::WriteChunk(uint32_t chunk_id, const void* data, size_t size, uint32_t flags) {
  if (fd_ < 0) return false;
  if (size > 0 && data == nullptr) {
    last_error_ = EINVAL;
    return false;
  }
  // Chunks are padded to even length: a 5-byte chunk occupies 8 + 6 = 14 bytes.
  const uint64_t padded = size + (size & 1);
  const uint64_t end = offset_ + 8 + padded;
  // Counts this chunk's own index entry, so the index Close appends still fits under the cap.
  if (end + IndexBytes(1) > max_file_bytes_) {
    last_error_ = EFBIG;
    return false;
  }
  uint8_t header[8];
  // The size field holds the unpadded length; the pad byte is not counted.
  uint32_t id = Le32(chunk_id), len = Le32(static_cast<uint32_t>(size));
  std::memcpy(header, &id, 4);
  std::memcpy(header + 4, &len, 4);
  static const uint8_t kPad = 0;
  iovec parts[3] = {{header, 8}, {const_cast<void*>(data), size}, {const_cast<uint8_t*>(&kPad), 1}};
  int count = (size & 1) ? 3 : 2;
  uint64_t at = offset_;
  size_t left = static_cast<size_t>(8 + padded);
  int first = 0;
  while (left > 0) {
    // Gathers the header, data and pad byte into one write at the chunk's offset, leaving the file
    // position untouched.
    ssize_t n = pwritev(fd_, parts + first, count - first, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      last_error_ = n < 0 ? errno : ENOSPC;
      // Drop the partial chunk so the next chunk and the index start where this one began.
      if (ftruncate(fd_, static_cast<off_t>(offset_)) != 0) {
        // The index written by Close still covers only complete chunks.
      }
      return false;
    }
    at += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
    size_t done = static_cast<size_t>(n);
    // Skips the parts already fully written. If n = 10 with an 8-byte header, the data part
    // advances by 2.
    while (first < count && done >= parts[first].iov_len) {
      done -= parts[first].iov_len;
      ++first;
    }
    if (first < count) {
      parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  // The offset points at the chunk's header, measured from the "movi" code; the first chunk gets
  // 326 - 322 = 4.
  index_.push_back({chunk_id, flags, static_cast<uint32_t>(offset_ - movi_offset_),
                    static_cast<uint32_t>(size)});
  // offset_ only advances after the whole chunk is on disk, so a failed chunk is written over by
  // the next one.
  offset_ = end;
  if (size > max_chunk_) max_chunk_ = static_cast<uint32_t>(size);
  return true;
}

bool AviWriter::WriteVideo(const void* data, size_t size, bool key_frame) {
  // The frame is counted only once its chunk was written.
  if (!WriteChunk(kVideoChunk, data, size, key_frame ? kKeyFrameFlag : 0)) return false;
  ++video_frames_;
  return true;
}

bool AviWriter::WriteAudio(const void* data, size_t size) {
  const size_t block_align = audio_.channels * (audio_.bits_per_sample / 8u);
  // On a closed writer this check is skipped, and WriteChunk returns false without changing
  // LastError.
  if (fd_ >= 0 && (size == 0 || size % block_align != 0)) {
    last_error_ = EINVAL;
    return false;
  }
  if (!WriteChunk(kAudioChunk, data, size, kKeyFrameFlag)) return false;
  // Counts sample frames: 320 bytes of 16-bit mono are 160 samples.
  audio_samples_ += size / block_align;
  return true;
}

bool AviWriter::Close() {
  // Nothing is open: true, and counts and Path() are left as they are.
  if (fd_ < 0) return true;
  bool ok = true;
  bool with_index = true;
  std::vector<uint8_t> index(IndexBytes(0));
  // The idx1 size field excludes its own 8-byte head.
  uint32_t head[2] = {Le32(FourCC("idx1")), Le32(static_cast<uint32_t>(16 * index_.size()))};
  std::memcpy(index.data(), head, 8);
  for (size_t i = 0; i < index_.size(); ++i) {
    uint32_t e[4] = {Le32(index_[i].chunk_id), Le32(index_[i].flags), Le32(index_[i].offset),
                     Le32(index_[i].size)};
    std::memcpy(index.data() + 8 + 16 * i, e, 16);
  }
  // Written at offset_, the end of the last complete chunk, so it replaces any bytes left by a
  // failed chunk.
  if (!WriteAll(fd_, index.data(), index.size(), offset_)) {
    last_error_ = errno ? errno : EIO;
    ok = false;
    // Without its index the file still reads front to back; drop any partial index.
    with_index = false;
    if (ftruncate(fd_, static_cast<off_t>(offset_)) != 0) ok = false;
  } else if (ftruncate(fd_, static_cast<off_t>(offset_ + index.size())) != 0) {
    ok = false;
  }
  // The final counts go in here; without the index, the RIFF size stops at the last chunk.
  std::vector<uint8_t> headers = BuildHeaders(with_index);
  if (!WriteAll(fd_, headers.data(), headers.size(), 0)) {
    last_error_ = errno ? errno : EIO;
    ok = false;
  }
  // The descriptor is closed even when completing the file failed.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  // path_, video_frames_ and audio_samples_ are kept, so Path(), VideoFrames() and AudioSamples()
  // still describe the finished file until the next Open.
  index_.clear();
  offset_ = 0;
  movi_offset_ = 0;
  return ok;
}

}  // namespace platform::media
