// osd_item.h
//
// One line of on-screen text as hosts hand it to the player: a fixed 188-byte little-endian
// record with no gaps, since it crosses the module boundary by pointer. Texts are UTF-8 and
// NUL-terminated within their fields; readers must still stop at the field's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/api/zelvio.h"

// The struct is the public C header's.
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
