/*
 * Reads settings from an optional program-folder INI overlaid by a per-user INI of the same file
 * name, and writes only to the per-user one. The constructor opens both files once. Each read asks
 * the program-folder copy first and passes that answer as the default of the per-user read, so a
 * per-user value wins whenever it is present. Each write stores the per-user file at once through
 * Update, which raises EIniFileException when the file cannot be stored.
 */
#include "foundation/option_file.h"

#include "foundation/convert.h"
#include "foundation/tools.h"
#include "platform/os/paths.h"

namespace {

// A boolean as the settings have always been read: the value as an integer, where a value
// longer than two characters that starts with "0x" is hex; 0 is false, other numbers true.
bool ReadBoolFrom(const platform::os::IniFile& ini, std::string_view section,
                  std::string_view ident, bool default_value) {
  std::string text = ini.ReadString(section, ident, "");
  // A "0x" prefix is rewritten to the "$" hex form that StrToIntDef reads, so "0x1f" becomes
  // "$1f", which is 31; a bare "0x" is too short and is left as it is.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = "$" + text.substr(2);
  }
  // An empty or non-numeric text yields the default, so such a value falls through to the next
  // layer.
  return Convert::StrToIntDef(text, default_value ? 1 : 0) != 0;
}

}  // namespace

TOptionFile::TOptionFile(const std::string& FileName) {
  const std::string app_dir = TTools::GetAppDir();
  std::string user_dir = TTools::GetSpecialAppFolder(TTools::CSIDL_APPDATA, true);
  // With no per-user folder, the per-user file is the program-folder file, so both objects name
  // the same file.
  if (user_dir.empty()) user_dir = app_dir;
  app_file_ = platform::os::JoinPath(app_dir, FileName);
  // The program-folder file is opened only when it exists, so FAppIni stays null otherwise and the
  // reads skip that layer.
  if (platform::os::FileExists(app_file_)) {
    FAppIni = std::make_unique<platform::os::IniFile>(app_file_);
  }
  FUserIni = std::make_unique<platform::os::IniFile>(platform::os::JoinPath(user_dir, FileName));
}

TOptionFile::~TOptionFile() = default;

std::string TOptionFile::ReadString(std::string_view Section, std::string_view Ident,
                                    std::string_view Default) const {
  if (FAppIni) {
    const std::string app_value = FAppIni->ReadString(Section, Ident, Default);
    // The program-folder answer serves as the default here, so it shows only when the per-user key
    // is absent.
    return FUserIni->ReadString(Section, Ident, app_value);
  }
  return FUserIni->ReadString(Section, Ident, Default);
}

bool TOptionFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
  if (FAppIni) {
    const bool app_value = ReadBoolFrom(*FAppIni, Section, Ident, Default);
    return ReadBoolFrom(*FUserIni, Section, Ident, app_value);
  }
  return ReadBoolFrom(*FUserIni, Section, Ident, Default);
}

void TOptionFile::WriteString(std::string_view Section, std::string_view Ident,
                              std::string_view Value) {
  FUserIni->WriteString(Section, Ident, Value);
  Update();
}

void TOptionFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
  FUserIni->WriteString(Section, Ident, Value ? "1" : "0");
  Update();
}

void TOptionFile::Update() {
  // Every write stores the whole per-user file at once, so a failed store surfaces at the write
  // that caused it.
  if (!FUserIni->UpdateFile()) {
    throw EIniFileException("Unable to write to " + FUserIni->path());
  }
}
