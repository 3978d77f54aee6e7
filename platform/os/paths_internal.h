// paths_internal.h
//
// Pieces of paths.cpp that read plain data, exposed for tests.
#pragma once

#include <string>
#include <string_view>

namespace platform::os::internal {

// The folder that the user-dirs.dirs text `text` gives for `key` ("XDG_DESKTOP_DIR"), with
// "$HOME" replaced by `home`; empty when the key is missing, malformed or points at $HOME.
std::string UserDirFromConfig(std::string_view text, std::string_view key, const std::string& home);

// The private temporary folder below `runtime_dir` (used when it is a private folder of ours)
// or `tmp_dir`; when the usual name there is taken by somebody else or is a link, a fresh
// mkdtemp name. Empty when none can be had. No caching.
std::string MakePrivateTempFolder(const std::string& runtime_dir, const std::string& tmp_dir);

}  // namespace platform::os::internal
