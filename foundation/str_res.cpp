/*
 * Keeps the language state and looks up texts in the current language's INI file. SetLanguage and
 * SetCurLang change CurLang under CacheLock, empty the text cache and bump a generation counter.
 * GetString takes the file name and the generation under the lock, reads the file outside it, and
 * stores a non-empty text only when the generation is unchanged, so a text of the old language is
 * never cached after a switch. ReadIniText cuts and unescapes every value that either lookup
 * reads.
 */
#include "foundation/str_res.h"

#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "platform/os/code_page.h"
#include "platform/os/mutex.h"
#include "platform/os/paths.h"

namespace StrRes {

std::string LangDir;
std::string CurLang = "en";
std::unique_ptr<platform::os::IniFile> LangIni;
std::recursive_mutex FormLock;
platform::os::Mutex CacheLock;

namespace {

// Keys in lower case: look-ups ignore case.
std::unordered_map<std::string, std::string> g_cache GUARDED_BY(CacheLock);
// Bumped by every language change; a lookup stores its text only when it did not change.
uint64_t g_generation GUARDED_BY(CacheLock) = 0;

constexpr size_t kMaxValue = 2047;  // what one profile read returns at most

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string FileNameFor(const std::string& dir, const std::string& code) {
  const std::string name = platform::os::ProgramName() + ".l" + code;
  if (!dir.empty()) {
    if (auto found = platform::os::FindCaseInsensitive(dir, name, platform::os::PathKind::kFile)) {
      return *found;
    }
  }
  // With neither an exact nor an other-case match, the name is built anyway, so the path returned
  // may not exist.
  return dir + name;
}

}  // namespace

std::string ModuleFileName() { return platform::os::ProgramFile(); }

std::string LanguageFileName() { return FileNameFor(LangDir, CurLang); }

void SyncTextCodePage() {
  platform::os::SetTextCodePage(platform::os::CodePageForLanguage(CurLang));
}

void SetLanguage(const std::string& Code) {
  LangIni.reset();
  // The file check runs before the lock is taken; a missing file falls back to "en" without
  // checking that the "en" file exists.
  bool exists = platform::os::FileExists(FileNameFor(LangDir, Code));
  {
    platform::os::MutexLock lock(CacheLock);
    g_cache.clear();
    ++g_generation;
    CurLang = exists ? Code : "en";
  }
  SyncTextCodePage();
}

void SetCurLangForTesting(const std::string& Code) { SetCurLang(Code); }

void SetCurLang(const std::string& Code) {
  {
    platform::os::MutexLock lock(CacheLock);
    g_cache.clear();
    ++g_generation;
    CurLang = Code;
  }
  LangIni.reset();
  SyncTextCodePage();
}

std::string Unescape(std::string_view value) {
  std::string s(value);
  // Order matters. "$$c" becomes "$=" because "$c" is replaced before "$$", and "$$b" gives "$ "
  // for the same reason.
  s = ReplaceAll(s, "$b", " ");
  s = ReplaceAll(s, "$c", "=");
  s = ReplaceAll(s, "$n", "\r\n");
  s = ReplaceAll(s, "$$", "$");
  s = ReplaceAll(s, "$t", "\t");
  return s;
}

void ReadIniText(const platform::os::IniFile& Ini, const std::string& Section,
                 const std::string& Key, std::string& Value, const std::string& Default) {
  std::string raw = Ini.ReadString(Section, Key, Default);
  // The value is cut before it is unescaped, so the limit counts escapes as written: "$n" uses two
  // of the 2047 characters and then becomes CR LF.
  if (raw.size() > kMaxValue) raw.resize(kMaxValue);
  Value = Unescape(raw);
}

std::string GetString(const std::string& Id) {
  const std::string name = Lower(Id);
  std::string file;
  uint64_t generation;
  {
    platform::os::MutexLock lock(CacheLock);
    auto it = g_cache.find(name);
    // A cached empty entry is never returned, so an empty text is always read from the file again.
    if (it != g_cache.end() && !it->second.empty()) return it->second;
    file = LanguageFileName();
    generation = g_generation;
  }
  std::string result;
  if (!Id.empty()) {
    // The file is read without the lock, so a slow read does not hold up other lookups. The INI is
    // asked for Id as given, while the cache key is the lower-cased name.
    platform::os::IniFile ini(file);
    ReadIniText(ini, "StrRes", Id, result, "");
  }
  {
    platform::os::MutexLock lock(CacheLock);
    // If the language changed while the file was being read, the text is still returned but is not
    // cached.
    if (generation == g_generation) {
      if (result.empty()) {
        g_cache.erase(name);  // empty texts are read again next time
      } else {
        g_cache[name] = result;
      }
    }
  }
  return result;
}

std::string ReadLangString(const std::string& Section, const std::string& Key) {
  if (Section.empty() || Key.empty()) return "";
  platform::os::IniFile ini(LanguageFileName());
  std::string value;
  ReadIniText(ini, Section, Key, value, "");
  return value;
}

}  // namespace StrRes

std::string LangText(const std::string& id, const char* english) {
  std::string text = StrRes::GetString(id);
  // An empty translation counts as missing, so the English text is used.
  return text.empty() ? std::string(english) : text;
}
