#include "cdindex/index_vdt.h"

#include <charconv>

TIndexOutline ReadIndexOutline(std::string_view bytes) {
  TIndexOutline out;
  size_t pos = 0;
  int line_no = 0;
  int previous_level = -1;  // tree level of the entry added last; -1 before the first
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < bytes.size()) {
      // CR LF is one line end; a lone CR or LF is one too.
      if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ++pos;
      ++pos;
    }
    ++line_no;

    size_t depth = line.find_first_not_of(" \t");
    if (depth == std::string_view::npos) continue;  // empty or only indentation
    std::string_view id = line.substr(depth);

    int level;
    if (previous_level < 0) {
      level = 0;
    } else if (depth <= static_cast<size_t>(previous_level) + 1) {
      // The same level: a sibling; one deeper: a child; shallower: a sibling of the ancestor
      // at that level, which exists because levels in the tree rise one at a time.
      level = static_cast<int>(depth);
    } else {
      out.ErrorLine = line_no;
      break;
    }
    out.Entries.push_back({level, std::string(id)});
    previous_level = level;
  }
  return out;
}

int32_t EntryNumber(std::string_view id) {
  const char* first = id.data();
  const char* last = id.data() + id.size();
  // from_chars takes "-" but not "+"; either sign may stand before the digits.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc() || ptr != last) return 0;
  return value;
}
