// tools.h
//
// File, folder and HTTP helpers of the desktop programs: the program's own folder, the private
// temporary folder and the per-user special folders, creating and deleting folder trees,
// listing files by masks, splitting text, and two small HTTP GETs with a time-out and optional
// Basic authorization. `TTools` is a namespace-like class that is never instantiated.
//
// Paths are Linux paths; the folders these helpers return end in "/" (where the programs once
// expected a backslash). Every helper swallows its own failures and reports them as an empty
// text or false; none raises.
//
// Stateless; thread-safe (worker threads call the HTTP helpers).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Tools {

// Full path of the running executable.
std::string ModuleFileName();

}  // namespace Tools

// One item of a tagged string list (what `TTools::FindFiles` fills).
struct TStringItem {
  std::string Text;
  int32_t Tag = 0;
  bool operator==(const TStringItem&) const = default;
};
using TTaggedStrings = std::vector<TStringItem>;

class TTools {
 public:
  TTools() = delete;

  // Shell identifiers of the special folders the programs ask for.
  static constexpr int CSIDL_DESKTOP = 0x0000;
  static constexpr int CSIDL_PERSONAL = 0x0005;
  static constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
  static constexpr int CSIDL_APPDATA = 0x001A;  // 26
  static constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
  static constexpr int CSIDL_SYSTEM = 0x0025;
  static constexpr int CSIDL_PROGRAM_FILES = 0x0026;

  // Folder of the running executable, with a trailing "/".
  static std::string GetAppDir();
  // The user's private temporary folder, with a trailing "/"; empty when none can be had.
  static std::string GetTempDir();
  // The special folder `CSIDL` stands for (its Linux equivalent), created when missing, with a
  // trailing "/"; with `Create` the whole path is also made. Empty when the identifier is not
  // known or the folder can neither be found nor made.
  static std::string GetSpecialFolder(int CSIDL, bool Create);
  // A folder named after the program (its file name without extension) inside the special
  // folder, with a trailing "/"; made when `Create` is true. Empty when the special folder is.
  static std::string GetSpecialAppFolder(int CSIDL, bool Create);
  // Makes every missing folder of `Dir`. True when `Dir` is empty or exists as a folder after.
  static bool ForceDirectories(const std::string& Dir);
  // Deletes every file and sub-folder of `Dir`, and `Dir` itself when `RemoveRoot`. Symbolic
  // links are removed as links, never followed. Always true; what cannot be deleted stays.
  static bool DeleteDirectory(const std::string& Dir, bool RemoveRoot);
  // Appends the regular files of `Dir` matching `Masks` ("*.l*;*.txt" or "*.len|*.l*"; "*" and
  // "?" wildcards, letters matched without regard to case) to `List`, each with its last-write
  // time as a packed date-and-time tag. With `NoDup` a path already in `List` is skipped. With
  // `Recurse` sub-folders follow (searched with NoDup), unless `Callback` returns false.
  static void FindFiles(TTaggedStrings& List, const std::string& Dir, std::string_view Masks,
                        bool Recurse, const std::function<bool()>& Callback, bool NoDup);
  // Appends the pieces of `Text` between occurrences of `Sep` (case-sensitive) to `List`,
  // empty pieces included; an empty `Text` appends one empty item, an empty `Sep` `Text` whole.
  static void SplitString(std::string_view Text, std::string_view Sep,
                          std::vector<std::string>& List);
  // Whether `Url` answers at all (any HTTP status) within `Timeout` ms. Sends Basic
  // authorization when `User` or `Pwd` is not empty.
  static bool UrlExists(const std::string& Url, int Timeout, const std::string& User,
                        const std::string& Pwd);
  // GETs `Url`; true with the body (whatever the status, cut at 512000 bytes and at its first
  // NUL) in `Content` when an answer came within `Timeout` ms, else false with `Content`
  // empty. Sends Basic authorization only when both `User` and `Pwd` are not empty. `Status`,
  // when given, receives the answer's status (0 when there was none). `Cancel`, when given,
  // ends the request as failed once another thread sets it.
  static bool HttpGet(const std::string& Url, std::string& Content, int Timeout,
                      const std::string& User, const std::string& Pwd, int* Status = nullptr,
                      const std::atomic<bool>* Cancel = nullptr);
  // Percent-encodes a value for a URL query (RFC 3986 unreserved bytes kept).
  static std::string UrlEncode(std::string_view Value);

  // The most body bytes HttpGet keeps.
  static constexpr size_t kHttpGetCap = 512000;
  // The header HttpGet and UrlExists send for `User` and `Pwd`, value without its name.
  static std::string BasicAuthorization(const std::string& User, const std::string& Pwd);
  // Whether `Name` matches the wildcard `Mask` as FindFiles matches them.
  static bool MatchesMask(std::string_view Name, std::string_view Mask);
  // The packed date-and-time of a file's last write (local time; seconds in steps of two).
  static int32_t PackedDateTime(int64_t unix_seconds);
};
