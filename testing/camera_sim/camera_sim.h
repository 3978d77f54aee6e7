// camera_sim.h
//
// The camera simulator: N cameras on 127.0.0.1 that answer the wizard's discovery and set
// commands and serve their CGI, so the wizard can be tried, and tested, on one machine.
//
// One UDP socket per protocol that some camera speaks ("DH" on 8600, MO_I on 10000, CTP/1.0 on
// 7999, the 0x10 protocol on 6801 by default), shared by that protocol's cameras, each of which
// answers a search with its own reply; a set command changes only the camera it names. Each
// 0x10 camera serves its CGIs on its HTTP port: get_status.cgi, get_params.cgi, and the WiFi
// forms (the scan and the write under "/cgi-bin/", the scan result at the plain path only). Each
// MO_I camera serves get_params.cgi and set_ddns.cgi on its HTTP port. Each "DH" camera serves its
// CGIs on its own TCP port (its HTTP port): the wizard's get_params.cgi, and the player's commands
// over the camera's settings, WiFi scan and SD-card listing; a set that moves the HTTP port
// moves the server. The same port streams raw media packets: live video (the packet clip in a
// loop at 25 per second), audio, and the SD card's files from a byte offset. Each CTP camera
// takes CTP/1.0 commands and firmware uploads on TCP at its "-portctp" port (sim_ctp.h); once
// an upload connection has ended the camera restarts: its port stays closed for the restart
// span (a "setip" that changes the port does not move it). Everything binds 127.0.0.1 and
// answers only the sender, so nothing leaves the machine.
//
// Time: the simulator keeps no clock of its own. Tick(now) tells it the time of whoever drives
// it (a test's fake clock at each of its sleeps, the program's real clock), and the restarts
// run on that time, so a test takes no real time and has no race with the camera.
//
// Life: Start binds and starts the receive threads, Stop (and the destructor) joins them.
// OnLog gets one line per datagram and per CGI request, on the simulator's threads; set it
// before Start. Cameras(), CtpState(), EditCtpState() and SetCtpFaults() are thread-safe; Tick
// belongs to the thread that drives the simulator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/mutex.h"
#include "testing/camera_sim/player_cgi.h"
#include "testing/camera_sim/sim_camera.h"
#include "testing/camera_sim/sim_ctp.h"

namespace fakes {
class HttpServer;
class UdpPeer;
struct HttpRecordedRequest;
struct HttpReply;
}  // namespace fakes

namespace camera_sim {

struct SimOptions {
  int cameras = 1;
  // 0: any free port.
  uint16_t dh_port = 8600;
  uint16_t moi_port = 10000;
  uint16_t ctp_port = 7999;
  uint16_t bin_port = 6801;  // the 0x10 protocol
  // The kinds the cameras take in turn.
  std::vector<SimKind> kinds = {SimKind::kDh, SimKind::kMoi, SimKind::kCtp};
  // The first camera's HTTP port; camera i (from 0) gets http_port + i. 0: each a free port.
  // A CTP camera takes its TCP commands on this port.
  uint16_t http_port = 8081;
  // How many times each "DH" camera answers one search probe (as some do on a busy network).
  int dh_answers = 1;
  // How long a CTP camera stays unreachable after an upload, on the Tick time.
  int64_t ctp_restart_ms = 30000;
  // Where the packet clips of the streams and SD files are read from ("": no media).
  std::string clips_dir = CAMERA_SIM_CLIPS_DIR;
  int frame_interval_ms = 40;  // between two packets of a video stream
  // Where the cameras sit: "" for 127.0.0.1 and loopback sockets. Any other address puts
  // camera i at that address plus i in a /24 network, and every socket and server binds all
  // of the machine's addresses and answers any sender: only for a network namespace of one's
  // own, where a camera moved to another address of the network is still reached (a local
  // route for the whole network).
  std::string address;
  // Every camera's login (the cameras' own, admin with an empty password, when `user` is "").
  std::string user;
  std::string password;
  // Changes camera `index` (from 0) before Start binds: another loopback address, DHCP mode,
  // another login. A "DH" camera's server listens on its own address when that is in
  // 127.0.0.0/8 (else on 127.0.0.1) and follows it when a set moves the camera.
  std::function<void(int index, SimCamera& camera)> customize;
};

inline constexpr int kMaxCameras = 250;

// `cameras` cameras whose search servers and HTTP servers take free loopback ports, with no
// media: what most tests start.
inline SimOptions FreePortsNoMedia(int cameras) {
  SimOptions options;
  options.cameras = cameras;
  options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
  options.clips_dir = "";
  return options;
}

// Reads the command line (without the program name): --cameras N, --ports BASE (BASE for "DH",
// BASE+1 for MO_I, BASE+2 for CTP, BASE+3 on for the HTTP ports; 0 for free ports throughout),
// --address A.B.C.D, --login USER[:PASSWORD], --help. False with `error` set for anything it cannot
// use; `help` is set for --help.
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
  uint16_t BinPort() const { return bin_port_; }

