// pictures.h
//
// The wizard's own drawings: the figures of the easy steps, the busy sign, the arrows, the
// label on the camera's shell and the buttons' pictures. Each is an SVG drawing carried inside
// the program (the files beside this header), drawn from its vectors at every display scale.
// None holds a word, so each serves every language.
//
// Main thread only (the Load functions touch controls).
#pragma once

#include <string_view>
#include <vector>

#include "platform/ui/controls.h"

struct TPicture {
  const char* Name;       // the file name without ".svg"
  std::string_view Data;  // the drawing's bytes
};

namespace Pictures {

// Every drawing, by file name.
const std::vector<TPicture>& All();

// The drawing named `name`; empty when there is none.
std::string_view Get(std::string_view name);

// Shows the drawing `name` in `image` / as `button`'s picture. False when there is no such
// drawing.
bool Load(TImage* image, std::string_view name);
bool LoadGlyph(TBitBtn* button, std::string_view name);

}  // namespace Pictures
