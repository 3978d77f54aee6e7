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

}  // namespace platform::os::internal
