/*
 * Reads one distributor option by its plain name. The name is lowered and scrambled from kOemKey
 * into hex to form the key. That key is looked up in the equally encoded section, and the hex
 * value is cut to kMaxValue characters, turned back into bytes and unscrambled. The file is picked
 * per folder and current language, with CurLang read under CacheLock. The *In forms open the file
 * and call the *From forms, and the plain forms pass the program's folder. The *In and *From forms
 * each catch any exception and return empty text or 0 instead.
 */
#include "foundation/oem_options.h"

#include <mutex>

#include "foundation/base64.h"
#include "foundation/convert.h"
#include "foundation/encrypt_it.h"
#include "foundation/str_res.h"
#include "platform/os/ini_file.h"
#include "platform/os/mutex.h"
#include "platform/os/paths.h"

namespace oemopt {

namespace {

// Values longer than this are cut, as every INI value of the programs is.
constexpr size_t kMaxValue = 2047;

// Lowers only A to Z by 32, so "Logo" and "LOGO" give the same key. Bytes outside ASCII stay as
// they are.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The scrambled value stored for `name`, empty when there is none (or `name` is empty).
std::string RawValue(const platform::os::IniFile& ini, std::string_view name) {
  // A writer must store this same encoding of the lowered name for a lookup to find it.
  const std::string key = OemEncodeText(LowerAscii(name));
  if (key.empty()) return {};
  std::string value = ini.ReadString(OemSectionName(), key, "");
  // The cut is made on the hex text, before decoding, so a longer value decodes from its first
  // 2047 hex characters only.
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  return value;
}

std::string Unscramble(const std::string& value) {
  // Reverses OemEncodeText: hex back to bytes, then decryption from kOemKey.
  return EncryptIt::Decrypt(Base64::HexToStr(value), kOemKey);
}

platform::os::IniFile OpenIn(const std::string& dir) {
  return platform::os::IniFile(platform::os::JoinPath(dir, OemFileName(dir)));
}

}  // namespace

std::string OemEncodeText(std::string_view Text) {
  return Base64::StrToHex(EncryptIt::Encrypt(Text, kOemKey));
}

std::string OemSectionName() { return OemEncodeText("Setting"); }

std::string OemFileNameFor(const std::string& Dir, std::string_view Lang) {
  const std::string own = "oemopt_" + std::string(Lang) + ".dat";
  // The language's own file is preferred over the shared one.
  if (auto found = platform::os::FindCaseInsensitive(Dir, own);
      found && platform::os::FileExists(*found)) {
    // Returns the name as spelled on disk. If the path has no '/', rfind gives npos, and npos + 1
    // wraps to 0, keeping the whole string.
    return found->substr(found->rfind('/') + 1);
  }
  if (auto found = platform::os::FindCaseInsensitive(Dir, "oemopt.dat");
      found && platform::os::FileExists(*found)) {
    return found->substr(found->rfind('/') + 1);
  }
  // The shared name is returned even when that file is absent.
  return "oemopt.dat";
}

std::string OemFileName(const std::string& Dir) {
  std::string lang;
  {
    // Worker threads may look texts up while the main thread switches the language.
    platform::os::MutexLock lock(StrRes::CacheLock);
    // Only copying CurLang is done under the lock; the folder search runs after it is released.
    lang = StrRes::CurLang;
  }
  return OemFileNameFor(Dir, lang);
}

std::string ReadOemStringFrom(const platform::os::IniFile& Ini, std::string_view Name,
                              std::string_view Default) {
  // An empty name gives empty text, not Default.
  if (Name.empty()) return {};
  try {
    const std::string value = RawValue(Ini, Name);
    // A missing or empty stored value gives Default, while a value that unscrambles to empty text
    // is returned as empty.
    if (value.empty()) return std::string(Default);
    return Unscramble(value);
  } catch (...) {
    return {};
  }
}

int ReadOemIntFrom(const platform::os::IniFile& Ini, std::string_view Name, int Default) {
  if (Name.empty()) return 0;
  try {
    const std::string value = RawValue(Ini, Name);
    if (value.empty()) return Default;
    // A value that is no number gives 0, not Default: "abc" with Default 5 reads as 0.
    return Convert::StrToIntDef(Unscramble(value), 0);
  } catch (...) {
    return 0;
  }
}

std::string ReadOemStringIn(const std::string& Dir, std::string_view Name,
                            std::string_view Default) {
  // The name is checked before opening, so an empty name costs no file access.
  if (Name.empty()) return {};
  try {
    return ReadOemStringFrom(OpenIn(Dir), Name, Default);
  } catch (...) {
    return {};
  }
}

int ReadOemIntIn(const std::string& Dir, std::string_view Name, int Default) {
  if (Name.empty()) return 0;
  try {
    return ReadOemIntFrom(OpenIn(Dir), Name, Default);
  } catch (...) {
    return 0;
  }
}

std::string ReadOemString(std::string_view Name, std::string_view Default) {
  return ReadOemStringIn(platform::os::ProgramFolder(), Name, Default);
}

int ReadOemInt(std::string_view Name, int Default) {
  return ReadOemIntIn(platform::os::ProgramFolder(), Name, Default);
}

}  // namespace oemopt
