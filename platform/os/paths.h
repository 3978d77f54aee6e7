// paths.h
//
// Files and folders as the programs need them on Linux: the program's own file, the per-user
// folders (XDG), a private temporary folder, case-insensitive lookup of names written for
// Windows, and a tree removal that never follows a symbolic link.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// "/usr/bin/quorvin": the running program's file (/proc/self/exe).
std::string ProgramFile();
// The folder of ProgramFile(), without a trailing "/".
std::string ProgramFolder();
// The program's file name without folder and extension ("quorvin").
std::string ProgramName();
// Overrides the three above (tests, and programs started through a wrapper). Empty: real file.
void SetProgramFileForTesting(std::string path);

// $XDG_CONFIG_HOME, else $HOME/.config; created when missing. No trailing "/".
std::string UserConfigFolder();
// The user's private temporary folder: $XDG_RUNTIME_DIR/<user-specific name> or
// /tmp/<name>-<uid>, created 0700 and checked to be owned by us and not a link; one that
// others may enter loses their bits, its owner's stay as they are. Empty when no safe folder
// can be had. No trailing "/".
std::string PrivateTempFolder();
// A new private folder (0700) with an unpredictable name in $TMPDIR or /tmp, for files that
// cannot go into PrivateTempFolder() (its owner made it read-only). The caller removes it.
// Empty when none can be made. No trailing "/".
std::string MakeFreshPrivateFolder();
// A new private folder (0700) in `parent`, named `prefix` followed by six unpredictable
// characters; no other call ever returns the same folder while it exists. The caller removes
// it. Empty when none can be made. No trailing "/".
std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix);

// Special folders the programs name, mapped to XDG equivalents.
enum class SpecialFolder {
  kAppData,      // per-user settings: UserConfigFolder()
  kPersonal,     // documents: xdg-user-dir DOCUMENTS, else $HOME
  kDesktop,      // xdg-user-dir DESKTOP, else $HOME/Desktop
  kSystem,       // system libraries: /usr/lib
  kProgramFiles  // installed programs: /usr/lib
};
std::string GetSpecialFolder(SpecialFolder which);

// Joins with exactly one "/" between the parts.
std::string JoinPath(std::string_view folder, std::string_view name);

// What the last name of a path found by FindCaseInsensitive may be.
enum class PathKind { kAny, kFile, kFolder };

// Resolves `relative` (names separated by "\" or "/", e.g. "Router\Router.ini") below `base`,
// matching each name without regard to ASCII case against what exists. Returns the existing
// path, or nullopt when some name has no match. ".." and empty names are refused. With `kind`
// the last name matches only a regular file or only a folder (links followed).
std::optional<std::string> FindCaseInsensitive(std::string_view base, std::string_view relative,
                                               PathKind kind = PathKind::kAny);

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)
// Creates the folder and its missing parents (mode 0755 & umask). True when it exists after.
bool ForceDirectories(const std::string& path);
// Removes `path` and everything below it. A symbolic link is removed as a link, never
// followed. True when nothing is left.
bool RemoveDirectoryTree(const std::string& path);
// Reads a whole file; nullopt when it cannot be read or is larger than `max_bytes`.
std::optional<std::string> ReadFileBytes(const std::string& path,
                                         size_t max_bytes = 64 * 1024 * 1024);
// False when something is at `path` (links followed) that this user may not write: a file whose
// own mode (or ACL, or a read-only mount) keeps the user from writing it, which is the user's
// word that it stays as it is. A file or its folder with no write bit for anyone is kept from
// every user, root included; otherwise root may write any file, as an editor run by root does.
// True when nothing is there yet in a folder that may be written (it may be created).
bool MayReplaceFile(const std::string& path);
// Writes through a temporary file in the same folder and a rename. A symbolic link at `path`
// is followed: its target is replaced the same way and the link stays. A file this user may
// not write (MayReplaceFile) is not replaced, though its folder would let the rename do so.
// False on any failure; nothing is written then.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace platform::os
