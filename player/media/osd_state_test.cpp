// The on-screen texts both players draw: places under each player's layout, the font, the time
// text, fields without a NUL, and the drawing itself (slots, outline, time now or as last shown).
#include "player/media/osd_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/media/ddraw_renderer.h"
#include "player/media/jpeg_test_util.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_fixture.h"

namespace {

using platform::media::Canvas;
using platform::media::FontSpec;
using platform::media::Rect;
using platform::media::TextAlign;

using player_test::At;
using player_test::SameCanvas;

// The places of both players: the renderer's bands are 34 rows (centre +-17), the MJPEG
// player's 24 (centre +-12).
TEST(OsdPlaces, BothLayouts) {
  OsdItem item{};
  item.rect[0] = 1;
  item.rect[1] = 2;
  item.rect[2] = 3;
  item.rect[3] = 4;
  struct Case {
    const char* layout_name;
    OsdState::Layout layout;
    int w, h;
    int position;
    Rect expected;
    TextAlign align;
  };
  const OsdState::Layout renderer = DDrawRenderer::kOsdLayout;
  const OsdState::Layout mjpeg = CNetJpegStreamPlay::kOsdLayout;
  const Case cases[] = {
      {"renderer", renderer, 640, 480, 10, {5, 5, 635, 39}, TextAlign::kLeft},
      {"renderer", renderer, 640, 480, 11, {5, 5, 635, 39}, TextAlign::kRight},
      {"renderer", renderer, 640, 480, 12, {5, 441, 635, 475}, TextAlign::kLeft},
      {"renderer", renderer, 640, 480, 13, {5, 441, 635, 475}, TextAlign::kRight},
      {"renderer", renderer, 640, 480, 14, {5, 223, 635, 257}, TextAlign::kCenter},
      {"renderer", renderer, 640, 481, 14, {5, 223, 635, 257}, TextAlign::kCenter},  // H/2 cut
      {"renderer", renderer, 640, 480, 0, {1, 2, 3, 4}, TextAlign::kLeft},
      {"renderer", renderer, 640, 480, 15, {1, 2, 3, 4}, TextAlign::kLeft},
      {"mjpeg", mjpeg, 400, 300, 10, {5, 5, 395, 29}, TextAlign::kLeft},
      {"mjpeg", mjpeg, 400, 300, 11, {5, 5, 395, 29}, TextAlign::kRight},
      {"mjpeg", mjpeg, 400, 300, 12, {5, 271, 395, 295}, TextAlign::kLeft},
      {"mjpeg", mjpeg, 400, 300, 13, {5, 271, 395, 295}, TextAlign::kRight},
      {"mjpeg", mjpeg, 400, 301, 14, {5, 138, 395, 162}, TextAlign::kCenter},
      {"mjpeg", mjpeg, 400, 300, -1, {1, 2, 3, 4}, TextAlign::kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout_name) + " position " + std::to_string(c.position));
    item.position = c.position;
    TextAlign align;
    EXPECT_EQ(OsdState::place(item, c.w, c.h, c.layout, &align), c.expected);
    EXPECT_EQ(align, c.align);
  }
}

TEST(OsdTexts, TimeTextFontAndUnterminatedFields) {
  OsdItem item{};
  std::strcpy(item.text, "Cam1 ");
  std::strcpy(item.faceName, "DejaVu Sans");
  item.fontHeight = 20;
  item.fontWidth = 9;
  const platform::os::LocalTime t = At(9, 5, 1);
  item.showTime = 1;
  EXPECT_EQ(OsdState::text(item, t), "Cam1 2026-03-07 09:05:01");
  item.showTime = 2;
  EXPECT_EQ(OsdState::text(item, t), "Cam1 ");

  FontSpec f = OsdState::font(item);
  EXPECT_EQ(f.face, "DejaVu Sans");
  EXPECT_EQ(f.height, 20);
  EXPECT_EQ(f.width, 9);
  f = OsdState::font(item, OsdState::FontSize{36, 17});
  EXPECT_EQ(f.face, "DejaVu Sans");
  EXPECT_EQ(f.height, 36);
  EXPECT_EQ(f.width, 17);

  // Fields filled to the brim without a NUL end at the field.
  std::memset(item.text, 'A', sizeof item.text);
  std::memset(item.faceName, 'B', sizeof item.faceName);
  item.showTime = 0;
  EXPECT_EQ(OsdState::text(item, t), std::string(128, 'A'));
  EXPECT_EQ(OsdState::font(item).face, std::string(24, 'B'));
}

