#include "testing/window_manager.h"

#include "testing/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include <chrono>
#include <thread>

namespace fakes {

namespace {

// True when a window manager has put its check window on the root window and that window is
// there (one that ended may leave the root's property behind).
bool Announced() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  const xcb_atom_t check = atom ? atom->atom : 0;
  std::free(atom);
  // Errors come back as values on this connection: a check window that is gone names nothing.
  auto named = [&](xcb_window_t w) -> xcb_window_t {
    auto reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t found = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
      found = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return found;
  };
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t w = check ? named(root) : 0;
  const bool found = w != 0 && named(w) == w;
  xcb_disconnect(c);
  return found;
}

// True when the window manager frames a window mapped now on `d`, within a fifth of a second.
// It announces itself on the root window before it takes the requests of other clients, and a
// window mapped in between is never framed: each try maps a new one. The tries are unmapped,
// not destroyed, and their connection stays open while the manager runs: a window id that a
// new client got again while the manager still knew it by its old window would confuse it.
bool Manages(Display* d) {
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
  XUnmapWindow(d, probe);
  XSync(d, False);
  return framed;
}

}  // namespace

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool WindowManager::Start(std::string& error) {
  if (Announced()) {
    error = "a window manager runs already";
    return false;
  }
  // Openbox now and then gives up while it starts beside a busy X server; what it said is
  // kept for the error, and it is started again.
  char log_path[] = "/tmp/openbox-XXXXXX";
  const int log = ::mkostemp(log_path, O_CLOEXEC);
  if (log >= 0) ::unlink(log_path);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (log >= 0 && ::ftruncate(log, 0) == 0) ::lseek(log, 0, SEEK_SET);
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    pid_ = SpawnServer(argv, -1, log);
    if (pid_ < 0) {
      error = "fork";
      break;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
      if (!display_) display_ = XOpenDisplay(nullptr);
      if (display_ && Announced() && Manages(static_cast<Display*>(display_))) {
        if (log >= 0) ::close(log);
        return true;
      }
      int status = 0;
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      error = "openbox did not start managing windows";
      break;
    }
    pid_ = -1;
    std::string said(512, '\0');
    const ssize_t n = log >= 0 ? ::pread(log, said.data(), said.size(), 0) : -1;
    said.resize(n > 0 ? static_cast<size_t>(n) : 0);
    error = "openbox ended at start (is it installed?)" + (said.empty() ? "" : ": " + said);
  }
  if (log >= 0) ::close(log);
  return false;
}

}  // namespace fakes
