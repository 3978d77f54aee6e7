// Tests of the H.264 decoder functions against clips that ffmpeg makes from its test source.
#include "platform/media/h264_decoder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An unopenable file yields an empty vector, which the callers' size assertions then catch.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// mkdtemp fills in the XXXXXX suffix and creates the directory; the destructor removes it with
// everything inside.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "h264_decoder_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// Runs the clip script; false when it (or ffmpeg behind it) fails.
bool MakeClip(const fs::path& out, int width, int height, int frames, const char* mode,
              const char* pix_fmt = nullptr) {
  // Without this variable the script cannot be found, so the clip tests fail at their ASSERT with
  // the attached hint.
  const char* source = std::getenv("ZV_SOURCE_DIR");
  if (source == nullptr) return false;
  const std::string script = std::string(source) + "/testing/make_h264_clip.sh";
  // The child sets the pixel-format variable only in its own environment before the shell replaces
  // it; _exit(127) ends it when exec fails, without running the parent's destructors or test code.
  // After the script come the output path, width, height, frame count, "25" and the mode.
  const pid_t pid = fork();
  if (pid == 0) {
    if (pix_fmt != nullptr) setenv("H264_CLIP_PIX_FMT", pix_fmt, 1);
    const std::string w = std::to_string(width), h = std::to_string(height),
                      n = std::to_string(frames);
    execl("/bin/sh", "sh", script.c_str(), out.c_str(), w.c_str(), h.c_str(), n.c_str(), "25", mode,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // Success only when fork worked, this child was reaped, and it exited normally with status 0.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Cuts an Annex B stream into access units at its delimiters (NAL type 9).
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  // A 00 00 01 start code followed by a NAL header whose low five bits are 9 opens a unit, taking
  // one zero before it when present (the four-byte form). Bytes before the first delimiter are
  // dropped, and the last unit runs to the end.
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9)
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
  }
  starts.push_back(s.size());
  std::vector<std::vector<uint8_t>> units;
  for (size_t n = 0; n + 1 < starts.size(); ++n)
    units.emplace_back(s.begin() + starts[n], s.begin() + starts[n + 1]);
  return units;
}

// The payloads of a committed packet file of testing/clips.
std::vector<std::vector<uint8_t>> ClipUnits(const char* name) {
  const char* source = std::getenv("ZV_SOURCE_DIR");
  const std::vector<uint8_t> all =
      ReadFile(fs::path(source ? source : ".") / "testing" / "clips" / name);
  std::vector<std::vector<uint8_t>> units;
  // Each record is a 32-byte header and its payload, whose length is the little-endian value at
  // header bytes 16 to 19; bytes 10 02 00 00 mean 528 payload bytes and a next record 560 bytes
  // on. A truncated final record is ignored.
  for (size_t at = 0; at + 32 <= all.size();) {
    const size_t length = all[at + 16] | all[at + 17] << 8 | all[at + 18] << 16 |
                          static_cast<size_t>(all[at + 19]) << 24;
    if (at + 32 + length > all.size()) break;
    units.emplace_back(all.begin() + static_cast<ptrdiff_t>(at + 32),
                       all.begin() + static_cast<ptrdiff_t>(at + 32 + length));
    at += 32 + length;
  }
  return units;
}

// Owns one decoder instance for a test's scope; params is public so a test can read the width and
// height the last Decode wrote.
class Decoder {
 public:
  Decoder() { EXPECT_EQ(H264_decoder_create(&handle_), 1); }
  ~Decoder() { H264_decoder_destroy(handle_); }
  int handle() const { return handle_; }

  int Decode(const std::vector<uint8_t>& unit, std::vector<uint8_t>* out) {
    // Capacity is the vector's size, and width and height start at 0 so a test can tell whether
    // they were written.
    params = {unit.data(), static_cast<int32_t>(unit.size()),
              out->data(), static_cast<int32_t>(out->size()),
              0,           0};
    return H264_decoder_decode(handle_, &params);
  }
  H264DecodeParams params{};

 private:
  int handle_ = 0;
};

// 5,529,600 bytes, room for a planar 4:2:0 picture up to 2560 × 1440, so capacity only limits the
// tests that pass their own.
constexpr size_t kCapacity = 2560 * 1440 * 3 / 2;

