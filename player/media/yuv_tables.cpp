/*
 * Fills the five 16.16 factor tables and the clip array once, on the first call to Get(), through
 * a function-local static that C++ initializes thread-safely.
 */
#include "player/media/yuv_tables.h"

namespace {

YuvTables Build() {
  YuvTables t{};
  for (int i = 0; i < 256; ++i) {
    t.tY[i] = 76309 * (i - 16);
    t.tR[i] = 104597 * (i - 128);
    t.tG1[i] = 53279 * (i - 128);
    t.tG2[i] = 25675 * (i - 128);
    t.tB[i] = 132201 * (i - 128);
  }
  for (int i = 0; i < 1024; ++i) {
    // i runs 0..1023, so v runs -384..639 and sums past either end still land inside the array.
    const int v = i - YuvTables::kClipOffset;
    t.clip[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  return t;
}

}  // namespace

const YuvTables& YuvTables::Get() {
  static const YuvTables tables = Build();
  return tables;
}
