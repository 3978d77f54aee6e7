// On-screen text: faces through fontconfig, the fallback chain, sizes and clipping.
#include "platform/media/font.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

struct Ink {
  int pixels = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Ink InkOf(const Canvas& c) {
  Ink ink;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.Pixel(x, y) != 0) {
        ++ink.pixels;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

Canvas Draw(const FontSpec& font, const std::string& text, Rect rect, TextAlign align, int w = 200,
            int h = 80) {
  Canvas c(w, h);
  EXPECT_TRUE(DrawText(c, font, text, rect, align, 255, 255, 255));
  return c;
}

TEST(Font, FacesResolveWithFallbacks) {
  EXPECT_NE(ResolveFontFile("DejaVu Sans").find("DejaVuSans"), std::string::npos);
  EXPECT_NE(ResolveFontFile("").find("DejaVu"), std::string::npos);
  EXPECT_FALSE(ResolveFontFile("No Such Face At All").empty());
  // Chinese characters the first face lacks come from the CJK face: two different characters
  // draw differently (a missing glyph would draw the same box twice).
  const FontSpec font{"DejaVu Sans", 24, 0};
  const Canvas a = Draw(font, "\xE4\xB8\xAD", {0, 0, 200, 80}, TextAlign::kLeft);
  const Canvas b = Draw(font, "\xE6\x96\x87", {0, 0, 200, 80}, TextAlign::kLeft);
  EXPECT_GT(InkOf(a).pixels, 20);
  EXPECT_NE(std::vector<uint8_t>(a.data(), a.data() + 200 * 80 * 4),
            std::vector<uint8_t>(b.data(), b.data() + 200 * 80 * 4));
}

TEST(Font, SizesFollowCellHeightAndAverageWidth) {
  const FontSpec small{"DejaVu Sans", 18, 0}, big{"DejaVu Sans", 36, 0};
  const Ink s = InkOf(Draw(small, "Hg", {0, 0, 200, 80}, TextAlign::kLeft));
  const Ink b = InkOf(Draw(big, "Hg", {0, 0, 200, 80}, TextAlign::kLeft));
  EXPECT_LE(s.bottom - s.top, 18);
  EXPECT_LE(b.bottom - b.top, 36);
  EXPECT_GT(b.bottom - b.top, 27);
  // An average width of 17 makes a long text about 17 pixels a character.
  const std::string text = "The quick brown fox jumps";
  const int wide = MeasureText({"DejaVu Sans", 36, 17}, text);
  EXPECT_NEAR(wide, 17 * static_cast<int>(text.size()), 17 * 5);
  EXPECT_LT(MeasureText({"DejaVu Sans", 36, 8}, text), wide * 2 / 3);
}

TEST(Font, AlignmentAndClipping) {
  const FontSpec font{"DejaVu Sans", 20, 0};
  const Rect rect{10, 10, 190, 40};
  const Ink left = InkOf(Draw(font, "abc", rect, TextAlign::kLeft));
  const Ink right = InkOf(Draw(font, "abc", rect, TextAlign::kRight));
  const Ink centre = InkOf(Draw(font, "abc", rect, TextAlign::kCenter));
  EXPECT_LT(left.left, 14);
  EXPECT_GT(right.right, 185);
  EXPECT_NEAR((centre.left + centre.right) / 2, 100, 4);
  // A text longer than its rectangle stops at the rectangle.
  const Ink clipped = InkOf(Draw(font, "WWWWWWWWWWWWWWWWWWWW", {10, 10, 60, 20}, TextAlign::kLeft));
  EXPECT_GE(clipped.left, 10);
  EXPECT_LE(clipped.right, 60);
  EXPECT_GE(clipped.top, 10);
  EXPECT_LE(clipped.bottom, 20);
  // Rectangles beyond the canvas and broken UTF-8 are drawn without harm.
  Canvas c(20, 20);
  EXPECT_TRUE(
      DrawText(c, font, "\xFF\xC3(\xE4\xB8", {-50, -50, 500, 500}, TextAlign::kRight, 1, 2, 3));
  // Lines break at "\n".
  const Ink two = InkOf(Draw(font, "a\nb", {0, 0, 200, 80}, TextAlign::kLeft));
  EXPECT_GT(two.bottom - two.top, 20);
}

}  // namespace
}  // namespace platform::media
