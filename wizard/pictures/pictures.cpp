/*
 * Finds a drawing by name with a linear scan of All(), then shows it in an image or on a button.
 * An unknown name gives empty text and false, and the control is not called.
 */
#include "wizard/pictures/pictures.h"

namespace Pictures {

std::string_view Get(std::string_view name) {
  for (const TPicture& p : All()) {
    if (name == p.Name) return p.Data;
  }
  return {};
}

bool Load(TImage* image, std::string_view name) {
  const std::string_view svg = Get(name);
  return !svg.empty() && image->LoadFromSvg(svg);
}

bool LoadGlyph(TBitBtn* button, std::string_view name) {
  const std::string_view svg = Get(name);
  return !svg.empty() && button->LoadGlyphSvg(svg);
}

}  // namespace Pictures