// The source planes Y, Cb, Cr of picture `n` reordered as the decoder writes them: Y, Cr, Cb.
std::vector<uint8_t> SourceInDecoderOrder(const std::vector<uint8_t>& yuv, int w, int h, int n) {
  // The source holds frames back to back as Y, Cb, Cr; at 176 × 144 luma is 25,344 bytes, each
  // chroma plane 6,336, and a frame 38,016.
  const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
  const auto frame = yuv.begin() + static_cast<ptrdiff_t>(n * (luma + 2 * chroma));
  std::vector<uint8_t> out(frame, frame + static_cast<ptrdiff_t>(luma));
  out.insert(out.end(), frame + static_cast<ptrdiff_t>(luma + chroma),
             frame + static_cast<ptrdiff_t>(luma + 2 * chroma));
  out.insert(out.end(), frame + static_cast<ptrdiff_t>(luma),
             frame + static_cast<ptrdiff_t>(luma + chroma));
  return out;
}

// A lossless clip comes back byte for byte, one picture per access unit, with no delay, and
// with Cr before Cb.
TEST(H264Decoder, LosslessClipDecodesToItsSource) {
  TempDir dir;
  const int w = 176, h = 144, frames = 30;
  ASSERT_TRUE(MakeClip(dir.path() / "clip", w, h, frames, "lossless")) << "ffmpeg with libx264";
  const std::vector<uint8_t> yuv = ReadFile(dir.path() / "clip.yuv");
  const auto units = AccessUnits(ReadFile(dir.path() / "clip.h264"));
  ASSERT_EQ(units.size(), static_cast<size_t>(frames));

  Decoder decoder;
  std::vector<uint8_t> out(kCapacity);
  // 38,016 at this size; out starts zeroed, so the byte right after the picture must still be 0.
  const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
  for (int n = 0; n < frames; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(decoder.Decode(units[n], &out), kH264Picture);
    EXPECT_EQ(decoder.params.width, w);
    EXPECT_EQ(decoder.params.height, h);
    const std::vector<uint8_t> expected = SourceInDecoderOrder(yuv, w, h, n);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << "picture differs";
    EXPECT_EQ(out[bytes], 0) << "wrote past the picture";
  }
}

// Streams in other chroma formats and bit depths come out as planar 4:2:0 of the same size;
// the luma of a lossless clip stays within a step of its source.
TEST(H264Decoder, OtherPixelFormatsAreConverted) {
  const int w = 64, h = 48;
  for (const char* format : {"yuv444p", "yuv422p", "yuv420p10le"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    ASSERT_TRUE(MakeClip(dir.path() / "clip", w, h, 3, "lossless", format));
    const std::vector<uint8_t> yuv = ReadFile(dir.path() / "clip.yuv");  // 4:2:0 source
    const auto units = AccessUnits(ReadFile(dir.path() / "clip.h264"));
    ASSERT_EQ(units.size(), 3u);
    Decoder decoder;
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      // A fresh 0xEE-filled buffer per picture shows any write past the end, which an earlier
      // picture could otherwise hide.
      std::vector<uint8_t> out(kCapacity, 0xEE);
      ASSERT_EQ(decoder.Decode(units[n], &out), kH264Picture);
      EXPECT_EQ(decoder.params.width, w);
      EXPECT_EQ(decoder.params.height, h);
      // The source is 8-bit 4:2:0 whatever the stream's format, 4,608 bytes a frame here; only its
      // leading Y plane is compared.
      const auto source = yuv.begin() + static_cast<ptrdiff_t>(n * w * h * 3 / 2);
      int worst = 0;
      for (int i = 0; i < w * h; ++i) worst = std::max(worst, std::abs(out[i] - source[i]));
      EXPECT_LE(worst, 1);
      EXPECT_EQ(out[w * h * 3 / 2], 0xEE) << "wrote past the picture";
    }
  }
}

