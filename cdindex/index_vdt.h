// index_vdt.h
//
// The CD menu's outline file "index.vdt": one entry per line (lines end in CR LF, LF or CR),
// the number of leading TAB or blank characters giving the entry's depth, one level each, and
// the rest of the line the entry's ID. The reader is a pure function from the file's bytes to
// the entries in tree order (each entry before its children, top to bottom) with their levels
// in the tree, so the window only has to add them.
//
// Placement: the first entry is top-level whatever its indentation; a later line compares its
// depth with the tree level of the entry before it: the same level makes a sibling, one deeper
// a child, shallower a sibling of that entry's ancestor at its level. A line more than one level
// deeper ends the reading; the entries before it stay. Lines that are empty or hold only blanks
// and TABs are skipped.
//
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TIndexEntry {
  int Level = 0;   // 0 for a top-level entry; an entry's children have its level + 1
  std::string Id;  // the rest of the line, as written
  bool operator==(const TIndexEntry&) const = default;
};

struct TIndexOutline {
  std::vector<TIndexEntry> Entries;  // tree order
  int ErrorLine = 0;  // 1-based line number of the line whose level stopped the reading; 0: none
};

// Reads the outline from the bytes of an index.vdt file.
TIndexOutline ReadIndexOutline(std::string_view bytes);

// An entry's number: its ID read as a decimal integer (an optional sign and digits, nothing
// else), or 0 when it is not one or does not fit in 32 bits.
int32_t EntryNumber(std::string_view id);
