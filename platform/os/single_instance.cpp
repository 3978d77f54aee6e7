// single_instance.cpp
#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/event.h"
#include "platform/os/paths.h"

namespace platform::os {
namespace {

constexpr int kRaiseTimeoutMs = 2000;

// The runtime folder when it is a private folder of ours, else our private temporary folder.
std::string LockFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    struct stat st;
    if (lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0) {
      return runtime;
    }
  }
  return PrivateTempFolder();
}

// The name as a safe file name: no folder separators, no dot files, and short enough that
// the socket path fits in sockaddr_un.
std::string FileName(const std::string& name) {
  std::string out;
  for (char c : name.substr(0, 48)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    out += ok ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

bool WaitFd(int fd, short events, int timeout_ms) {
  struct pollfd p {
    fd, events, 0
  };
  int n;
  while ((n = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return n > 0 && (p.revents & events);
}

}  // namespace

struct SingleInstanceGuard::State {
  std::mutex mutex;
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_path;
  StopSignal stop;
  std::thread listener;
};

SingleInstanceGuard::SingleInstanceGuard(std::string name)
    : state_(std::make_unique<State>()), name_(std::move(name)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  state_->stop.Signal();
  if (state_->listener.joinable()) state_->listener.join();
  if (state_->listen_fd >= 0) {
    unlink(state_->socket_path.c_str());
    close(state_->listen_fd);
  }
  // The lock file stays: removing it would let a third copy lock a fresh file while a second
  // still holds the old one open.
  if (state_->lock_fd >= 0) close(state_->lock_fd);
}

bool SingleInstanceGuard::Acquire() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->lock_fd >= 0) return true;
  std::string folder = LockFolder();
  if (folder.empty()) return false;
  const std::string base = folder + "/" + FileName(name_);
  const std::string lock_path = base + ".lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // A folder its owner made read-only gets no new file, whoever runs the program. Without a
    // lock file no copy can lock: this one runs unchecked rather than be taken for a second.
    if (!MayReplaceFile(lock_path)) return true;
    fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  state_->lock_fd = fd;

  // Listen for raise requests. Holding the lock makes any socket left at the path stale.
  sockaddr_un address;
  state_->socket_path = base + ".sock";
  if (!MayReplaceFile(state_->socket_path)) return true;  // a read-only folder: no raise requests
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || !FillAddress(state_->socket_path, &address)) {
    if (s >= 0) close(s);
    return true;  // still the first copy; only the raise requests are lost
  }
  unlink(state_->socket_path.c_str());
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 8) != 0) {
    close(s);
    return true;
  }
  state_->listen_fd = s;
  State* st = state_.get();
  state_->listener = std::thread([this, st] {
    for (;;) {
      struct pollfd p[2] = {{st->stop.fd(), POLLIN, 0}, {st->listen_fd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[0].revents) return;
      if (!(p[1].revents & POLLIN)) continue;
      int client = accept4(st->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Only our own user may ask (the folder is private, but check the peer anyway).
      struct ucred cred;
      socklen_t len = sizeof cred;
      char request = 0;
      bool ok = getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                cred.uid == geteuid() && WaitFd(client, POLLIN, kRaiseTimeoutMs) &&
                read(client, &request, 1) == 1 && request == 'R';
      if (ok) {
        const char ack = 'A';
        ok = send(client, &ack, 1, MSG_NOSIGNAL) == 1;
      }
      close(client);
      if (ok && OnRaiseRequest) OnRaiseRequest();
    }
  });
  return true;
}

bool SingleInstanceGuard::RequestRaise() {
  std::string folder = LockFolder();
  if (folder.empty()) return false;
  sockaddr_un address;
  if (!FillAddress(folder + "/" + FileName(name_) + ".sock", &address)) return false;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  char ack = 0;
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(s, "R", 1, MSG_NOSIGNAL) == 1 && WaitFd(s, POLLIN, kRaiseTimeoutMs) &&
            read(s, &ack, 1) == 1 && ack == 'A';
  close(s);
  return ok;
}

}  // namespace platform::os
