// The outline reader on arbitrary bytes: levels always start at 0 and rise at most one at a
// time, an error line lies within the file, and every entry's number is defined.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cdindex/index_vdt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TIndexOutline outline = ReadIndexOutline(bytes);
  int previous = -1;
  for (const TIndexEntry& e : outline.Entries) {
    if (e.Level < 0 || e.Level > previous + 1 || e.Id.empty()) std::abort();
    if (previous < 0 && e.Level != 0) std::abort();
    previous = e.Level;
    (void)EntryNumber(e.Id);
  }
  if (outline.ErrorLine < 0 || static_cast<size_t>(outline.ErrorLine) > size) std::abort();
  return 0;
}
