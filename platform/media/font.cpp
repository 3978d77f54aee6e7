/*
 * Renders and measures UTF-8 text with FreeType, using faces that fontconfig picks by family name.
 * A process-wide FontLibrary, reached through Get and locked by its mutex for the whole of each
 * public call, turns a name into a chain of opened faces, sizes a face to a cell height and
 * average width, and caches each rendered glyph by face, size and glyph index. DrawText and
 * MeasureText both split the text into lines of code points and walk each line. Every character
 * takes its glyph from the first face in the chain that has it, and the pen moves by that glyph's
 * rounded advance, so a measured width matches the pen travel when drawing.
 */
#include "platform/media/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/mutex.h"

namespace platform::media {
namespace {

// Tried after the requested face, in this order; the first entry also stands in for an empty name
// in Resolve.
constexpr const char* kFallbackFaces[] = {"DejaVu Sans", "WenQuanYi Micro Hei"};
// Once the glyph cache holds more than this many entries, the next miss empties it entirely rather
// than evicting a single entry.
constexpr size_t kGlyphCacheLimit = 8192;

// A rendered glyph: alpha is width × rows coverage bytes, row-major and tightly packed; left and
// top place the bitmap relative to the pen and baseline, with top counting upward from the
// baseline. A glyph that failed to render stays all zero, so it draws nothing and advances
// nothing.
struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;  // pixels
  std::vector<uint8_t> alpha;
};

// One face within a font file, where index selects a face inside a collection; the ordering lets
// it key a std::map, and two entries count as the same when neither sorts before the other.
struct FaceFile {
  std::string path;
  int index = 0;
  bool operator<(const FaceFile& o) const {
    return path < o.path || (path == o.path && index < o.index);
  }
};

// Replaces every bad sequence with U+FFFD and resumes one byte later. Example: 0xC3 0xA9 has 0xC3
// >> 5 == 6, so length 2 and start value 0x03, then (0x03 << 6) | 0x29 = U+00E9. A lone 0xFF
// matches no lead pattern, so len is 0 and it becomes U+FFFD; a truncated tail, a continuation
// byte without the 10xxxxxx prefix, a surrogate and a value above U+10FFFF do the same.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Faces are only opened, never closed before the destructor, so FT_Face pointers handed out here
// stay valid for the life of the process.
class FontLibrary {
 public:
  static FontLibrary& Get() {
    static FontLibrary lib;
    return lib;
  }

  platform::os::Mutex mutex;

  // False when either FreeType or fontconfig failed to initialise; the public functions check it
  // before touching any face.
  bool ok() const { return library_ != nullptr && config_ != nullptr; }

  // Returns only the matched file path without opening it, so a face FreeType cannot load still
  // resolves.
  std::string Resolve(const std::string& name) REQUIRES(mutex) {
    FaceFile f;
    return Match(name.empty() ? kFallbackFaces[0] : name, &f) ? f.path : std::string();
  }

  // The faces to try, in order, for a name.
  const std::vector<FT_Face>& Chain(const std::string& name) REQUIRES(mutex) {
    // Chains are built once per name string and kept, empty ones included, so later calls get the
    // same vector back.
    auto it = chains_.find(name);
    if (it != chains_.end()) return it->second;
    std::vector<FaceFile> files;
    FaceFile f;
    if (!name.empty() && Match(name, &f)) files.push_back(f);
    // A fallback is appended unless it resolves to a file and index already listed, so asking for
    // a fallback face by name does not put it in the chain twice.
    for (const char* fb : kFallbackFaces)
      if (Match(fb, &f) && std::find_if(files.begin(), files.end(), [&](const FaceFile& x) {
                             return !(x < f) && !(f < x);
                           }) == files.end())
        files.push_back(f);
    std::vector<FT_Face> faces;
    for (const FaceFile& file : files)
      if (FT_Face face = Open(file)) faces.push_back(face);
    return chains_.emplace(name, std::move(faces)).first->second;
  }

  // Sets `face` to a cell height and average width; returns false when it cannot be scaled.
  bool Size(FT_Face face, int height, int width) REQUIRES(mutex) {
    // Requests a cell height in 26.6 fixed point (16 px becomes 1024), falling back to a plain
    // pixel size when the face rejects that request.
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_CELL;
    req.height = static_cast<FT_Long>(height) << 6;
    if (FT_Request_Size(face, &req) != 0) {
      if (FT_Set_Pixel_Sizes(face, 0, height) != 0) return false;
    }
    // Identity in 16.16 fixed point; it is always set, so a width of 0 also clears any stretch an
    // earlier call left on this shared face.
    FT_Matrix m{0x10000, 0, 0, 0x10000};
    if (width > 0) {
      auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      // The average width comes from the OS/2 table in font units, or half an em when that is
      // missing; x_scale is 16.16 and yields 26.6, hence both divisions. If it comes to 10 px and
      // 17 px was asked, xx becomes 1.7 × 0x10000 and outlines and advances stretch horizontally
      // by 1.7.
      const double avg_units =
          os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2.0;
      const double avg_px = avg_units * face->size->metrics.x_scale / 65536.0 / 64.0;
      if (avg_px > 0) m.xx = static_cast<FT_Fixed>(width / avg_px * 0x10000);
    }
    FT_Set_Transform(face, &m, nullptr);
    return true;
  }

