// ini_file.h
//
// INI files with the Windows profile-file semantics the desktop programs rely on: section and
// key names match without regard to ASCII case; blanks around names and values are trimmed; a
// value wrapped in matching single or double quotes loses them on reading; values are 8-bit
// bytes kept as they are (the language's code page, never converted here); lines end in CR LF
// or LF; comments (";" or "#" at the start of a line) and unknown lines are kept in place.
// Writes change only the line they touch (a new key goes to the end of its section, a new
// section to the end of the file) and are written out with CR LF by UpdateFile().
//
// The file is read once, at Load/construction. A missing or unreadable file reads as empty,
// so every read answers its default. Lines over 64 KiB and NUL bytes are tolerated (a line that
// is too long is skipped), never a crash.
//
// A file that was there but could not be read whole (no read access, not a regular file, over
// 64 MiB) or is not 8-bit text (a UTF-16 or UTF-32 byte-order mark, NUL bytes) is never written
// over: what is held is only the few keys written since, and the user's file would be lost.
// Nor is a file whose own mode keeps this user from writing it (made read-only, or another
// user's), though its folder would let the rename replace it. UpdateFile refuses them. A
// symbolic link is written through to its target.
//
// Not thread-safe: one owner, or a lock around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

class IniFile {
 public:
  IniFile() = default;
  // Loads `path` (see Load).
  explicit IniFile(std::string path);

  // Reads the file at `path` and remembers the path for UpdateFile. False when it could not
  // be read (the content is then empty).
  bool Load(std::string path);
  // Replaces the content with `text` (the bytes of a file); the path stays as it was.
  void SetText(std::string_view text);
  // The content as it would be written (CR LF line ends).
  std::string GetText() const;
  const std::string& path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // Decimal or "0x" hex; anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int default_value) const;
  // "0" is false, any other integer true; non-numbers give the default.
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Key names of a section in file order (as spelled in the file).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // "key=value" pairs of a section in file order, values trimmed and unquoted.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // False when the file found by Load must not be written over (see above); true for a file
  // read whole and for one that did not exist.
  bool CanUpdateFile() const { return can_update_; }
  // Writes the content to the remembered path (through a temporary file and a rename, beside
  // the link's target when the path is a symbolic link). False when it could not be written or
  // CanUpdateFile() is false (nothing is written then); the caller decides whether that is an
  // error.
  bool UpdateFile() const;

 private:
  struct Line {
    std::string raw;      // the line as read or written, without its end
    std::string section;  // the section it belongs to ("" before the first)
    std::string key;      // non-empty for "key=value" lines
    std::string value;    // trimmed, unquoted
    bool is_header = false;
  };
  std::string path_;
  bool can_update_ = true;
  std::vector<Line> lines_;
};

}  // namespace platform::os
