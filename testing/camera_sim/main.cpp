// camera_sim: plays cameras on 127.0.0.1 for trying the wizard and the player on one machine.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/os/clock.h"
#include "testing/camera_sim/camera_sim.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  camera_sim::SimOptions options;
  bool help = false;
  std::string error;
  if (!camera_sim::ParseSimArgs(args, options, help, error)) {
    std::fprintf(stderr, "camera_sim: %s\n\n%s", error.c_str(), camera_sim::SimUsage().c_str());
    return 2;
  }
  if (help) {
    std::fputs(camera_sim::SimUsage().c_str(), stdout);
    return 0;
  }

  // Everything the simulator sends goes back to a sender on this machine; the guard makes
  // sure of it. With --address it answers in a network namespace made for it instead.
  if (options.address.empty()) platform::net::EnableLoopbackGuard();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  camera_sim::CameraSim sim(options);
  std::mutex out;
  sim.OnLog = [&out](const std::string& line) {
    std::lock_guard<std::mutex> lock(out);
    std::printf("%s\n", line.c_str());
  };
  if (!sim.Start(error)) {
    std::fprintf(stderr, "camera_sim: %s\n", error.c_str());
    return 1;
  }

  {
    std::lock_guard<std::mutex> lock(out);
    const char* on = options.address.empty() ? "127.0.0.1" : "0.0.0.0";
    if (sim.DhPort() != 0) std::printf("DH search on UDP %s:%u\n", on, sim.DhPort());
    if (sim.MoiPort() != 0) std::printf("MO_I search on UDP %s:%u\n", on, sim.MoiPort());
    if (sim.CtpPort() != 0) std::printf("CTP search on UDP %s:%u\n", on, sim.CtpPort());
    if (sim.BinPort() != 0) std::printf("0x10 search on UDP %s:%u\n", on, sim.BinPort());
    int n = 0;
    for (const camera_sim::SimCamera& c : sim.Cameras()) {
      std::printf("camera %d: %s %s id %s \"%s\" at %s HTTP %u%s, login %s with %s password\n", ++n,
                  camera_sim::KindName(c.kind), camera_sim::MacText(c.mac).c_str(), c.id.c_str(),
                  c.name.c_str(), c.ip.c_str(), c.http_port,
                  c.kind == camera_sim::SimKind::kDh    ? " (CGIs and streams)"
                  : c.kind == camera_sim::SimKind::kCtp ? " (CTP/1.0 on TCP)"
                  : c.kind == camera_sim::SimKind::kBin ? " (CGIs, WiFi scan and write)"
                                                        : "",
                  c.user.c_str(), c.password.empty() ? "an empty" : "a set");
    }
    std::printf("ready; Ctrl+C ends\n");
  }

  // The cameras' restarts run on the real clock here.
  const timespec step{0, 200 * 1000 * 1000};
  while (sigtimedwait(&stop, nullptr, &step) < 0) {
    sim.Tick(platform::os::SystemClock().NowMs(), false);
  }
  sim.Stop();
  return 0;
}