  const Glyph* GlyphFor(const std::vector<FT_Face>& chain, char32_t cp, int height, int width,
                        FT_Face* used) REQUIRES(mutex) {
    // If no face in the chain has the character, the first face is used with glyph index 0, its
    // missing-glyph shape; the chain must not be empty.
    FT_Face face = chain.front();
    FT_UInt index = 0;
    for (FT_Face f : chain) {
      index = FT_Get_Char_Index(f, cp);
      if (index != 0) {
        face = f;
        break;
      }
    }
    *used = face;
    // The face pointer can be part of the key because faces are never closed while the library
    // lives; width is included because it changes the transform.
    const Key key{face, height, width, index};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return &it->second;
    // References into an unordered_map survive rehashing, so a returned pointer stays valid until
    // this clear; callers use each pointer before their next GlyphFor call.
    if (glyphs_.size() > kGlyphCacheLimit) glyphs_.clear();
    Glyph g;
    // Size is reapplied on every miss because another size may have been set on this face since; a
    // failure at any step caches an empty glyph, so the character is not retried.
    if (Size(face, height, width) && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.left = face->glyph->bitmap_left;
      g.top = face->glyph->bitmap_top;
      // Rounds the 26.6 advance to the nearest pixel: 600 (9.375 px) becomes 632 >> 6 = 9.
      g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
      g.alpha.resize(static_cast<size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
          g.alpha[static_cast<size_t>(y) * g.width + x] = bm.buffer[y * bm.pitch + x];
    }
    return &glyphs_.emplace(key, std::move(g)).first->second;
  }

  // The ascent of the first face at this size, in pixels.
  int Ascent(FT_Face face, int height, int width) REQUIRES(mutex) {
    // Rounds the 26.6 ascender up to whole pixels; when the face cannot be sized, the baseline
    // goes to the bottom of the cell.
    if (!Size(face, height, width)) return height;
    return static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  }

 private:
  struct Key {
    FT_Face face;
    int height, width;
    FT_UInt index;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<const void*>()(k.face);
      h = h * 31 + static_cast<size_t>(k.height);
      h = h * 31 + static_cast<size_t>(k.width);
      return h * 31 + k.index;
    }
  };

  // Either handle may end up null; ok() reports that instead of construction failing.
  FontLibrary() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    config_ = FcInitLoadConfigAndFonts();
  }
  ~FontLibrary() {
    for (auto& [file, face] : faces_) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }

  // Applies fontconfig's configuration and default substitutions before matching; the match is the
  // nearest installed face, so an unknown family still yields a file. FC_INDEX may be absent,
  // leaving index at 0.
  bool Match(const std::string& family, FaceFile* out) REQUIRES(mutex) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config_, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pat, &result);
    bool ok = false;
    if (match) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out->path = reinterpret_cast<const char*>(file);
        out->index = index;
        ok = true;
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return ok;
  }

  // Cached by file and index, so names resolving to the same face share one FT_Face and therefore
  // share glyph cache entries.
  FT_Face Open(const FaceFile& file) REQUIRES(mutex) {
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (!library_ || FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0)
      return nullptr;
    faces_.emplace(file, face);
    return face;
  }

  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;  // our own, so nothing of fontconfig outlives us
  std::map<FaceFile, FT_Face> faces_ GUARDED_BY(mutex);
  std::map<std::string, std::vector<FT_Face>> chains_ GUARDED_BY(mutex);
  std::unordered_map<Key, Glyph, KeyHash> glyphs_ GUARDED_BY(mutex);
};

