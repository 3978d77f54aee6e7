// jet_mask_fuzz.cpp
//
// A shaped control's picture is a bitmap from the CD: any bytes are read as a bitmap, and a
// picture that comes of them gets its mask for its own transparent colour (its bottom-left
// pixel's) and for a fixed one, and is drawn transparently. Checks: the mask has the picture's
// size, nothing outside it is a hit, the bottom-left pixel is not a hit of its own colour's
// mask, and every pixel is a hit exactly when its colour is not the transparent one.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "cdindex/jet_bitmap.h"

namespace {

// Larger pictures are left out: they are read the same way, at a cost that grows with pixels.
constexpr int64_t kMaxPixels = 1 << 16;

void Check(const QImage& picture, TColor color) {
  const std::optional<TJetMask> mask = CreateMask(picture, color);
  if (!mask) std::abort();
  if (mask->Width != picture.width() || mask->Height != picture.height()) std::abort();
  if (mask->Hit(-1, 0) || mask->Hit(0, -1) || mask->Hit(mask->Width, 0) ||
      mask->Hit(0, mask->Height)) {
    std::abort();
  }
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb transparent =
      0xFF000000u | (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
  for (int y = 0; y < mask->Height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < mask->Width; ++x) {
      if (mask->Hit(x, y) != ((line[x] | 0xFF000000u) != transparent)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  const QSize declared = reader.size();
  if (declared.isValid() &&
      static_cast<int64_t>(declared.width()) * declared.height() > kMaxPixels) {
    return 0;
  }
  const QImage picture = reader.read();
  if (!HasPixels(picture)) {
    if (CreateMask(picture, 0)) std::abort();
    return 0;
  }
  if (static_cast<int64_t>(picture.width()) * picture.height() > kMaxPixels) return 0;

  const TColor own = BottomLeftColor(picture, 0);
  Check(picture, own);
  if (CreateMask(picture, own)->Hit(0, picture.height() - 1)) std::abort();
  Check(picture, 0x00FF00FF);

  QImage canvas(48, 32, QImage::Format_ARGB32);
  canvas.fill(Qt::gray);
  QPainter painter(&canvas);
  DrawTransparent(painter, picture, canvas.width(), canvas.height());
  return 0;
}
