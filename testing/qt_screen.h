// qt_screen.h
//
// What a window shows on its screen now, as a user would see it: the picture its last painting
// left there (under the offscreen platform, its backing store), not a fresh rendering, so a test
// sees whether a change was painted at all. For test binaries that link Qt Widgets.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace testutil {

// The window of `widget` as its screen shows it.
inline QImage OnScreen(QWidget* widget) {
  QWidget* window = widget->window();
  return window->screen()->grabWindow(window->winId()).toImage();
}

// The darkest grey level of `image`, 0 (black) to 255 (white); 255 for an empty image. Text
// makes it dark; a light veil over everything makes it light.
inline int DarkestGrey(const QImage& image) {
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}

}  // namespace testutil
