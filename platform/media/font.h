// font.h
//
// On-screen text: draws UTF-8 lines into a Canvas with FreeType, the faces found by fontconfig.
// A face name picks the first face; characters it lacks come from DejaVu Sans, then from a
// CJK face (WenQuanYi Micro Hei), so Chinese texts show whatever face was asked for.
//
// Sizes follow the old desktop convention: `height` is the cell height in pixels (ascent plus
// descent), `width` the average character width (0 = the face's own proportions).
//
// Thread-safe: faces and rendered glyphs are cached process-wide under one lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/canvas.h"

namespace platform::media {

enum class TextAlign { kLeft, kRight, kCenter };

struct FontSpec {
  std::string face;  // empty: DejaVu Sans
  int height = 16;   // pixels, cell height; below 1 counts as 16
  int width = 0;     // pixels, average character width; 0 = natural
};

// Draws `text` in `rect` of `canvas`: lines break at "\n", each aligned as asked, the first
// line at the rectangle's top; nothing lands outside the rectangle or the canvas. Anti-aliased
// over what is there. False when no face at all could be loaded.
bool DrawText(Canvas& canvas, const FontSpec& font, std::string_view text, Rect rect,
              TextAlign align, uint8_t red, uint8_t green, uint8_t blue);

// The width in pixels of the widest line of `text`; 0 when no face could be loaded.
int MeasureText(const FontSpec& font, std::string_view text);

// The file of the face a name resolves to (empty when none); for diagnostics and tests.
std::string ResolveFontFile(const std::string& face);

}  // namespace platform::media
