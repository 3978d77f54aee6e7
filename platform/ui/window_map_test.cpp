// A form's window that a window manager never mapped (its map request dropped while the manager
// started) is mapped again and comes on screen; a manager that maps it at once gets one request.
// The form runs in a program of its own on a private X server; the test is the window manager.
#include "platform/ui/window_map.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testing/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window manager reduced to map requests: it takes the root window's redirect, drops the
// first `drop` requests and maps the window of every later one where it is (no frame).
class MapRequestManager {
 public:
  explicit MapRequestManager(int drop) : drop_(drop) {}
  ~MapRequestManager() {
    if (c_) xcb_disconnect(c_);
  }

  bool Start() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
  }

  // Handles map requests until `window` is viewable or `ms` passed; true when it is viewable.
  bool RunUntilViewable(xcb_window_t window, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      Handle(50);
      if (window != XCB_NONE && Viewable(window)) return true;
    }
    return false;
  }

  // Handles map requests for `ms`.
  void RunFor(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) Handle(50);
  }

  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
  }

  int requests() const { return requests_; }

 private:
  void Handle(int wait_ms) {
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    poll(&p, 1, wait_ms);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_MAP_REQUEST) {
        auto* request = reinterpret_cast<xcb_map_request_event_t*>(e);
        if (++requests_ > drop_) xcb_map_window(c_, request->window);
        xcb_flush(c_);
      }
      std::free(e);
    }
  }

  const int drop_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  int requests_ = 0;
};

// The form's program, started after the manager holds the redirect.
class FormProgram {
 public:
  ~FormProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool Start() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      execl(SHOW_FORM_PATH, SHOW_FORM_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    return pid_ > 0;
  }

  // The id the program prints once its form is shown; XCB_NONE when none comes in 10 s.
  xcb_window_t Window() {
    std::string line;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char ch;
      if (read(out_, &ch, 1) != 1) break;
      if (ch == '\n') return static_cast<xcb_window_t>(std::strtoull(line.c_str(), nullptr, 10));
      line += ch;
    }
    return XCB_NONE;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private X server; each test's window manager takes its redirect, then the form's program
// starts and shows its form.
class WindowMap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb_.Start(error)) << error;
  }
  // Starts `manager` and then the form; the form's window, or XCB_NONE. The form's first request
  // waits in the manager's queue until it handles requests.
  xcb_window_t ShowFormUnder(MapRequestManager& manager) {
    if (!manager.Start() || !form_.Start()) return XCB_NONE;
    return form_.Window();
  }

  fakes::Xvfb xvfb_;
  FormProgram form_;
};

TEST_F(WindowMap, AWindowWhoseMapRequestWasDroppedIsMappedAgain) {
  MapRequestManager manager(/*drop=*/1);
  const xcb_window_t window = ShowFormUnder(manager);
  ASSERT_NE(window, static_cast<xcb_window_t>(XCB_NONE));
  EXPECT_TRUE(manager.RunUntilViewable(window, 8000)) << "the window never came on screen";
  EXPECT_GE(manager.requests(), 2);
}

TEST_F(WindowMap, AManagerThatMapsAtOnceGetsOneRequest) {
  MapRequestManager manager(/*drop=*/0);
  const xcb_window_t window = ShowFormUnder(manager);
  ASSERT_NE(window, static_cast<xcb_window_t>(XCB_NONE));
  ASSERT_TRUE(manager.RunUntilViewable(window, 8000));
  manager.RunFor(platform::ui::kWatchMappingMs + 2000);  // past the last look at the window
  EXPECT_EQ(manager.requests(), 1);
}

}  // namespace
