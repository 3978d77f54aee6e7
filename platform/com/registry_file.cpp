/*
 * Holds the file as a map from case-folded key path to Key, each keeping its first spelling and
 * its values in insertion order. Loading goes through os::IniFile and merges sections and names
 * that differ only in case. Lookups fold both the key and the name. Writes refuse text the INI
 * form could not read back as written. Text renders keys in map order with CRLF lines, and Save
 * writes that text unless the load found the file unfit to update.
 */
#include "platform/com/registry_file.h"

#include <stdlib.h>

#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

namespace platform::com {

namespace {

constexpr char kDefaultName[] = "@";

// Empty text passes. Only the ends are checked for blanks, so inner spaces are kept.
bool Holdable(std::string_view text, std::string_view also_refused) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0' || also_refused.find(c) != std::string_view::npos)
      return false;
  // Blanks at either end would be trimmed on reading, and quotes around a value removed.
  if (!text.empty() &&
      (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t'))
    return false;
  return true;
}

// A value as the file holds it. Reading trims blanks (space, tab, CR, VT, FF) at either end and
// removes one pair of quotes around a value, so a value read from quotes (blanks at an end, or
// quotes of its own around it) is written in double quotes again, or a rewrite would change it.
std::string FileValue(const std::string& value) {
  if (value.empty()) return value;
  const char first = value.front();
  const char last = value.back();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  const bool blank_end = blank(first) || blank(last);
  const bool quoted = value.size() >= 2 && (first == '"' || first == '\'') && last == first;
  // For example, the value ' x' is written as " x", and the value 'a' with its own single quotes
  // is written as "'a'".
  return blank_end || quoted ? "\"" + value + "\"" : value;
}

// So "" and "@" name the same value.
std::string ValueName(std::string_view name) {
  return name.empty() ? std::string(kDefaultName) : std::string(name);
}

}  // namespace

std::string RegistryPath() {
  const char* env = getenv("ZELVIO_REGISTRY");
  if (env && env[0]) return env;
  return os::JoinPath(os::JoinPath(os::UserConfigFolder(), "zelvio"), "registry.ini");
}

// ASCII only: bytes from 0x80 up stay as they are, so non-ASCII letters match only in the same
// case.
std::string RegistryFile::Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) {
  os::IniFile ini;
  ini.Load(path_);
  unreadable_ = !ini.CanUpdateFile();
  for (const std::string& section : ini.ReadSections()) {
    if (section.empty()) continue;
    Key& key = keys_[Fold(section)];
    // Sections that differ only in case share one Key; the first spelling is kept and later values
    // merge in.
    if (key.path.empty()) key.path = section;
    for (auto& [name, value] : ini.ReadSectionValues(section)) {
      bool replaced = false;
      // A name seen again in any case overwrites the earlier value in place, keeping its first
      // spelling and position.
      for (auto& existing : key.values) {
        if (Fold(existing.first) == Fold(name)) {
          existing.second = value;
          replaced = true;
        }
      }
      if (!replaced) key.values.emplace_back(name, value);
    }
  }
}

bool RegistryFile::KeyExists(std::string_view key) const { return keys_.count(Fold(key)) != 0; }

std::optional<std::string> RegistryFile::GetValue(std::string_view key,
                                                  std::string_view name) const {
  auto it = keys_.find(Fold(key));
  if (it == keys_.end()) return std::nullopt;
  const std::string folded = Fold(ValueName(name));
  for (const auto& [n, v] : it->second.values)
    if (Fold(n) == folded) return v;
  return std::nullopt;
}

bool RegistryFile::CreateKey(std::string_view key) {
  if (key.empty() || !Holdable(key, "]") || key.front() == '\\' || key.back() == '\\' ||
      key.find("\\\\") != std::string_view::npos)
    return false;
  // As in the registry, a key's parents come into being with it.
  for (size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
    std::string_view part = key.substr(0, end);
    Key& k = keys_[Fold(part)];
    if (k.path.empty()) k.path = std::string(part);
    if (end == std::string_view::npos) break;
  }
  return true;
}

bool RegistryFile::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  // Besides Holdable's rules, a value of two or more characters that starts and ends with the same
  // quote mark is refused.
  if (!Holdable(name, "=") || !Holdable(value, "") ||
      (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
       value.back() == value.front()))
    return false;
  // CreateKey also checks the key, so a bad key returns false before anything changes.
  if (!CreateKey(key)) return false;
  Key& k = keys_[Fold(key)];
  const std::string n = ValueName(name);
  for (auto& [existing, v] : k.values) {
    if (Fold(existing) == Fold(n)) {
      v = std::string(value);
      return true;
    }
  }
  k.values.emplace_back(n, std::string(value));
  return true;
}

bool RegistryFile::DeleteTree(std::string_view key) {
  const std::string folded = Fold(key);
  // The map is sorted, so every key below sits in one run starting at lower_bound of the path plus
  // a backslash. For "clsid\{x}" that run takes "clsid\{x}\inprocserver32" but not "clsid\{x}2".
  bool any = keys_.erase(folded) != 0;
  const std::string prefix = folded + "\\";
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);) {
    it = keys_.erase(it);
    any = true;
  }
  return any;
}

std::vector<std::string> RegistryFile::SubKeys(std::string_view key) const {
  const std::string prefix = Fold(key) + "\\";
  std::vector<std::string> out;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);
       ++it) {
    // Folding keeps the length, so the prefix length cuts the stored spelling. Deeper keys, which
    // still have a backslash left, are skipped.
    std::string rest = it->second.path.substr(prefix.size());
    if (rest.find('\\') != std::string::npos) continue;
    out.push_back(rest);
  }
  return out;
}

std::string RegistryFile::Text() const {
  std::string out;
  for (const auto& [folded, key] : keys_) {
    if (!out.empty()) out += "\r\n";
    out += "[" + key.path + "]\r\n";
    for (const auto& [name, value] : key.values) out += name + "=" + FileValue(value) + "\r\n";
  }
  return out;
}

bool RegistryFile::Save() const {
  if (unreadable_) return false;
  // A slash at position 0 means the root, which is not created; no slash means a file in the
  // working folder.
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0 && !os::ForceDirectories(path_.substr(0, slash)))
    return false;
  return os::WriteFileAtomically(path_, Text());
}

}  // namespace platform::com
