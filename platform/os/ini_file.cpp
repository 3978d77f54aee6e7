// ini_file.cpp
#include "platform/os/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/os/paths.h"

namespace platform::os {
namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxFile = 64 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A line break inside a written name or value would start a new line of the file, turning
// one value into several keys; it is written as a blank instead. Names also lose the
// characters that would end them early.
std::string Sanitize(std::string_view s, std::string_view also_bad = {}) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || also_bad.find(c) != std::string_view::npos) c = ' ';
  }
  return out;
}

// Text in a Windows code page: no byte-order mark of a wider encoding (UTF-16 either way; the
// UTF-32 marks begin with one of them or with NUL) and no NUL byte, which 8-bit text never has.
bool IsEightBitText(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
  return bytes.find('\0') == std::string_view::npos;
}

}  // namespace

IniFile::IniFile(std::string path) { Load(std::move(path)); }

bool IniFile::Load(std::string path) {
  path_ = std::move(path);
  std::optional<std::string> bytes = ReadFileBytes(path_, kMaxFile);
  SetText(bytes ? std::string_view(*bytes) : std::string_view());
  if (bytes) {
    // A file whose own mode keeps this user from writing it stays as it is, though its folder
    // would let the write replace it.
    can_update_ = IsEightBitText(*bytes) && MayReplaceFile(path_);
  } else {
    // Only a file that is not there may be created; anything else at the path (a file we may
    // not read, a folder, a file too large) is somebody's and stays as it is.
    struct stat st;
    can_update_ = stat(path_.c_str(), &st) != 0 && errno == ENOENT;
  }
  return bytes.has_value();
}

void IniFile::SetText(std::string_view text) {
  lines_.clear();
  std::string section;
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (raw.size() > kMaxLine) continue;  // junk, not a setting; dropped
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.raw = std::string(raw);
    std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      std::string_view name = t.substr(1);
      size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      section = std::string(Trim(name));
      in_section = true;
      line.is_header = true;
    } else if (in_section && !t.empty() && t.front() != ';' && t.front() != '#') {
      size_t eq = t.find('=');
      if (eq != std::string_view::npos) {
        line.key = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Unquote(Trim(t.substr(eq + 1))));
      }
    }
    line.section = in_section ? section : std::string();
    if (!in_section) line.key.clear();
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::GetText() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += "\r\n";
  }
  return out;
}

// Lines before the first header belong to no section: their section text is "" but they are
// neither headers nor keys, so a lookup of section "" finds only a real "[]" header's keys.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  std::string_view k = Trim(key);
  for (const Line& line : lines_) {
    if (!line.key.empty() && SameName(line.key, k) && SameName(line.section, Trim(section))) {
      return line.value;
    }
  }
  return std::string(default_value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  if (!ValueExists(section, key)) return default_value;
  std::string text(Trim(ReadString(section, key, "")));
  if (text.empty()) return default_value;
  const char* s = text.c_str();
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  // strtoll would accept blanks and a second sign here; only digits may follow.
  bool any = false;
  long long value = 0;
  for (; *s; ++s) {
    int digit;
    char c = Lower(*s);
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return default_value;
    }
    value = value * base + digit;
    if (value > static_cast<long long>(UINT_MAX) + 1) return default_value;
    any = true;
  }
  if (!any) return default_value;
  if (negative) value = -value;
  // Hex texts name a bit pattern: "0xFFFFFFFF" is -1, as a 32-bit integer would read it.
  if (base == 16 && !negative && value <= static_cast<long long>(UINT_MAX)) {
    return static_cast<int>(static_cast<unsigned>(value));
  }
  if (value < INT_MIN || value > INT_MAX) return default_value;
  return static_cast<int>(value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sec(Trim(Sanitize(section, "]")));
  const std::string k(Trim(Sanitize(key, "=")));
  const std::string v = Sanitize(value);
  if (k.empty()) return;
  // The first line with the key changes in place; its spelling and indentation are kept.
  for (Line& line : lines_) {
    if (!line.key.empty() && SameName(line.key, k) && SameName(line.section, sec)) {
      size_t eq = line.raw.find('=');
      line.raw = line.raw.substr(0, eq + 1) + v;
      line.value = std::string(Unquote(Trim(v)));
      return;
    }
  }
  Line added;
  added.raw = k + "=" + v;
  added.section = sec;
  added.key = k;
  added.value = std::string(Unquote(Trim(v)));
  // A new key goes after the last non-blank line of the section's first block.
  size_t header = lines_.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].is_header && SameName(lines_[i].section, sec)) {
      header = i;
      break;
    }
  }
  if (header == lines_.size()) {
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{});
    Line head;
    head.raw = "[" + sec + "]";
    head.section = sec;
    head.is_header = true;
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(added));
    return;
  }
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < lines_.size() && !lines_[i].is_header; ++i) {
    if (!Trim(lines_[i].raw).empty()) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(added));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const {
  for (const Line& line : lines_) {
    if (line.is_header && SameName(line.section, Trim(section))) return true;
  }
  return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  std::string_view k = Trim(key);
  for (const Line& line : lines_) {
    if (!line.key.empty() && SameName(line.key, k) && SameName(line.section, Trim(section))) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : ReadSectionValues(section)) keys.push_back(key);
  return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (!line.is_header) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameName(n, line.section);
    if (!seen) names.push_back(line.section);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  // A key repeated in the section answers with its first value, as ReadString does.
  std::vector<std::pair<std::string, std::string>> values;
  for (const Line& line : lines_) {
    if (line.key.empty() || !SameName(line.section, Trim(section))) continue;
    bool seen = false;
    for (const auto& kv : values) seen = seen || SameName(kv.first, line.key);
    if (!seen) values.emplace_back(line.key, line.value);
  }
  return values;
}

void IniFile::EraseSection(std::string_view section) {
  std::vector<Line> kept;
  bool erasing = false;
  for (Line& line : lines_) {
    if (line.is_header) erasing = SameName(line.section, Trim(section));
    if (!erasing) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::string_view k = Trim(key);
  std::vector<Line> kept;
  for (Line& line : lines_) {
    if (!line.key.empty() && SameName(line.key, k) && SameName(line.section, Trim(section))) {
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

bool IniFile::UpdateFile() const {
  if (path_.empty() || !can_update_) return false;
  return WriteFileAtomically(path_, GetText());
}

}  // namespace platform::os
