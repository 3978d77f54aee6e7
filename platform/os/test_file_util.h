// test_file_util.h
//
// Files' bytes in tests: text as UTF-16, and a short print of a file to compare before and
// after. Tests only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace platform::os {

// `text` (ASCII) in UTF-16, little or big endian, with or without its byte order mark.
inline std::string Utf16(std::string_view text, bool big_endian, bool mark) {
  std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : text) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// A file's size and a hash of its bytes (a 64 MiB file is not printed when a check fails).
inline std::string Fingerprint(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path, 128 * 1024 * 1024);
  if (!bytes) return "unreadable";
  return std::to_string(bytes->size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(*bytes));
}

}  // namespace platform::os
