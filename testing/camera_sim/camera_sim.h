// camera_sim.h
//
// The camera simulator: N cameras on 127.0.0.1 that answer the wizard's discovery and set
// commands and serve their CGI, so the wizard can be tried, and tested, on one machine.
//
// One UDP socket per protocol that some camera speaks ("DH" on 8600, MO_I on 10000, CTP/1.0 on
// 7999 by default), shared by that protocol's cameras, each of which answers a search with its
// own reply; a set command changes only the camera it names. Each "DH" camera serves
// get_params.cgi on its own TCP port (its HTTP port); a set that moves the HTTP port moves the
// server. Everything binds 127.0.0.1 and answers only the sender, so nothing leaves the machine.
//
// Life: Start binds and starts the receive threads, Stop (and the destructor) joins them.
// OnLog gets one line per datagram and per CGI request, on the simulator's threads; set it
// before Start. Cameras() is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/camera_sim/sim_camera.h"

namespace fakes {
class HttpServer;
class UdpPeer;
}  // namespace fakes

namespace camera_sim {

struct SimOptions {
  int cameras = 1;
  // 0: any free port.
  uint16_t dh_port = 8600;
  uint16_t moi_port = 10000;
  uint16_t ctp_port = 7999;
  // The first camera's HTTP port; camera i (from 0) gets http_port + i. 0: each a free port.
  uint16_t http_port = 8081;
};

inline constexpr int kMaxCameras = 250;

// Reads the command line (without the program name): --cameras N, --ports BASE (BASE for "DH",
// BASE+1 for MO_I, BASE+2 for CTP, BASE+3 on for the HTTP ports; 0 for free ports throughout),
// --help. False with `error` set for anything it cannot use; `help` is set for --help.
bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, bool& help,
                  std::string& error);
// The --help text.
std::string SimUsage();

class CameraSim {
 public:
  explicit CameraSim(SimOptions options);
  ~CameraSim();
  CameraSim(const CameraSim&) = delete;
  CameraSim& operator=(const CameraSim&) = delete;

  // Binds every socket and server. False, with everything stopped and `error` naming the port,
  // when one cannot bind.
  bool Start(std::string& error);
  void Stop();

  // The ports actually bound (0 when no camera speaks that protocol).
  uint16_t DhPort() const { return dh_port_; }
  uint16_t MoiPort() const { return moi_port_; }
  uint16_t CtpPort() const { return ctp_port_; }

  // A snapshot of every camera, in camera order.
  std::vector<SimCamera> Cameras() const;

  std::function<void(const std::string&)> OnLog;

 private:
  // Each takes one datagram, sets `what` to a short account of it, and returns the replies.
  std::vector<Bytes> OnDh(const Bytes& datagram, std::string& what);
  std::vector<Bytes> OnMoi(const Bytes& datagram, std::string& what);
  std::vector<Bytes> OnCtp(const Bytes& datagram, std::string& what);
  // Serves camera `index`'s CGI on `port` (0: any free port) in place of its earlier server.
  // Returns the port, or 0.
  uint16_t StartServer(size_t index, uint16_t port);
  void StopRetired();
  void Log(const std::string& line) const;

  SimOptions options_;
  uint16_t dh_port_ = 0;
  uint16_t moi_port_ = 0;
  uint16_t ctp_port_ = 0;
  std::unique_ptr<fakes::UdpPeer> dh_;
  std::unique_ptr<fakes::UdpPeer> moi_;
  std::unique_ptr<fakes::UdpPeer> ctp_;

  mutable std::mutex mutex_;
  std::vector<SimCamera> cameras_;
  // One CGI server per "DH" camera (null for the others); servers left behind by a port move
  // are stopped later, outside the receive thread's answer path.
  std::vector<std::shared_ptr<fakes::HttpServer>> servers_;
  std::vector<std::shared_ptr<fakes::HttpServer>> retired_;
};

}  // namespace camera_sim
