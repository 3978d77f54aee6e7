// str_res.h
//
// Language files and message texts. Every text a user reads comes from the current language's
// file, an INI text in that language's Windows code page, named after the program
// (<LangDir>quorvin.lcn for "cn"). This unit names that file, switches the language, reads and
// unescapes single values, and looks message texts up by key through a cache shared with worker
// threads. It holds no form: message boxes built from text keys, a language's font and applying
// a file to a form are foundation/forms/lang_apply.h.
//
// Threads: GetString may be called from any thread. Everything else, and every write to the
// public state below, belongs to the main thread. SetLanguage changes the language under the
// cache lock, and a lookup that read the file of the previous language does not store its text
// in the cache once the language has changed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/ini_file.h"
#include "platform/os/mutex.h"

namespace StrRes {

// Folder of the language files with a trailing "/"; empty until the program sets it.
extern std::string LangDir;
// Code of the current language ("en" at start).
extern std::string CurLang;
// The current language file, opened by ApplyLanguage when absent; SetLanguage frees it.
extern std::unique_ptr<platform::os::IniFile> LangIni;

// Serialises ApplyLanguage; re-entrant on one thread, as a critical section is.
extern std::recursive_mutex FormLock;
// Guards the message-text cache, CurLang and LangDir against lookups from worker threads.
extern platform::os::Mutex CacheLock;

// The running program's file.
std::string ModuleFileName();
// LangDir + the program's name + ".l" + CurLang ("quorvin.lcn"); not checked to exist. A file
// of that name in other case is taken when there is no exact one (a CD may carry
// "Maltessa.LEN").
std::string LanguageFileName();
// Switches the language: frees LangIni, empties the cache, sets CurLang to `Code`, or to "en"
// when the file of `Code` does not exist. Texts already on forms are not reapplied.
void SetLanguage(const std::string& Code);
// Sets CurLang as a program does at start-up from its saved choice, without the file check:
// frees LangIni and empties the cache like SetLanguage.
void SetCurLang(const std::string& Code);
void SetCurLangForTesting(const std::string& Code);  // the same, for tests

// The escapes of language values, in this order: "$b" blank, "$c" "=", "$n" CR LF, "$$" "$",
// "$t" TAB; each replaces every occurrence from left to right without rescanning its output.
std::string Unescape(std::string_view value);
// Reads Key of Section from `Ini` (`Default` when missing), cuts it to 2047 characters, and
// unescapes it.
void ReadIniText(const platform::os::IniFile& Ini, const std::string& Section,
                 const std::string& Key, std::string& Value, const std::string& Default);

// The text of key `Id` (any case) in section StrRes of the current language file; empty when
// there is none. Non-empty texts are cached until the language changes. Any thread.
std::string GetString(const std::string& Id);
// Any key of the current language file, unescaped and uncached; empty for an empty Section or
// Key.
std::string ReadLangString(const std::string& Section, const std::string& Key);
// Makes the process's text code page (platform/os/code_page.h) follow CurLang.
void SyncTextCodePage();

}  // namespace StrRes

// The message text `id` of the current language, or `english` when the language has none (a
// program run without language files still reads). Any thread.
std::string LangText(const std::string& id, const char* english);
