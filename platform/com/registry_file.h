// registry_file.h
//
// The stand-in for the system registry that the component layer uses: one file, at
// $ZELVIO_REGISTRY or else $XDG_CONFIG_HOME/zelvio/registry.ini. Each registry key is an INI
// section named by its full path ("CLSID\{...}\InprocServer32"); a key's default value is the
// entry "@", named values are entries by their names. Key paths and value names match without
// regard to ASCII case, as in the registry.
//
// A RegistryFile is a snapshot: read once, changed in memory, written back whole by Save
// (temporary file and rename), so a failed write leaves the old file as it was. The text is
// sorted by key path, so the same content always gives the same bytes. A missing or damaged
// file reads as empty or as keys without the values looked for: "not registered".
//
// Not thread-safe: one owner per snapshot.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::com {

// Where the registry file is.
std::string RegistryPath();

class RegistryFile {
 public:
  explicit RegistryFile(std::string path = RegistryPath());

  const std::string& path() const { return path_; }
  bool KeyExists(std::string_view key) const;
  // `name` "" is the key's default value.
  std::optional<std::string> GetValue(std::string_view key, std::string_view name = "") const;
  // Creates the key when missing. False (nothing changed) for a key, name or value that the
  // file could not hold (line breaks, NUL, "]" in a key, "=" in a name).
  bool SetValue(std::string_view key, std::string_view name, std::string_view value);
  bool CreateKey(std::string_view key);
  // Removes the key and every key below it; false when there was none.
  bool DeleteTree(std::string_view key);
  // The names of the keys directly below `key`, sorted.
  std::vector<std::string> SubKeys(std::string_view key) const;
  // The file's text as Save writes it.
  std::string Text() const;
  // Writes the whole file (creating its folder); false when it could not be written, and when
  // a file that was there could not be read whole or is not 8-bit text (the rule of
  // os::IniFile): the other entries in it are never lost.
  bool Save() const;

 private:
  struct Key {
    std::string path;  // as first spelled
    std::vector<std::pair<std::string, std::string>> values;
  };
  static std::string Fold(std::string_view text);

  std::string path_;
  bool unreadable_ = false;          // the file at the path must not be written over
  std::map<std::string, Key> keys_;  // by folded path
};

}  // namespace platform::com
