// The private X server of the tests: it serves a display of its own and leaves every other
// server's display alone, even one it cannot see on its abstract name (a desktop in another
// network namespace, or one listening on its socket file only).
#include "testing/xvfb.h"

#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <string>

namespace fakes {
namespace {

std::string SocketFile(const std::string& display) {
  return "/tmp/.X11-unix/X" + display.substr(1);
}
std::string LockFile(const std::string& display) { return "/tmp/.X" + display.substr(1) + "-lock"; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// True when a client reaches a server through the socket file `path`.
bool Answers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

TEST(Xvfb, ServesItsDisplayAndTakesItsSocketFileAwayWhenItGoes) {
  std::string socket_file;
  {
    Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start(error)) << error;
    xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
    EXPECT_EQ(xcb_connection_has_error(c), 0);
    xcb_disconnect(c);
    socket_file = SocketFile(xvfb.display());
    EXPECT_TRUE(Answers(socket_file));
  }
  EXPECT_FALSE(Exists(socket_file));
}

// Another server's display, seen only by its files: the fixture takes another number, and the
// other server's socket file stays the one it made.
TEST(Xvfb, LeavesADisplayWithASocketOrLockFileAlone) {
  struct Case {
    const char* what;
    bool socket_file;  // else a lock file
  };
  const Case cases[] = {{"a server on its socket file only", true},
                        {"a lock file of a server being started", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number the fixture takes first, now free again.
    std::string display;
    {
      Xvfb first;
      std::string error;
      ASSERT_TRUE(first.Start(error)) << error;
      display = first.display();
    }
    const std::string path = c.socket_file ? SocketFile(display) : LockFile(display);
    int standin = -1;
    if (c.socket_file) {
      standin = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      if (::bind(standin, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(standin, 4) != 0) {
        ::close(standin);
        GTEST_SKIP() << "another server took " << display << " meanwhile";
      }
    } else {
      FILE* lock = ::fopen(path.c_str(), "wx");
      if (!lock) GTEST_SKIP() << "another server took " << display << " meanwhile";
      ::fprintf(lock, "%10d\n", static_cast<int>(::getpid()));
      ::fclose(lock);
    }
    const ino_t inode = Inode(path);
    {
      Xvfb second;
      std::string error;
      ASSERT_TRUE(second.Start(error)) << error;
      EXPECT_NE(second.display(), display);
    }
    EXPECT_EQ(Inode(path), inode);
    if (c.socket_file) {
      EXPECT_TRUE(Answers(path));
    }
    ::unlink(path.c_str());
    if (standin >= 0) ::close(standin);
  }
}

}  // namespace
}  // namespace fakes
