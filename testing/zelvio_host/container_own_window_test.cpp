// The container as its own process on a private X server, with and without a window manager:
// another client destroys the control's own window while the camera plays (as a desktop's close
// does), and the host carries on to its teardown and ends cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/test_temp_dir.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/window_manager.h"
#include "testing/x11_damage.h"
#include "testing/xvfb.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace zelvio_host {
namespace {

// Pictures counted on the control's own window that show the camera playing there.
constexpr size_t kPicturesPlayed = 10;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The first window below `w` (itself included) named `name`, or 0.
Window FindNamedIn(Display* d, Window w, const std::string& name) {
  char* text = nullptr;
  if (XFetchName(d, w, &text) && text) {
    const bool match = name == text;
    XFree(text);
    if (match) return w;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = FindNamedIn(d, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

// FindNamedIn over the whole tree. Windows come and go while it looks (the container's, the
// window manager's frames): one that has gone answers BadWindow, which Xlib's default handler
// would turn into the test process's exit.
Window FindNamed(Display* d, const std::string& name) {
  XSync(d, False);
  XErrorHandler before = XSetErrorHandler(IgnoreXError);
  const Window found = FindNamedIn(d, DefaultRootWindow(d), name);
  XSync(d, False);
  XSetErrorHandler(before);
  return found;
}

// The container run: its exit status (-1 when it had to be killed) and everything it printed.
struct Ended {
  int status = -1;
  std::string output;
};

// Runs zelvio_container against the camera with `env` added to the environment; `during` runs
// while it does.
template <typename During>
Ended RunContainer(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   During during) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      replaced |= kv.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced) envs.push_back(kv);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<const char*> argv, envp;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  for (const std::string& e : envs) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  int fds[2];
  Ended ended;
  if (pipe2(fds, O_CLOEXEC) != 0) return ended;
  // Ends with the test process, however that ends.
  const pid_t pid = fakes::SpawnServer(argv.data(), -1, fds[1], envp.data());
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return ended;
  }
  // Read on a thread of its own, so a full pipe never stalls the container.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) ended.output.append(buffer, n);
  });
  during();
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  close(fds[0]);
  ended.status = status;
  return ended;
}

TEST(ContainerOwnWindow, SurvivesItsWindowBeingDestroyedByAnotherClient) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under a window manager" : "no window manager");
    fakes::Xvfb xvfb;
    std::string error;
    if (!xvfb.Start(error)) GTEST_SKIP() << "no Xvfb: " << error;
    fakes::WindowManager wm;
    if (managed) {
      ASSERT_TRUE(wm.Start(error)) << error;
    }
    platform::os::TestTempDir dir;
    camera_sim::SimOptions options;
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    camera_sim::CameraSim sim(options);
    ASSERT_TRUE(sim.Start(error)) << error;
    const camera_sim::SimCamera camera = sim.Cameras()[0];

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    fakes::DamageCounter damage;
    ASSERT_TRUE(damage.Open(&error)) << error;
    bool drawn = false;
    bool destroyed = false;
    const Ended ended = RunContainer(
        {ZELVIO_CONTAINER_PATH, ZELVIO_LIBRARY_PATH, dir.Join("zelvio/registry.ini"), "--camera",
         "127.0.0.1", std::to_string(camera.http_port), camera.user, camera.password, "0", "3"},
        {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.Join("config"), "SDL_VIDEODRIVER=x11",
         "ZELVIO_BROADCAST=127.0.0.1:" + std::to_string(sim.DhPort()), "ZELVIO_LOOPBACK_GUARD=1"},
        [&] {
          Window own = 0;
          for (int i = 0; i < 500 && !own; ++i) {
            own = FindNamed(d, "Zelvio");
            if (!own) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (!own) return;
          // The search takes a second; then the camera plays into the window. Mapping it and
          // painting it before a picture comes count a few pictures at most, the camera's
          // 25 a second many more.
          const int watched = damage.Watch(static_cast<uint32_t>(own));
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (watched >= 0 && !drawn && std::chrono::steady_clock::now() < deadline) {
            drawn = damage.Shown(watched).size() >= kPicturesPlayed;
            if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (!drawn) return;
          XDestroyWindow(d, own);
          XSync(d, False);
          destroyed = true;
        });
    XCloseDisplay(d);
    sim.Stop();
    SCOPED_TRACE(ended.output);
    EXPECT_TRUE(drawn) << "the camera played in the control's own window";
    EXPECT_TRUE(destroyed) << "the control's own window was found";
    EXPECT_EQ(ended.output.find("X Error"), std::string::npos);
    ASSERT_TRUE(WIFEXITED(ended.status));
    EXPECT_EQ(WEXITSTATUS(ended.status), 0);
    EXPECT_NE(ended.output.find("PlayVideo: 0\n"), std::string::npos);
    EXPECT_NE(ended.output.find("CapturePic: 0\nStopVideo: 0\n"), std::string::npos);
    EXPECT_NE(ended.output.find("DllCanUnloadNow: S_OK"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelvio_host