TEST(H264Decoder, RefusesWhatItCannotServe) {
  const auto units = ClipUnits("testsrc_176x144.pkt");
  ASSERT_GE(units.size(), 3u);

  struct Case {
    const char* what;
    size_t capacity;
    int result;
  };
  // 38,016 bytes is exactly one 176 × 144 picture, so one byte less, or none, must be refused.
  const Case cases[] = {
      {"exact size", 176 * 144 * 3 / 2, kH264Picture},
      {"one byte short", 176 * 144 * 3 / 2 - 1, kH264PictureTooLarge},
      {"nothing", 0, kH264PictureTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder decoder;
    // At least one byte so out[0] can be checked and the output pointer is non-null at capacity 0;
    // a null output would fail as bad arguments instead.
    std::vector<uint8_t> out(std::max<size_t>(c.capacity, 1), 0xEE);
    const std::vector<uint8_t>& first = units[0];
    // Width and height start at -7 so a refused picture proves it reported no size.
    decoder.params = {first.data(), static_cast<int32_t>(first.size()),
                      out.data(),   static_cast<int32_t>(c.capacity),
                      -7,           -7};
    EXPECT_EQ(H264_decoder_decode(decoder.handle(), &decoder.params), c.result);
    if (c.result != kH264Picture) {
      EXPECT_EQ(decoder.params.width, -7) << "size reported for a refused picture";
      EXPECT_EQ(out[0], 0xEE) << "a refused picture was written";
    }
  }
}

TEST(H264Decoder, HandlesAndArguments) {
  int a = 0, b = 0;
  ASSERT_EQ(H264_decoder_create(&a), 1);
  ASSERT_EQ(H264_decoder_create(&b), 1);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(H264_decoder_create(nullptr), 0);

  // Sixteen zero bytes are no decodable stream; they only have to pass the argument checks.
  std::vector<uint8_t> out(64), data(16, 0);
  H264DecodeParams p{data.data(), 16, out.data(), 64, 0, 0};
  H264DecodeParams no_output{data.data(), 16, nullptr, 64, 0, 0};
  H264DecodeParams negative{data.data(), -1, out.data(), 64, 0, 0};
  H264DecodeParams empty{nullptr, 0, out.data(), 64, 0, 0};
  EXPECT_EQ(H264_decoder_decode(a, nullptr), kH264BadArguments);
  EXPECT_EQ(H264_decoder_decode(a, &no_output), kH264BadArguments);
  EXPECT_EQ(H264_decoder_decode(a, &negative), kH264BadArguments);
  // A null pointer with length 0 is accepted and reports no picture.
  EXPECT_EQ(H264_decoder_decode(a, &empty), kH264NoPicture);

  EXPECT_EQ(H264_decoder_destroy(a), 1);
  EXPECT_EQ(H264_decoder_destroy(a), 0);
  EXPECT_EQ(H264_decoder_decode(a, &p), kH264BadHandle);
  // Handle 0 is never issued, since create hands out handles above 0.
  EXPECT_EQ(H264_decoder_decode(0, &p), kH264BadHandle);
  // On the live instance the zeros may fail or yield nothing, but the handle must be found.
  EXPECT_NE(H264_decoder_decode(b, &p), kH264BadHandle);
  EXPECT_EQ(H264_decoder_destroy(b), 1);
}

// Garbage yields no picture and does not spoil the instance: the next key frame decodes.
TEST(H264Decoder, GarbageThenKeyFrame) {
  const auto units = ClipUnits("testsrc_176x144.pkt");
  ASSERT_GE(units.size(), 2u);
  Decoder decoder;
  std::vector<uint8_t> out(kCapacity);
  std::vector<uint8_t> garbage(4096);
  // A fixed seed makes the garbage identical on every run.
  uint32_t x = 12345;
  for (auto& byte : garbage) byte = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (const std::vector<uint8_t>& bad :
       {garbage, std::vector<uint8_t>{0, 0, 1, 0x65}, std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0xFF},
        units[1] /* a frame with no key frame before it */}) {
    // Each bad input may give no picture or any error, never a picture.
    EXPECT_LE(decoder.Decode(bad, &out), kH264NoPicture);
  }
  EXPECT_EQ(decoder.Decode(units[0], &out), kH264Picture);
  EXPECT_EQ(decoder.params.width, 176);
  // The delta frame refused earlier decodes once its key frame has gone first.
  EXPECT_EQ(decoder.Decode(units[1], &out), kH264Picture);
}

// Destroying an instance while another thread decodes on it leaves that decode whole.
TEST(H264Decoder, DestroyRacesDecode) {
  const auto units = ClipUnits("testsrc_320x240.pkt");
  ASSERT_FALSE(units.empty());
  // Repeated so the destroy lands at different points of the decode loop.
  for (int round = 0; round < 20; ++round) {
    int handle = 0;
    ASSERT_EQ(H264_decoder_create(&handle), 1);
    std::atomic<bool> go{false};
    // The thread spins on go so decoding starts as close to the destroy as possible.
    std::thread decoding([&] {
      std::vector<uint8_t> out(kCapacity);
      while (!go) std::this_thread::yield();
      for (const auto& unit : units) {
        H264DecodeParams p{unit.data(), static_cast<int32_t>(unit.size()),
                           out.data(),  static_cast<int32_t>(out.size()),
                           0,           0};
        // Once the destroy takes effect, every later call finds no handle, which ends the loop.
        if (H264_decoder_decode(handle, &p) == kH264BadHandle) break;
      }
    });
    go = true;
    std::this_thread::yield();
    // Destroy must succeed whether or not a decode is in flight; join keeps the thread from
    // outliving handle and units, which it captures by reference.
    EXPECT_EQ(H264_decoder_destroy(handle), 1);
    decoding.join();
  }
}

}  // namespace
