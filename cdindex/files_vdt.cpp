#include "cdindex/files_vdt.h"

#include "platform/os/ascii.h"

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
  std::string text = ini_.ReadString(Id, "text_" + Lang, "");
  if (text.empty()) text = ini_.ReadString(Id, "text_en", "");
  return text;
}

std::string TFilesVdt::Description(int32_t Number, const std::string& Lang) const {
  const std::string section = std::to_string(Number);
  std::string desc = ini_.ReadString(section, "desc_" + Lang, "");
  if (desc.empty()) desc = ini_.ReadString(section, "desc_en", "");
  return ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(desc, "$n", "\r\n"), "$b", " ");
}

void TFilesVdt::EntryFile(int32_t Number, const std::string& Lang, std::string& File,
                          std::string& Params) const {
  const std::string section = std::to_string(Number);
  File = ini_.ReadString(section, "file_" + Lang, "");
  Params = ini_.ReadString(section, "file_" + Lang + "_param", "");
  if (File.empty()) {
    File = ini_.ReadString(section, "file_en", "");
    Params = ini_.ReadString(section, "file_en_param", "");
  }
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from,
                                 std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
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
