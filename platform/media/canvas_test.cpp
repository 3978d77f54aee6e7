// The headless canvas: scaled copies and mirrors, the operations every present goes through.
#include "platform/media/canvas.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

// A 4x2 canvas whose pixel (x, y) holds the value 10 * y + x in its blue byte.
Canvas Numbered() {
  Canvas c(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) c.SetPixel(x, y, 0, 0, static_cast<uint8_t>(10 * y + x));
  return c;
}

TEST(Canvas, StretchFromScalesAndClips) {
  struct Case {
    const char* what;
    Rect src, dst;
    int out_w, out_h;
    std::vector<int> expected;  // blue bytes row by row; -1 = untouched (stays 99)
  };
  // "double" turns each source pixel into 2 by 2; "half" takes source columns 0 and 2 (x * 4 / 2)
  // of row 0; "destination partly outside" starts at source column 2 because d.left is -2; the
  // over-wide source is cut to columns 2 and 3, whose width then equals the destination's.
  const Case cases[] = {
      {"same size", {0, 0, 4, 2}, {0, 0, 4, 2}, 4, 2, {0, 1, 2, 3, 10, 11, 12, 13}},
      {"double", {0, 0, 2, 1}, {0, 0, 4, 2}, 4, 2, {0, 0, 1, 1, 0, 0, 1, 1}},
      {"half", {0, 0, 4, 2}, {0, 0, 2, 1}, 2, 1, {0, 2}},
      {"offset source", {2, 1, 4, 2}, {0, 0, 2, 1}, 2, 1, {12, 13}},
      {"destination partly outside", {0, 0, 4, 2}, {-2, 0, 2, 2}, 2, 2, {2, 3, 12, 13}},
      {"source beyond the picture is cut", {2, 0, 9, 2}, {0, 0, 2, 2}, 2, 2, {2, 3, 12, 13}},
      {"empty source copies nothing", {2, 0, 2, 2}, {0, 0, 2, 2}, 2, 2, {-1, -1, -1, -1}},
      {"inverted destination copies nothing", {0, 0, 4, 2}, {2, 2, 0, 0}, 2, 2, {-1, -1, -1, -1}},
  };
  const Canvas src = Numbered();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas out(c.out_w, c.out_h);
    // Blue 99 marks untouched pixels; no source pixel holds 99, as Numbered's values run 0 to 13.
    out.FillRect({0, 0, c.out_w, c.out_h}, 0, 0, 99);
    out.StretchFrom(src, c.src, c.dst);
    std::vector<int> got;
    for (int y = 0; y < c.out_h; ++y)
      for (int x = 0; x < c.out_w; ++x) {
        const int blue = static_cast<int>(out.Pixel(x, y) & 0xFF);
        got.push_back(blue == 99 ? -1 : blue);
      }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Canvas, Mirror) {
  struct Case {
    int effect;
    std::vector<int> expected;
  };
  // Effects 0 and 4 fall outside 1 to 3 and leave the picture as it was.
  const Case cases[] = {{0, {0, 1, 2, 3, 10, 11, 12, 13}},
                        {1, {3, 2, 1, 0, 13, 12, 11, 10}},
                        {2, {10, 11, 12, 13, 0, 1, 2, 3}},
                        {3, {13, 12, 11, 10, 3, 2, 1, 0}},
                        {4, {0, 1, 2, 3, 10, 11, 12, 13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    Canvas canvas = Numbered();
    canvas.Mirror(c.effect);
    std::vector<int> got;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) got.push_back(static_cast<int>(canvas.Pixel(x, y) & 0xFF));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(HeadlessVideoWindow, PresentLandsInWindowCoordinates) {
  // A 4 by 2 window at screen position (100, 50), so its screen canvas is 4 by 2.
  HeadlessVideoWindow window({100, 50, 104, 52});
  auto device = window.CreateDevice();
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->AttachClipper(window));
  ASSERT_TRUE(device->PrepareOffscreen(4, 2));
  const Canvas src = Numbered();
  // The destination is local (2, 1, 4, 2), 2 by 1, so the 4 by 2 source halves: local columns 2
  // and 3 take source columns 0 and 2 of row 0.
  ASSERT_TRUE(device->Present(src, {0, 0, 4, 2}, {102, 51, 104, 52}));
  const Canvas screen = window.Screen();
  // Pixels outside the destination stay black.
  EXPECT_EQ(screen.Pixel(0, 0), 0u);
  EXPECT_EQ(screen.Pixel(2, 1) & 0xFF, 0u);  // source (0,0)
  EXPECT_EQ(screen.Pixel(3, 1) & 0xFF, 2u);  // source (2,0)
  window.SetFailPresents(true);
  // The device passes the window's failure on as false.
  EXPECT_FALSE(device->Present(src, {0, 0, 4, 2}, {100, 50, 104, 52}));
}

}  // namespace
}  // namespace platform::media
