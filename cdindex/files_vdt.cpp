/*
 * Answers Files.vdt lookups from the IniFile the object holds. Each lookup reads the key for the
 * requested language and reads the English key instead when the first read comes back empty. Every
 * read goes through Read, which cuts values to kMaxValue characters. Captions use the entry's ID
 * as the section name, while descriptions and files use std::to_string of the number, so ID "007"
 * and number 7 reach different sections. A description is rewritten twice: "$n" first, then "$b".
 */
#include "cdindex/files_vdt.h"

#include "platform/os/ascii.h"

namespace {

// What one profile read returns at most; longer values are cut.
constexpr size_t kMaxValue = 2047;

std::string Read(const platform::os::IniFile& ini, const std::string& section,
                 const std::string& key) {
  std::string value = ini.ReadString(section, key, "");
  // A 3000-character value comes back as its first 2047 characters.
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  return value;
}

}  // namespace

TFilesVdt TFilesVdt::FromText(std::string_view text) {
  TFilesVdt files;
  files.ini_.SetText(text);
  return files;
}

std::vector<std::string> TFilesVdt::Languages() const { return ini_.ReadSection("Lans"); }

int TFilesVdt::LanguageLine(const std::string& Code, int Default) const {
  return ini_.ReadInteger("Lans", Code, Default);
}

std::string TFilesVdt::Caption(const std::string& Id, const std::string& Lang) const {
  std::string text = Read(ini_, Id, "text_" + Lang);
  if (text.empty()) text = Read(ini_, Id, "text_en");
  return text;
}

std::string TFilesVdt::Description(int32_t Number, const std::string& Lang) const {
  const std::string section = std::to_string(Number);
  std::string desc = Read(ini_, section, "desc_" + Lang);
  if (desc.empty()) desc = Read(ini_, section, "desc_en");
  return ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(desc, "$n", "\r\n"), "$b", " ");
}

void TFilesVdt::EntryFile(int32_t Number, const std::string& Lang, std::string& File,
                          std::string& Params) const {
  const std::string section = std::to_string(Number);
  File = Read(ini_, section, "file_" + Lang);
  Params = Read(ini_, section, "file_" + Lang + "_param");
  // Only an empty file value starts the fallback, and then the parameter is replaced too. A
  // language with a file but no parameter keeps its empty parameter rather than file_en_param.
  if (File.empty()) {
    File = Read(ini_, section, "file_en");
    Params = Read(ini_, section, "file_en_param");
  }
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from,
                                 std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // Output is built from the input alone, so text put in is never matched again. In "$$n" the
  // first '$' is copied and the "$n" at position 1 becomes CR LF.
  while (pos < text.size()) {
    if (text.size() - pos >= from.size() &&
        platform::os::EqualsIgnoreCase(text.substr(pos, from.size()), from)) {
      out.append(to);
      pos += from.size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}