class OsdDrawing : public ::testing::Test {
 protected:
  OsdDrawing() {
    std::strcpy(stamp_.faceName, "DejaVu Sans");
    std::strcpy(stamp_.text, "cam ");
    stamp_.fontHeight = 18;
    stamp_.red = 255;
    stamp_.showTime = 1;
    stamp_.position = 10;
    std::strcpy(plain_.faceName, "DejaVu Sans");
    std::strcpy(plain_.text, "gate");
    plain_.fontHeight = 16;
    plain_.blue = 255;
    plain_.position = 13;
  }
  // What drawing `item` with `text` gives on a black 200 x 100 canvas under `layout`.
  static Canvas Expected(Canvas c, const OsdItem& item, const std::string& text,
                         const OsdState::Layout& layout,
                         const std::optional<OsdState::FontSize>& size = std::nullopt) {
    TextAlign align;
    const Rect r = OsdState::place(item, c.width(), c.height(), layout, &align);
    const FontSpec f = OsdState::font(item, size);
    platform::media::DrawText(c, f, text, r, align, 255, 255, 255);
    platform::media::DrawText(c, f, text, {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, align,
                              item.red, item.green, item.blue);
    return c;
  }

  OsdItem stamp_{};
  OsdItem plain_{};
};

// Slots are drawn in order, white then the colour one pixel right and down; a removed slot and
// an index out of range draw nothing.
TEST_F(OsdDrawing, SlotsInOrderWithTheirOutline) {
  for (const OsdState::Layout layout :
       {DDrawRenderer::kOsdLayout, CNetJpegStreamPlay::kOsdLayout}) {
    SCOPED_TRACE(layout.band);
    OsdState osd(layout);
    osd.setTimeSource([] { return At(8, 9, 10); });
    EXPECT_FALSE(osd.anyActive());
    for (int index : {-1, 16}) {
      EXPECT_EQ(osd.set(index, plain_), 0);
      EXPECT_EQ(osd.remove(index), 0);
    }
    EXPECT_FALSE(osd.anyActive());
    ASSERT_EQ(osd.set(15, plain_), 1);
    ASSERT_EQ(osd.set(2, stamp_), 1);
    EXPECT_TRUE(osd.anyActive());

    Canvas drawn(200, 100);
    osd.draw(drawn, 200, 100, OsdState::Time::kNow);
    Canvas expected = Expected(Canvas(200, 100), stamp_, "cam 2026-03-07 08:09:10", layout);
    expected = Expected(expected, plain_, "gate", layout);
    EXPECT_TRUE(SameCanvas(drawn, expected));

    // The places are measured in the area given, not the canvas: a smaller area moves the
    // bottom-right text up and left.
    ASSERT_EQ(osd.remove(2), 1);
    Canvas part(200, 100);
    osd.draw(part, 120, 60, OsdState::Time::kNow);
    Canvas small = Expected(Canvas(120, 60), plain_, "gate", layout);
    Canvas part_expected(200, 100);
    part_expected.StretchFrom(small, {0, 0, 120, 60}, {0, 0, 120, 60});
    EXPECT_TRUE(SameCanvas(part, part_expected));

    ASSERT_EQ(osd.remove(15), 1);
    EXPECT_FALSE(osd.anyActive());
    Canvas empty(200, 100);
    osd.draw(empty, 200, 100, OsdState::Time::kNow);
    EXPECT_TRUE(SameCanvas(empty, Canvas(200, 100)));
  }
}

// A new picture shows the time now; a redraw shows the text last formatted, for every time
// item; a forced size applies to every item.
TEST_F(OsdDrawing, TimeNowOrAsLastShownAndForcedSize) {
  const OsdState::Layout layout = CNetJpegStreamPlay::kOsdLayout;
  OsdState osd(layout);
  ASSERT_EQ(osd.set(0, stamp_), 1);
  osd.setTimeSource([] { return At(8, 9, 10); });
  Canvas first(200, 100);
  osd.draw(first, 200, 100, OsdState::Time::kNow);
  EXPECT_TRUE(
      SameCanvas(first, Expected(Canvas(200, 100), stamp_, "cam 2026-03-07 08:09:10", layout)));

  osd.setTimeSource([] { return At(23, 59, 58); });
  Canvas again(200, 100);
  osd.draw(again, 200, 100, OsdState::Time::kLastShown);
  EXPECT_TRUE(SameCanvas(again, first));

  // A second time item shown by a redraw takes the text last formatted, the first item's.
  OsdItem other = stamp_;
  std::strcpy(other.text, "door ");
  other.position = 12;
  ASSERT_EQ(osd.set(1, other), 1);
  Canvas both(200, 100);
  osd.draw(both, 200, 100, OsdState::Time::kLastShown);
  EXPECT_TRUE(SameCanvas(
      both, Expected(Expected(Canvas(200, 100), stamp_, "cam 2026-03-07 08:09:10", layout), other,
                     "cam 2026-03-07 08:09:10", layout)));

  Canvas now(200, 100);
  osd.draw(now, 200, 100, OsdState::Time::kNow, OsdState::FontSize{30, 12});
  const OsdState::FontSize big{30, 12};
  EXPECT_TRUE(SameCanvas(
      now, Expected(Expected(Canvas(200, 100), stamp_, "cam 2026-03-07 23:59:58", layout, big),
                    other, "door 2026-03-07 23:59:58", layout, big)));
  // The last formatted is now the second item's.
  Canvas redraw(200, 100);
  ASSERT_EQ(osd.remove(0), 1);
  osd.draw(redraw, 200, 100, OsdState::Time::kLastShown);
  EXPECT_TRUE(
      SameCanvas(redraw, Expected(Canvas(200, 100), other, "door 2026-03-07 23:59:58", layout)));
}

}  // namespace
