// osd_item.h
//
// One line of on-screen text as hosts hand it to the player: a fixed 188-byte little-endian
// record with no gaps, since it crosses the module boundary by pointer. Texts are UTF-8 and
// NUL-terminated within their fields; readers must still stop at the field's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct OsdItem {
  char faceName[24];   // font face name
  int32_t fontWidth;   // character width (0 = the face's default)
  int32_t fontHeight;  // character height (0 = a default height)
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t reserved;
  int32_t rect[4];  // left, top, right, bottom; used when `position` is not 10 to 14
  char text[128];
  int32_t showTime;  // 1 = the local date and time follow the text
  int32_t position;  // 10 top left, 11 top right, 12 bottom left, 13 bottom right, 14 centre
};
#pragma pack(pop)

static_assert(sizeof(OsdItem) == 188);
static_assert(offsetof(OsdItem, fontWidth) == 24);
static_assert(offsetof(OsdItem, red) == 32);
static_assert(offsetof(OsdItem, rect) == 36);
static_assert(offsetof(OsdItem, text) == 52);
static_assert(offsetof(OsdItem, showTime) == 180);
static_assert(offsetof(OsdItem, position) == 184);

// The text of a fixed field, up to its first NUL or its end.
template <size_t N>
std::string OsdField(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}
