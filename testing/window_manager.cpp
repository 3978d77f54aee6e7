#include "testing/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fakes {

namespace {

// True when a window manager has put its check window on the root window.
bool Announced() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &items, &after, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return found;
}

// True when the window manager frames a window mapped now, within a fifth of a second. It
// announces itself on the root window before it takes the requests of other clients, and a
// window mapped in between is never framed: each try maps a new one.
bool Manages() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, False);
  bool framed = false;
  for (int i = 0; i < 10 && !framed; ++i) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, probe, &root, &parent, &children, &n)) framed = parent != root;
    if (children) XFree(children);
    if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return framed;
}

}  // namespace

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool WindowManager::Start(std::string& error) {
  if (Announced()) {
    error = "a window manager runs already";
    return false;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    error = "fork";
    return false;
  }
  if (pid_ == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    ::execvp("openbox", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (Announced() && Manages()) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "openbox ended at start (is it installed?)";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "openbox did not start managing windows";
  return false;
}

}  // namespace fakes
