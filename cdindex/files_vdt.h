// files_vdt.h
//
// The CD menu's "Files.vdt": an INI file with the languages the CD offers (section "Lans": one
// key per language code, in the order of the language list, whose value is that language's
// line in the list) and one section per entry with its caption, description, file and
// parameters per language ("text_cn", "desc_cn", "file_cn", "file_cn_param"), English standing
// in for an empty value. The caption is found under the entry's ID as index.vdt writes it; the
// rest under the decimal form of the entry's number (for an ID "007": section "7").
//
// Read once when made; a missing file reads as empty. Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/ini_file.h"

class TFilesVdt {
 public:
  TFilesVdt() = default;
  explicit TFilesVdt(const std::string& path) : ini_(path) {}
  // Reads the file's bytes (tests).
  static TFilesVdt FromText(std::string_view text);

  // The key names of section "Lans" in file order.
  std::vector<std::string> Languages() const;
  // The value under the key `Code` of section "Lans"; `Default` when missing or no number.
  int LanguageLine(const std::string& Code, int Default) const;

  // "text_" + Lang of section `Id`, else "text_en".
  std::string Caption(const std::string& Id, const std::string& Lang) const;
  // "desc_" + Lang of the entry's section, else "desc_en", with every "$n" (any case) made a
  // CR LF and then every "$b" (any case) a blank.
  std::string Description(int32_t Number, const std::string& Lang) const;
  // "file_" + Lang and "file_" + Lang + "_param"; both from "file_en" and "file_en_param" when
  // the file value is empty.
  void EntryFile(int32_t Number, const std::string& Lang, std::string& File,
                 std::string& Params) const;

 private:
  platform::os::IniFile ini_;
};

// Replaces every `from` in `text` by `to`, matching ASCII letters without regard to case, left
// to right without rescanning what was put in.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);