// Always returns at least one line; each newline starts a new one and carriage returns are
// dropped, so "a\r\nb" gives two lines and a trailing newline gives an empty last line.
std::vector<std::vector<char32_t>> SplitLines(std::string_view text) {
  std::vector<std::vector<char32_t>> lines(1);
  for (char32_t c : DecodeUtf8(text)) {
    if (c == U'\n') {
      lines.emplace_back();
    } else if (c != U'\r') {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Sums the same rounded advances DrawText moves the pen by, so alignment lines up with what is
// drawn; glyph overhang past the advance is not counted.
int LineWidth(FontLibrary& lib, const std::vector<FT_Face>& chain,
              const std::vector<char32_t>& line, int height, int width) REQUIRES(lib.mutex) {
  int w = 0;
  FT_Face used = nullptr;
  for (char32_t c : line) w += lib.GlyphFor(chain, c, height, width, &used)->advance;
  return w;
}

// Zero or negative heights become 16 px, the FontSpec default.
int CellHeight(const FontSpec& font) { return font.height >= 1 ? font.height : 16; }

}  // namespace

bool DrawText(Canvas& canvas, const FontSpec& font, std::string_view text, Rect rect,
              TextAlign align, uint8_t red, uint8_t green, uint8_t blue) {
  FontLibrary& lib = FontLibrary::Get();
  platform::os::MutexLock lock(lib.mutex);
  if (!lib.ok()) return false;
  const std::vector<FT_Face>& chain = lib.Chain(font.face);
  if (chain.empty()) return false;
  const int height = CellHeight(font);
  const int width = std::max(font.width, 0);
  // One ascent, from the first face, sets the baseline of every line, even for glyphs taken from
  // fallback faces.
  const int ascent = lib.Ascent(chain.front(), height, width);
  // The clip is the rectangle intersected with the canvas; when that is empty, nothing is drawn
  // and the call still succeeds.
  const int clip_l = std::max(rect.left, 0), clip_t = std::max(rect.top, 0);
  const int clip_r = std::min(rect.right, canvas.width());
  const int clip_b = std::min(rect.bottom, canvas.height());
  if (clip_l >= clip_r || clip_t >= clip_b) return true;

  // Lines are laid out from the unclipped rectangle top, one cell height apart, so a rectangle
  // starting above the canvas still places later lines correctly.
  int line_top = rect.top;
  for (const auto& line : SplitLines(text)) {
    if (line_top >= clip_b) break;
    const int w = LineWidth(lib, chain, line, height, width);
    int pen = rect.left;
    // An overlong line can put the pen left of the rectangle; clipping then drops what falls
    // outside. Centre example: rect 10..190 with w 40 gives pen 10 + (180 − 40) / 2 = 80.
    if (align == TextAlign::kRight) pen = rect.right - w;
    if (align == TextAlign::kCenter) pen = rect.left + (rect.Width() - w) / 2;
    const int baseline = line_top + ascent;
    FT_Face used = nullptr;
    for (char32_t c : line) {
      const Glyph* g = lib.GlyphFor(chain, c, height, width, &used);
      for (int gy = 0; gy < g->rows; ++gy) {
        const int y = baseline - g->top + gy;
        if (y < clip_t || y >= clip_b) continue;
        // Pixels are 4 bytes, written as blue, green and red at offsets 0 to 2; the fourth byte
        // keeps its value.
        uint8_t* row = canvas.Row(y);
        for (int gx = 0; gx < g->width; ++gx) {
          const int x = pen + g->left + gx;
          if (x < clip_l || x >= clip_r) continue;
          const unsigned a = g->alpha[static_cast<size_t>(gy) * g->width + gx];
          if (a == 0) continue;
          uint8_t* p = row + 4 * x;
          // Blends with rounding as (colour·a + old·(255 − a) + 127) / 255: a = 255 gives exactly
          // the colour, and a = 128 over 0 gives 32767 / 255 = 128.
          p[0] = static_cast<uint8_t>((blue * a + p[0] * (255 - a) + 127) / 255);
          p[1] = static_cast<uint8_t>((green * a + p[1] * (255 - a) + 127) / 255);
          p[2] = static_cast<uint8_t>((red * a + p[2] * (255 - a) + 127) / 255);
        }
      }
      pen += g->advance;
    }
    line_top += height;
  }
  return true;
}

int MeasureText(const FontSpec& font, std::string_view text) {
  FontLibrary& lib = FontLibrary::Get();
  platform::os::MutexLock lock(lib.mutex);
  if (!lib.ok()) return 0;
  const std::vector<FT_Face>& chain = lib.Chain(font.face);
  if (chain.empty()) return 0;
  // Uses the same cell height and clamped width as DrawText, so the two agree; an empty text is
  // one empty line and measures 0.
  int widest = 0;
  for (const auto& line : SplitLines(text))
    widest =
        std::max(widest, LineWidth(lib, chain, line, CellHeight(font), std::max(font.width, 0)));
  return widest;
}

// Locks too, since Resolve runs fontconfig matching on the shared configuration.
std::string ResolveFontFile(const std::string& face) {
  FontLibrary& lib = FontLibrary::Get();
  platform::os::MutexLock lock(lib.mutex);
  return lib.Resolve(face);
}

}  // namespace platform::media