  // A snapshot of every camera, in camera order.
  std::vector<SimCamera> Cameras() const;

  // What CTP camera `index` went through (empty for other cameras).
  CtpCameraState CtpState(size_t index) const;
  // Changes what CTP camera `index` reports (its WiFi settings, networks, service state).
  void EditCtpState(size_t index, const std::function<void(CtpCameraState&)>& edit);
  // Faults for the later connections of CTP camera `index`.
  void SetCtpFaults(size_t index, const CtpFaults& faults);
  // The time is now `now_ms`: a camera whose upload connection has ended goes down until
  // now + the restart span, a camera whose span has passed listens again. With `settle`, first
  // waits (briefly, in real time) until the cameras' connections that a client closed have
  // been seen to end, so what the driver just did is counted.
  void Tick(int64_t now_ms, bool settle = true);
  // True while CTP camera `index` is down for its restart.
  bool CtpDown(size_t index) const;
  // The talk packets (type 8) that clients sent up the cameras' live video connections, whole
  // and in the order they arrived.
  std::vector<std::string> TalkPackets() const;

  std::function<void(const std::string&)> OnLog;

 private:
  // Each takes one datagram, sets `what` to a short account of it, and returns the replies.
  std::vector<Bytes> OnDh(const Bytes& datagram, std::string& what);
  std::vector<Bytes> OnMoi(const Bytes& datagram, std::string& what);
  std::vector<Bytes> OnCtp(const Bytes& datagram, std::string& what);
  std::vector<Bytes> OnBin(const Bytes& datagram, std::string& what);
  // Serves camera `index`'s CGI on `ip` (see SimOptions::customize) and `port` (0: any free
  // port) in place of its earlier server. Returns the port, or 0.
  uint16_t StartServer(size_t index, const std::string& ip, uint16_t port);
  struct CtpServer;
  // Listens for CTP camera `index` on `port` (0: any free port). Returns the port, or 0.
  uint16_t StartCtp(size_t index, uint16_t port);
  void ServeCtp(size_t index, int fd);
  // A MO_I camera's set_ddns.cgi, which logs in with cam_user and cam_pwd.
  fakes::HttpReply AnswerMoiCgi(size_t index, const fakes::HttpRecordedRequest& request,
                                const SimCamera& camera, std::string& what);
  fakes::HttpReply AnswerPlayer(size_t index, const fakes::HttpRecordedRequest& request,
                                const SimCamera& camera);
  fakes::HttpReply Stream(const fakes::HttpRecordedRequest& request, const SimCamera& camera,
                          std::string& what) const;
  void StopRetired();
  void Log(const std::string& line) const;
  // Where a camera at `ip` listens.
  std::string ServerAddress(const std::string& ip) const;
  // The address every search socket binds.
  std::string BindAddress() const { return options_.address.empty() ? "127.0.0.1" : "0.0.0.0"; }

  SimOptions options_;
  uint16_t dh_port_ = 0;
  uint16_t moi_port_ = 0;
  uint16_t ctp_port_ = 0;
  uint16_t bin_port_ = 0;
  std::unique_ptr<fakes::UdpPeer> dh_;
  std::unique_ptr<fakes::UdpPeer> moi_;
  std::unique_ptr<fakes::UdpPeer> ctp_;
  std::unique_ptr<fakes::UdpPeer> bin_;

  mutable platform::os::Mutex mutex_;
  // Changed by the owner's thread under mutex_, which it reads without; the others read it
  // under mutex_.
  std::vector<SimCamera> cameras_;
  // Made by Start before any server runs, read-only after.
  std::vector<std::string> live_clip_;   // packets of the live video
  std::vector<std::string> mjpeg_clip_;  // packets of stream 3, JPEG pictures
  std::vector<SimRecordFile> record_files_;
  mutable std::vector<std::string> talk_packets_ GUARDED_BY(mutex_);
  // One CGI server per "DH", MO_I and 0x10 camera (null for the others); servers left behind by a
  // port move are stopped later, outside the receive thread's answer path.
  std::vector<std::shared_ptr<fakes::HttpServer>> servers_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<fakes::HttpServer>> retired_;
  // One TCP command server per CTP camera (null for the others).
  std::vector<std::unique_ptr<CtpServer>> ctp_servers_;
};

}  // namespace camera_sim
