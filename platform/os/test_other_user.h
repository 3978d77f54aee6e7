// test_other_user.h
//
// Runs a piece of a test as a user who is not the file's owner, so that a file's mode really
// keeps it from being read even where the tests run as root (root reads a mode-000 file
// anyway). The piece runs in a child process: as root the child drops to the user "nobody"
// (65534) first; as anybody else it keeps its user, whose mode-000 files it cannot read either.
// Files and folders the piece must reach need modes that let that user in. Tests only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace platform::os {

// The child's exit status: what `piece` returned (0..125), or -1 when the child could not be
// started or could not change its user.
inline int RunAsOtherUser(const std::function<int()>& piece) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    _exit(piece());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 126 ? -1 : WEXITSTATUS(status);
}

}  // namespace platform::os
