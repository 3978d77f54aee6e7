// jpeg.h
//
// JPEG pictures as cameras send them, decoded into B, G, R, X canvases. The header is read
// first, so a caller can refuse a picture by its size before any pixel buffer is made. Chroma
// is upsampled by the fast method (nearest sample), which is what the player draws.
//
// A picture that decodes with a warning (cut short, a bad marker in its scan) still counts as
// decoded: the library fills what is missing. Only an error means no picture.
//
// Thread-safe: each thread decodes with a decoder of its own, made on its first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/canvas.h"

namespace platform::media {

struct JpegInfo {
  int width = 0;
  int height = 0;
};

// The picture size from the header of `data`; false when it is no JPEG header.
bool ReadJpegHeader(const uint8_t* data, size_t size, JpegInfo* info);

// Decodes `data` into `out`, which takes the picture's size (its pixels are reused when the
// size is unchanged). A picture with a side above `max_side` is refused unread. On false `out`
// keeps its size, but its pixels may have been partly written.
bool DecodeJpeg(const uint8_t* data, size_t size, Canvas* out, int max_side = 4096);

}  // namespace platform::media
