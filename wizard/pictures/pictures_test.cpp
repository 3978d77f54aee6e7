// The wizard's drawings: each one draws, at the size of the control that shows it, and carries
// no word and nothing fetched from elsewhere.
#include "wizard/pictures/pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <set>
#include <string>

namespace {

TEST(Pictures, EachDrawsAtItsControlsSizeWithoutWords) {
  struct Case {
    const char* name;
    int width, height;  // the control that shows it
  };
  const Case cases[] = {
      {"welcome", 200, 120},      {"step1_power", 600, 250}, {"step2_network", 600, 250},
      {"not_found", 32, 32},      {"busy", 32, 32},          {"arrow", 24, 24},
      {"ddns_label", 110, 86},    {"installer", 200, 150},   {"glyph_ok", 16, 16},
      {"glyph_cancel", 16, 16},   {"glyph_scan", 16, 16},    {"glyph_refresh", 16, 16},
      {"glyph_download", 16, 16}, {"glyph_upgrade", 16, 16}, {"glyph_exit", 16, 16},
      {"glyph_folder", 16, 16},
  };
  std::set<std::string> named;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    named.insert(c.name);
    const std::string_view svg = Pictures::Get(c.name);
    ASSERT_FALSE(svg.empty());
    const std::string text(svg);
    // A word would be in one language only; a linked picture would come from elsewhere.
    for (const char* banned : {"<text", "<image", "href", "url(http", "<foreignObject"}) {
      EXPECT_EQ(text.find(banned), std::string::npos) << banned;
    }
    QSvgRenderer renderer(QByteArray(svg.data(), qsizetype(svg.size())));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(c.width, c.height));
    // Drawn at a display scale of 2, something is painted.
    QImage image(c.width * 2, c.height * 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      renderer.render(&painter);
    }
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) != 0;
    }
    EXPECT_GT(painted, image.width() * image.height() / 20);
  }
  for (const TPicture& p : Pictures::All()) EXPECT_TRUE(named.count(p.Name)) << p.Name;
  EXPECT_TRUE(Pictures::Get("no such drawing").empty());
}

}  // namespace
