// Tests of JPEG decoding: pixels against ffmpeg's own decoder, header checks, damaged and
// oversized pictures, and decoding on several threads at once.
#include "platform/media/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/avi_writer_test_util.h"

namespace {

using platform::media::Canvas;
using platform::media::DecodeJpeg;
using platform::media::JpegInfo;
using platform::media::ReadJpegHeader;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One testsrc picture of w x h with the given chroma format, as ffmpeg's MJPEG encoder makes it.
std::string MakeJpeg(const avi_test::TempDir& dir, int w, int h, const std::string& pix_fmt) {
  const std::string out = dir / "pic.jpg";
  const avi_test::RunResult r =
      avi_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                     "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", pix_fmt, out},
                    dir.path());
  return r.status == 0 ? avi_test::ReadAll(out) : std::string();
}

// Our decoder against ffmpeg's, decoding the same file into the same B, G, R, X layout.
TEST(Jpeg, MatchesAnIndependentDecoder) {
  struct Case {
    const char* pix_fmt;
    int width, height;
  };
  const Case cases[] = {
      {"yuvj420p", 320, 240},
      {"yuvj422p", 320, 240},
      {"yuvj444p", 64, 48},
      {"yuvj420p", 1280, 720},
  };
  avi_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pix_fmt) + " " + std::to_string(c.width));
    const std::string jpeg = MakeJpeg(dir, c.width, c.height, c.pix_fmt);
    ASSERT_FALSE(jpeg.empty()) << "ffmpeg";
    const avi_test::RunResult ref =
        avi_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", dir / "pic.jpg", "-f",
                       "rawvideo", "-pix_fmt", "bgr0", dir / "pic.raw"},
                      dir.path());
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string expected = avi_test::ReadAll(dir / "pic.raw");

    JpegInfo info;
    ASSERT_TRUE(ReadJpegHeader(Bytes(jpeg), jpeg.size(), &info));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    Canvas picture;
    ASSERT_TRUE(DecodeJpeg(Bytes(jpeg), jpeg.size(), &picture));
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.width) * c.height * 4);
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const int ours = picture.Row(y)[4 * x + ch];
          const int theirs =
              static_cast<uint8_t>(expected[(static_cast<size_t>(y) * c.width + x) * 4 + ch]);
          worst = std::max(worst, std::abs(ours - theirs));
          sum += std::abs(ours - theirs);
        }
      }
    }
    EXPECT_LE(worst, 6);
    EXPECT_LT(sum / (3.0 * c.width * c.height), 1.0);
  }
}

// Damaged input never crashes and never changes the size of what was there; a picture cut short
// still decodes (the library fills the rest), one with a side above the limit is refused.
TEST(Jpeg, DamagedAndOversizedPictures) {
  avi_test::TempDir dir;
  const std::string good = MakeJpeg(dir, 160, 120, "yuvj420p");
  ASSERT_FALSE(good.empty());
  // The frame header (SOF0) gives the height and then the width, big-endian.
  const size_t sof = good.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  std::string huge = good;
  huge[sof + 5] = static_cast<char>(0x13);  // 5000 rows
  huge[sof + 6] = static_cast<char>(0x88);
  std::string wide = good;
  wide[sof + 7] = static_cast<char>(0x10);  // 4097 columns
  wide[sof + 8] = static_cast<char>(0x01);
  std::string garbled = good;
  for (size_t i = 2; i < 200 && i < garbled.size(); ++i) garbled[i] = static_cast<char>(i * 37);

  struct Case {
    const char* what;
    std::string data;
    bool header;
    bool decodes;
  };
  const Case cases[] = {
      {"whole", good, true, true},
      {"cut in the scan", good.substr(0, good.size() / 2), true, true},
      {"cut in the header", good.substr(0, 40), false, false},
      {"garbled header", garbled, false, false},
      {"not a JPEG", std::string(500, 'x'), false, false},
      {"empty", std::string(), false, false},
      {"5000 rows", huge, true, false},
      {"4097 columns", wide, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegInfo info;
    EXPECT_EQ(ReadJpegHeader(Bytes(c.data), c.data.size(), &info), c.header);
    Canvas picture(7, 5);
    EXPECT_EQ(DecodeJpeg(Bytes(c.data), c.data.size(), &picture), c.decodes);
    EXPECT_EQ(picture.width(), c.decodes ? 160 : 7);
    EXPECT_EQ(picture.height(), c.decodes ? 120 : 5);
  }
  Canvas picture;
  EXPECT_TRUE(DecodeJpeg(Bytes(huge), huge.size(), &picture, 5000)) << "within a larger limit";
}

// Each thread has a decoder of its own: decoding at once on several gives the same pixels.
TEST(Jpeg, DecodesOnSeveralThreadsAtOnce) {
  avi_test::TempDir dir;
  const std::string jpeg = MakeJpeg(dir, 320, 240, "yuvj422p");
  ASSERT_FALSE(jpeg.empty());
  Canvas reference;
  ASSERT_TRUE(DecodeJpeg(Bytes(jpeg), jpeg.size(), &reference));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Canvas picture;
      for (int i = 0; i < 20; ++i) {
        if (!DecodeJpeg(Bytes(jpeg), jpeg.size(), &picture) ||
            std::memcmp(picture.data(), reference.data(), 320 * 240 * 4) != 0)
          ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
