// Tests of the AVI writer: the exact header layout, and whole files read back by ffprobe and
// ffmpeg, which know nothing of our code.
#include "platform/media/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/avi_writer_test_util.h"

namespace platform::media {
namespace {

// Reads a little-endian 32-bit value at byte offset `at`: the loop starts at the highest byte and
// shifts each earlier byte in below it, so bytes 01 00 00 00 give 1.
uint32_t U32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
// Little-endian 16-bit read of the two bytes at `at`, low byte first.
uint16_t U16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Only handler and size are set; every other video field keeps its AviVideoFormat default, which
// the expected header values below depend on.
AviVideoFormat Video(uint32_t handler, int width, int height) {
  AviVideoFormat v;
  v.handler = handler;
  v.width = width;
  v.height = height;
  return v;
}

TEST(AviWriter, HeaderBytes) {
  avi_test::TempDir dir;
  const std::string path = dir / "a.avi";
  AviWriter writer;
  // AviAudioFormat{} is expected to give the 8000 Hz, mono, 16-bit PCM stream checked below.
  ASSERT_TRUE(writer.Open(path, Video(FourCC("mjpg"), 640, 480), AviAudioFormat{}));
  const uint8_t frame[3] = {1, 2, 3};
  ASSERT_TRUE(writer.WriteVideo(frame, 3, true));
  // A null, zero-length frame is still a frame: it gets its own empty chunk and index entry and
  // counts in the total of 2.
  ASSERT_TRUE(writer.WriteVideo(nullptr, 0, false));
  std::vector<uint8_t> pcm(2048, 0);
  // 2048 bytes of 16-bit mono are 1024 samples, the audio length expected at offset 264.
  ASSERT_TRUE(writer.WriteAudio(pcm.data(), pcm.size()));
  ASSERT_TRUE(writer.Close());
  const std::string b = avi_test::ReadAll(path);

  // Chunks: "00dc" 3 bytes + pad, "00dc" empty, "01wb" 2048; then 3 index entries.
  const size_t movi_end = 326 + (8 + 4) + 8 + (8 + 2048);
  // Chunks start at 326, right after the movi code, and take 12 (8 header, 3 data, 1 pad), 8 and
  // 2056 bytes, so movi_end is 2402; idx1 adds an 8-byte header and 16 bytes per entry, for a file
  // of 2458 bytes.
  ASSERT_EQ(b.size(), movi_end + 8 + 3 * 16);
  struct Field {
    size_t at;
    uint32_t value;
    const char* what;
  };
  // Each size counts the bytes after its own field: hdrl runs from 20 to 314 (294), the video strl
  // from 96 to 212 (116), the audio strl from 220 to 314 (94). 40000 microseconds per frame
  // matches rate 25 over scale 1, and 16000 bytes per second is 8000 samples of 2 bytes. Index
  // offsets count from the movi code at 322, so chunks at 326, 338 and 346 give 4, 16 and 24.
  const Field fields[] = {
      {0, FourCC("RIFF"), "RIFF"},
      {4, static_cast<uint32_t>(b.size() - 8), "RIFF size"},
      {8, FourCC("AVI "), "form"},
      {12, FourCC("LIST"), "hdrl list"},
      {16, 294, "hdrl size"},
      {20, FourCC("hdrl"), "hdrl"},
      {24, FourCC("avih"), "avih"},
      {28, 56, "avih size"},
      {32, 40000, "microseconds per frame"},
      {44, 0x10, "has index"},
      {48, 2, "total frames"},
      {56, 2, "streams"},
      {60, 2048, "suggested buffer"},
      {64, 640, "width"},
      {68, 480, "height"},
      {88, FourCC("LIST"), "video strl"},
      {92, 116, "video strl size"},
      {100, FourCC("strh"), "strh"},
      {104, 56, "strh size"},
      {108, FourCC("vids"), "type"},
      {112, FourCC("mjpg"), "handler"},
      {116, 0, "flags"},
      {128, 1, "scale"},
      {132, 25, "rate"},
      {136, 0, "start"},
      {140, 2, "length"},
      {144, 640 * 480, "suggested buffer"},
      {148, 0, "quality"},
      {152, 0, "sample size"},
      {156, 0, "rect left, top"},
      {160, 640 | 480 << 16, "rect right, bottom"},
      {164, FourCC("strf"), "strf"},
      {168, 40, "strf size"},
      {172, 40, "bitmap header size"},
      {176, 640, "bitmap width"},
      {180, 480, "bitmap height"},
      {184, 1 | 24 << 16, "planes, bits"},
      {188, FourCC("mjpg"), "compression"},
      {192, 0, "image size"},
      {212, FourCC("LIST"), "audio strl"},
      {216, 94, "audio strl size"},
      {224, FourCC("strh"), "audio strh"},
      {232, FourCC("auds"), "audio type"},
      {236, 0, "audio handler"},
      {252, 1, "audio scale"},
      {256, 8000, "audio rate"},
      {264, 1024, "audio length in samples"},
      {268, 0, "audio suggested buffer"},
      {276, 2, "audio sample size"},
      {288, FourCC("strf"), "audio strf"},
      {292, 18, "wave format size"},
      {296, 1 | 1 << 16, "PCM, mono"},
      {300, 8000, "samples per second"},
      {304, 16000, "bytes per second"},
      {308, 2 | 16 << 16, "block align, bits"},
      {314, FourCC("LIST"), "movi list"},
      {318, static_cast<uint32_t>(movi_end - 322), "movi size"},
      {322, FourCC("movi"), "movi"},
      {326, FourCC("00dc"), "first chunk"},
      {330, 3, "first chunk size"},
      {338, FourCC("00dc"), "empty chunk"},
      {342, 0, "empty chunk size"},
      {346, FourCC("01wb"), "audio chunk"},
      {350, 2048, "audio chunk size"},
      {movi_end, FourCC("idx1"), "idx1"},
      {movi_end + 4, 48, "idx1 size"},
      // Entries: id, flags, offset from the movi code, size.
      {movi_end + 8, FourCC("00dc"), "entry 1 id"},
      {movi_end + 12, 0x10, "entry 1 key"},
      {movi_end + 16, 4, "entry 1 offset"},
      {movi_end + 20, 3, "entry 1 size"},
      {movi_end + 28, 0, "entry 2 not key"},
      {movi_end + 32, 16, "entry 2 offset"},
      {movi_end + 36, 0, "entry 2 size"},
      {movi_end + 40, FourCC("01wb"), "entry 3 id"},
      {movi_end + 44, 0x10, "entry 3 key"},
      {movi_end + 48, 24, "entry 3 offset"},
      {movi_end + 52, 2048, "entry 3 size"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(U32At(b, f.at), f.value) << "at " << f.at;
  }
  // The wave format is 18 bytes from 296, so its last two bytes, at 312, are the count of extra
  // format bytes.
  EXPECT_EQ(U16At(b, 312), 0) << "no extra format bytes";
  // The 3-byte chunk's data fills 334 to 336; byte 337 pads it to an even length, and the next
  // chunk starts at 338.
  EXPECT_EQ(b[337], 0) << "odd chunk padded";
}

// Whole files as an independent reader sees them, for both video codecs.
TEST(AviWriter, FilesReadByFfprobe) {
  // One run per video codec; `gop` is the key-frame interval, and 1 makes every MJPEG frame a key
  // frame.
  struct Case {
    const char* what;
    bool mjpeg;
    uint32_t handler;
    const char* codec;
    int gop;
  };
  const Case cases[] = {
      {"h264", false, FourCC("h264"), "h264", 10},
      {"mjpeg", true, FourCC("mjpg"), "mjpeg", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    avi_test::TempDir dir;
    // MakeClip returns an empty vector when ffmpeg fails, which the size check turns into a
    // failure of this case.
    std::vector<std::string> frames = avi_test::MakeClip(dir.path(), c.mjpeg, 30, c.gop);
    ASSERT_EQ(frames.size(), 30u);
    const std::string path = dir / "rec.avi";
    AviWriter writer;
    ASSERT_TRUE(writer.Open(path, Video(c.handler, 160, 120), AviAudioFormat{}));
    std::vector<int16_t> block(1024);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(writer.WriteVideo(frames[i].data(), frames[i].size(), i % c.gop == 0));
      // Audio goes in at i = 0, 3, …, 27: 10 blocks of 1024 samples, the 10240 checked below.
      if (i % 3 == 0) {
        // The samples change with the frame index so the blocks differ; the largest value, 1023 *
        // 31 + 27, stays within int16_t.
        for (size_t s = 0; s < block.size(); ++s) block[s] = static_cast<int16_t>(s * 31 + i);
        ASSERT_TRUE(writer.WriteAudio(block.data(), block.size() * 2));
      }
    }
    ASSERT_TRUE(writer.Close());

    std::vector<avi_test::StreamInfo> streams = avi_test::Probe(path, dir.path());
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["codec_name"], c.codec);
    EXPECT_EQ(streams[0]["r_frame_rate"], "25/1");
    EXPECT_EQ(streams[0]["nb_frames"], "30");
    EXPECT_EQ(streams[0]["nb_read_frames"], "30");
    EXPECT_EQ(streams[0]["duration"], "1.200000");
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    EXPECT_EQ(streams[1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[1]["sample_rate"], "8000");
    EXPECT_EQ(streams[1]["channels"], "1");
    EXPECT_EQ(streams[1]["nb_frames"], "10240");  // samples: 10 blocks of 1024
    // ffmpeg decoding the whole file must print nothing at error level.
    EXPECT_EQ(avi_test::DecodeErrors(path, dir.path()), "");
  }
}

// Empty frames hold the previous picture: they count in the stream's length and duration.
TEST(AviWriter, EmptyFramesCountAsFrames) {
  avi_test::TempDir dir;
  // Only the first frame is a key frame, since gop 25 exceeds the 5 frames.
  std::vector<std::string> frames = avi_test::MakeClip(dir.path(), false, 5, 25);
  ASSERT_EQ(frames.size(), 5u);
  const std::string path = dir / "pad.avi";
  AviWriter writer;
  ASSERT_TRUE(writer.Open(path, Video(FourCC("h264"), 160, 120), AviAudioFormat{}));
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_TRUE(writer.WriteVideo(frames[i].data(), frames[i].size(), i == 0));
  // 20 empty frames bring the count to 25, which at 25 per second is the 1.0 s duration checked
  // below.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer.WriteVideo(nullptr, 0, false));
  ASSERT_TRUE(writer.Close());
  std::vector<avi_test::StreamInfo> streams = avi_test::Probe(path, dir.path());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["nb_frames"], "25");
  EXPECT_EQ(streams[0]["duration"], "1.000000");
  EXPECT_EQ(avi_test::DecodeErrors(path, dir.path()), "");
}

TEST(AviWriter, NeverReplacesAnExistingFile) {
  avi_test::TempDir dir;
  const std::string path = dir / "taken.avi";
  {
    // `first` leaves scope without Close; the test only needs the file to exist.
    AviWriter first;
    ASSERT_TRUE(first.Open(path, Video(FourCC("h264"), 16, 16), AviAudioFormat{}));
    ASSERT_TRUE(first.WriteVideo("abcd", 4, true));
  }
  const std::string before = avi_test::ReadAll(path);
  AviWriter second;
  EXPECT_FALSE(second.Open(path, Video(FourCC("h264"), 16, 16), AviAudioFormat{}));
  EXPECT_EQ(second.LastError(), EEXIST);
  EXPECT_EQ(avi_test::ReadAll(path), before);
  // A path under a folder that does not exist fails with ENOENT; LastError reports the latest
  // failure.
  EXPECT_FALSE(second.Open(dir / "missing/x.avi", Video(FourCC("h264"), 16, 16), AviAudioFormat{}));
  EXPECT_EQ(second.LastError(), ENOENT);
}

// At the byte cap the writer refuses, and the file it closes is complete and readable.
TEST(AviWriter, RefusesPastTheCapAndStaysReadable) {
  avi_test::TempDir dir;
  std::vector<std::string> frames = avi_test::MakeClip(dir.path(), true, 10, 1);
  ASSERT_EQ(frames.size(), 10u);
  const std::string path = dir / "cap.avi";
  // Room for the 326 header bytes, the idx1 header, four index entries and three chunks of the
  // first frame's size with 8 header bytes and a possible pad byte each, plus 10 spare; MJPEG
  // frames vary in size, so only about 3 fit.
  const uint64_t cap = 326 + 8 + 16 * 4 + 3 * (frames[0].size() + 9) + 10;  // about 3 frames
  AviWriter writer(cap);
  ASSERT_TRUE(writer.Open(path, Video(FourCC("mjpg"), 160, 120), AviAudioFormat{}));
  size_t written = 0;
  while (written < frames.size() &&
         writer.WriteVideo(frames[written].data(), frames[written].size(), true))
    ++written;
  EXPECT_GE(written, 2u);
  EXPECT_LT(written, frames.size());
  EXPECT_EQ(writer.LastError(), EFBIG);
  // The size after Close, index included, must also stay within the cap.
  EXPECT_LE(writer.FileBytes(), cap);
  ASSERT_TRUE(writer.Close());
  EXPECT_LE(avi_test::ReadAll(path).size(), cap);
  std::vector<avi_test::StreamInfo> streams = avi_test::Probe(path, dir.path());
  ASSERT_EQ(streams.size(), 2u);
  // The refused frame must leave no trace: the reader decodes exactly the accepted frames.
  EXPECT_EQ(streams[0]["nb_read_frames"], std::to_string(written));
  EXPECT_EQ(avi_test::DecodeErrors(path, dir.path()), "");
}

TEST(AviWriter, RejectsBadInputAndWritesWhenClosed) {
  avi_test::TempDir dir;
  AviWriter writer;
  // Writing before Open fails, while Close on a writer that never opened succeeds.
  EXPECT_FALSE(writer.WriteVideo("x", 1, true));
  EXPECT_TRUE(writer.Close());
  ASSERT_TRUE(writer.Open(dir / "bad.avi", Video(FourCC("h264"), 16, 16), AviAudioFormat{}));
  // A null pointer with a nonzero size is rejected; only null with size 0 makes an empty frame.
  EXPECT_FALSE(writer.WriteVideo(nullptr, 5, true));
  EXPECT_FALSE(writer.WriteAudio("abc", 3));  // half a sample
  // Audio has no empty chunk: null with size 0 is rejected, unlike video.
  EXPECT_FALSE(writer.WriteAudio(nullptr, 0));
  // Rejected writes leave both counters at zero.
  EXPECT_EQ(writer.VideoFrames(), 0u);
  EXPECT_EQ(writer.AudioSamples(), 0u);
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace platform::media
