// option_file.h
//
// A settings INI that exists twice: a copy beside the program (defaults a distributor may ship;
// never written) and a per-user copy of the same name in the program's folder under the user's
// settings folder ($XDG_CONFIG_HOME/quorvin/), which overrides the first and receives every
// write. When no per-user folder can be had, the program's folder serves for both.
//
// Make one for each read or write and drop it at once: the files are read when it is made and
// each write goes to disk immediately. Not thread-safe; the wizard uses it on the main thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/ini_file.h"

// Raised when an INI write cannot be stored; the text names the file.
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOptionFile {
 public:
  // `FileName` is a bare file name such as "option.ini".
  explicit TOptionFile(const std::string& FileName);
  ~TOptionFile();
  TOptionFile(const TOptionFile&) = delete;
  TOptionFile& operator=(const TOptionFile&) = delete;

  // The per-user value, else the program-folder value, else `Default`. A per-user value that
  // is present but empty hides the program-folder one.
  std::string ReadString(std::string_view Section, std::string_view Ident,
                         std::string_view Default) const;
  // The same overlay for booleans: "0" is false, any other integer (decimal, "$" or "0x" hex)
  // true; an empty or non-numeric value falls through to the next layer.
  bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;
  // Write to the per-user copy only; raise EIniFileException("Unable to write to <file>") when
  // the file cannot be written.
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
  void WriteBool(std::string_view Section, std::string_view Ident, bool Value);

  // Where the two copies are (the program-folder one may not exist).
  std::string AppFileName() const { return app_file_; }
  std::string UserFileName() const { return FUserIni->path(); }

 private:
  void Update();

  std::string app_file_;
  std::unique_ptr<platform::os::IniFile> FAppIni;   // none when the program's copy was missing
  std::unique_ptr<platform::os::IniFile> FUserIni;  // always present; the file may not exist
};
