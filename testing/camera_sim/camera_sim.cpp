/*
 * Plays a set of network cameras for tests and manual tryouts. It answers four discovery protocols
 * over UDP, gives each DH, MO_I and 0x10 camera an HTTP server for its CGIs and media streams, and
 * gives each CTP camera a TCP command server. Start builds the camera records from SimOptions,
 * then starts the HTTP servers, the CTP listeners and the UDP peers for the kinds present; Stop
 * undoes this, receive threads first. UDP responder, HTTP handler and CTP connection threads all
 * share the records, server tables and CTP state under mutex_. A set that moves a camera's HTTP
 * port starts a new server and retires the old one, and Tick drives CTP restarts from the caller's
 * clock.
 */
#include "testing/camera_sim/camera_sim.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/os/mutex.h"
#include "testing/http_server.h"
#include "testing/loopback_acceptor.h"
#include "testing/media_server.h"
#include "testing/udp_peer.h"

namespace camera_sim {
namespace {

bool ParseNumber(std::string_view text, long low, long high, long& value) {
  // The whole text must be a decimal number inside [low, high]: "12x", "" and a value past the
  // range all fail.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// The request target with every password value replaced, for the log.
std::string MaskSecrets(const fakes::HttpRecordedRequest& request) {
  // Passwords, and the WiFi keys a set_wifi.cgi carries.
  static constexpr std::string_view kSecret[] = {"pwd",  "loginpas", "cam_pwd", "pswd",   "key1",
                                                 "key2", "key3",     "key4",    "wpa_psk"};
  std::string out = request.path;
  // Without a query the path comes back as it is, with no '?'.
  if (request.query.empty()) return out;
  out += '?';
  std::string_view rest = request.query;
  bool first = true;
  while (true) {
    // Walks the '&'-separated pairs in order and keeps even empty ones, so "a=1&&b" still rebuilds
    // as "a=1&&b".
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    if (!first) out += '&';
    first = false;
    bool secret = false;
    for (std::string_view s : kSecret) secret = secret || name == s;
    // Only a named secret that carries '=' is masked: "user=a&pwd=x" becomes "user=a&pwd=***",
    // while a bare "pwd" is kept.
    out += secret && eq != std::string_view::npos ? std::string(name) + "=***" : std::string(pair);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// The first bytes of a datagram the simulator did not understand, as hex.
std::string Head(const Bytes& bytes) {
  std::string out;
  // At most the first 8 bytes, space-separated: {0x01, 0xAB} gives "01 AB".
  for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    out += hex;
  }
  return out;
}

std::vector<std::string> ReadClip(const std::string& dir, const char* name) {
  // No clip directory means no packets. A file that cannot be opened reads as no bytes.
  if (dir.empty()) return {};
  std::ifstream in(dir + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return SplitPackets(bytes);
}

constexpr uint8_t kStatusAuthRefused = 200;
constexpr uint8_t kStatusRequestError = 202;
constexpr uint8_t kAudioPacket = 6;
constexpr uint8_t kTalkPacket = 8;
constexpr int kRecordStream = 4;
constexpr int kMjpegStream = 3;        // the cameras' JPEG picture stream
constexpr int kAudioIntervalMs = 128;  // 1024 samples at 8000 Hz in each 512-byte block

// Camera `index`'s place in the network of `address` (a /24), for --address.
void PlaceCamera(const std::string& address, int index, SimCamera& camera) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  const std::string net = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
  camera.ip = net + "." + std::to_string(d + static_cast<unsigned>(index));
  camera.netmask = "255.255.255.0";
  camera.gateway = net + ".1";
  camera.dns1 = camera.gateway;
  camera.dns2 = camera.gateway;
}

// "user:password" of a Basic authorization header; "" for anything else.
std::string BasicLogin(const std::string& header) {
  // Base64-decodes the text after "Basic ". Each digit adds 6 bits, and a byte is taken whenever 8
  // are pending: "YWI=" yields 'a' after the second digit and 'b' after the third, then '=' stops.
  // Any other character gives "".
  if (!header.starts_with("Basic ")) return "";
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : header.substr(6)) {
    if (c == '=') break;
    const size_t v = kDigits.find(c);
    if (v == std::string::npos) return "";
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Every byte as "%XX", so any text survives a query.
std::string PercentEncodeAll(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    // Each byte, letters included, becomes three characters: "a:" gives "%61%3A".
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// The restart request of the wizard's WiFi step carries its login only as Basic credentials,
// and none at all when the password is empty (the wizard sends them only when both are set): a
// camera without a password takes it as it is. Either way it becomes the login fields the
// camera's CGIs read; any other request, one that names its login fields itself (the player's),
// or a wrong login, is left as it came.
fakes::HttpRecordedRequest WithRestartLogin(const fakes::HttpRecordedRequest& request,
                                            const SimCamera& camera) {
  std::string_view path = request.path;
  // Removing 8 characters keeps the leading '/', so "/cgi-bin/reboot.cgi" compares as
  // "/reboot.cgi".
  if (path.starts_with("/cgi-bin/")) path.remove_prefix(8);
  // Prefixing '&' finds loginuse= as the first field or any later one, but not as the tail of
  // another name such as "xloginuse=".
  if (path != "/reboot.cgi" || ("&" + request.query).find("&loginuse=") != std::string::npos) {
    return request;
  }
  // With an Authorization header the decoded "user:password" must match exactly. Without one, only
  // a camera with an empty password counts as logged in.
  const bool login =
      request.HasHeader("Authorization")
          ? BasicLogin(request.Header("Authorization")) == camera.user + ":" + camera.password
          : camera.password.empty();
  if (!login) return request;
  // The fields are appended percent-encoded, so a user or password with '&' or '=' cannot split
  // into extra fields.
  fakes::HttpRecordedRequest out = request;
  out.query += "&loginuse=" + PercentEncodeAll(camera.user) +
               "&loginpas=" + PercentEncodeAll(camera.password);
  return out;
}

std::string Count(size_t n, const char* one, const char* many) {
  // Count(1, "reply", "replies") gives "1 reply"; 0 and 2 take the plural.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, bool& help,
                  std::string& error) {
  // --help only sets the flag; parsing goes on, so an error later in the list is still reported.
  help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Only a "--name=value" argument is split at its first '='; "-h" and plain names take their
    // value from the next argument.
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (name == "--help" || name == "-h") {
      help = true;
      continue;
    }
    if (name != "--cameras" && name != "--ports" && name != "--kinds" && name != "--address" &&
        name != "--login") {
      error = "unknown option " + args[i];
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      // The value argument is consumed, so the loop continues after it.
      value = args[++i];
    }
    long n = 0;
    if (name == "--kinds") {
      std::vector<SimKind> kinds;
      size_t from = 0;
      // `<=` lets the item after the last comma be read too. An empty item, as in "dh," or an
      // empty list, is refused.
      while (from <= value.size()) {
        const size_t comma = std::min(value.find(',', from), value.size());
        const std::string k = value.substr(from, comma - from);
        if (k == "dh") {
          kinds.push_back(SimKind::kDh);
        } else if (k == "moi") {
          kinds.push_back(SimKind::kMoi);
        } else if (k == "ctp") {
          kinds.push_back(SimKind::kCtp);
        } else if (k == "bin") {
          kinds.push_back(SimKind::kBin);
        } else {
          error = "--kinds takes a list of dh, moi, ctp and bin, such as dh,bin";
          return false;
        }
        from = comma + 1;
      }
      options.kinds = kinds;
      continue;
    }
    if (name == "--address") {
      unsigned d = 0;
      // The %*u fields skip the first three parts, so d is the last part and must lie in 1..254.
      if (!IsDotted(value) || std::sscanf(value.c_str(), "%*u.%*u.%*u.%u", &d) != 1 || d < 1 ||
          d > 254 || value.starts_with("127.") || value.starts_with("0.")) {
        error = "--address takes an IPv4 host address outside 127.0.0.0/8";
        return false;
      }
      options.address = value;
      continue;
    }
    if (name == "--login") {
      const size_t colon = value.find(':');
      options.user = value.substr(0, colon);
      options.password = colon == std::string::npos ? "" : value.substr(colon + 1);
      // The user needs 1 to 31 characters and the password at most 31; "admin" alone gives an
      // empty password.
      if (options.user.empty() || options.user.size() > 31 || options.password.size() > 31) {
        error = "--login takes USER[:PASSWORD], each at most 31 characters";
        return false;
      }
      continue;
    }
    if (name == "--cameras") {
      if (!ParseNumber(value, 1, kMaxCameras, n)) {
        error = "--cameras takes a number from 1 to " + std::to_string(kMaxCameras);
        return false;
      }
      options.cameras = static_cast<int>(n);
    } else {
      // The top base is 65532, so BASE+3 still fits in 16 bits.
      if (!ParseNumber(value, 0, 65535 - 3, n)) {
        error = "--ports takes a port number (0: free ports)";
        return false;
      }
      const auto base = static_cast<uint16_t>(n);
      options.dh_port = base;
      // Base 0 keeps every port 0, so each listener takes any free port.
      options.moi_port = base == 0 ? 0 : static_cast<uint16_t>(base + 1);
      options.ctp_port = base == 0 ? 0 : static_cast<uint16_t>(base + 2);
      // The 0x10 search always takes a free port, whatever the base.
      options.bin_port = 0;  // any free port
      options.http_port = base == 0 ? 0 : static_cast<uint16_t>(base + 3);
    }
  }
  return true;
}

std::string SimUsage() {
  return "usage: camera_sim [--cameras N] [--ports BASE] [--kinds LIST] [--address A.B.C.D]\n"
         "                  [--login USER[:PASSWORD]]\n"
         "\n"
         "Plays N cameras (default 1) on 127.0.0.1. Their kinds take turns: camera 1 answers\n"
         "the \"DH\" search, camera 2 MO_I, camera 3 CTP/1.0, camera 4 \"DH\" again, and so on.\n"
         "Every \"DH\" camera serves get_params.cgi on its HTTP port (login admin, empty\n"
         "password), and the player's commands there: settings reads and writes, pan/tilt,\n"
         "restart, a WiFi scan list and a listing of two SD-card files of 2 January 2024.\n"
         "The same port streams media packets: /livestream.cgi plays the H.264 test clip in a\n"
         "loop (stream id 3 a JPEG picture clip; stream id 4 plays an SD-card file from a byte\n"
         "offset, then closes),\n"
         "/audiostream.cgi sends audio blocks; a wrong login gets status packet 200. Every CTP\n"
         "camera takes CTP/1.0 commands and firmware uploads on TCP at its port (login admin,\n"
         "empty password) and restarts after an upload. One line is printed for each datagram,\n"
         "CGI request and CTP connection.\n"
         "\n"
         "  --cameras N    number of cameras, 1 to " +
         std::to_string(kMaxCameras) +
         "\n"
         "  --ports BASE   \"DH\" on BASE, MO_I on BASE+1, CTP on BASE+2, HTTP ports from BASE+3,\n"
         "                 the 0x10 search on a free port; 0 takes free ports. Default: the\n"
         "                 cameras' own ports, \"DH\" 8600, MO_I 10000, CTP 7999, 0x10 6801,\n"
         "                 HTTP from 8081.\n"
         "  --kinds LIST   the kinds the cameras take in turn, from dh, moi, ctp and bin (the\n"
         "                 0x10 protocol's cameras: search, address set, and their CGIs with\n"
         "                 the WiFi scan and write); default dh,moi,ctp.\n"
         "  --login USER[:PASSWORD]  every camera's login (default admin, empty password)\n"
         "  --address A.B.C.D  the cameras sit at A.B.C.D, A.B.C.D+1, ... (a /24 network), and\n"
         "                 every socket listens on all addresses and answers any sender. Only\n"
         "                 for a network namespace of your own (scripts/tryout.sh makes one).\n"
         "\n"
         "Start the simulator before the wizard (the wizard's listeners move aside from ports\n"
         "it holds), then run the wizard with QUORVIN_BROADCAST=127.0.0.1. Point the player at\n"
         "127.0.0.1 and the HTTP port shown.\n";
}

struct CameraSim::CtpServer {
  fakes::LoopbackAcceptor acceptor;
  uint16_t port = 0;
  CtpCameraState state;
  CtpFaults faults;
  // Counted up and down by ServeCtp under mutex_; Tick's settle wait watches it through `closed`.
  int open = 0;                  // connections being served
  bool restart_pending = false;  // an upload connection has ended
  bool down = false;
  // Time in the milliseconds of Tick's now_ms at which a down camera listens again.
  int64_t back_at = 0;
  platform::os::CondVar closed;  // with the simulator's mutex
};

CameraSim::CameraSim(SimOptions options) : options_(options) {}

CameraSim::~CameraSim() { Stop(); }

bool CameraSim::Start(std::string& error) {
  // Start can run again: anything already running is stopped first.
  Stop();
  if (options_.cameras < 1 || options_.cameras > kMaxCameras) {
    error = "the number of cameras must be from 1 to " + std::to_string(kMaxCameras);
    return false;
  }
  // HTTP ports run BASE+3, BASE+4, and so on: 65530 with 7 cameras would need 65536 and is
  // refused.
  if (options_.http_port != 0 && options_.http_port + options_.cameras - 1 > 65535) {
    error = "the HTTP ports would run past 65535";
    return false;
  }
  // Clips are read before any server starts, because stream handlers read these members.
  live_clip_ = ReadClip(options_.clips_dir, "testsrc_320x240.pkt");
  mjpeg_clip_ = ReadClip(options_.clips_dir, "testsrc_176x144_mjpeg.pkt");
  record_files_ = MakeRecordFiles(live_clip_, ReadClip(options_.clips_dir, "testsrc_176x144.pkt"));
  {
    platform::os::MutexLock lock(mutex_);
    cameras_.clear();
    // One server slot per camera, so StartServer can index by camera; non-HTTP cameras keep
    // nullptr.
    servers_.assign(options_.cameras, nullptr);
    for (int i = 0; i < options_.cameras; ++i) {
      // Cameras without a server of their own advertise the usual web port.
      const uint16_t port =
          options_.http_port == 0 ? 80 : static_cast<uint16_t>(options_.http_port + i);
      const std::vector<SimKind>& kinds = options_.kinds;
      // Kinds repeat in turn: with {dh, bin}, camera index 3 takes kinds[1], bin.
      cameras_.push_back(kinds.empty() ? MakeCamera(i, port)
                                       : MakeCamera(i, port, kinds[i % kinds.size()]));
      if (!options_.address.empty()) PlaceCamera(options_.address, i, cameras_.back());
      if (!options_.user.empty()) {
        cameras_.back().user = options_.user;
        cameras_.back().password = options_.password;
      }
      // The customize hook runs last, so it can override the address and login set above.
      if (options_.customize) options_.customize(i, cameras_.back());
    }
  }

  // Records which kinds exist, so only their UDP peers start below.
  bool any[4] = {false, false, false, false};
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const SimKind kind = cameras_[i].kind;
    any[static_cast<int>(kind)] = true;
    if (kind != SimKind::kDh && kind != SimKind::kMoi && kind != SimKind::kBin) continue;
    // Port 0 asks for a free port; the bound port then replaces the advertised one in the record.
    const uint16_t wanted = options_.http_port == 0 ? 0 : cameras_[i].http_port;
    const uint16_t port = StartServer(i, cameras_[i].ip, wanted);
    if (port == 0) {
      error = "cannot listen on TCP " + ServerAddress(cameras_[i].ip) + ":" +
              std::to_string(wanted) + " (HTTP of camera " + std::to_string(i + 1) + ")";
      Stop();
      return false;
    }
    platform::os::MutexLock lock(mutex_);
    cameras_[i].http_port = port;
  }
  ctp_servers_.clear();
  // One slot per camera, filled only for CTP cameras; the CTP accessors check for nullptr.
  ctp_servers_.resize(cameras_.size());
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (cameras_[i].kind != SimKind::kCtp) continue;
    ctp_servers_[i] = std::make_unique<CtpServer>();
    const uint16_t wanted = options_.http_port == 0 ? 0 : cameras_[i].http_port;
    const uint16_t port = StartCtp(i, wanted);
    if (port == 0) {
      error = "cannot listen on TCP " + BindAddress() + ":" + std::to_string(wanted) +
              " (CTP of camera " + std::to_string(i + 1) + ")";
      Stop();
      return false;
    }
    platform::os::MutexLock lock(mutex_);
    // A CTP camera's port field holds its CTP listener port.
    cameras_[i].http_port = port;
  }

  using Handler = std::vector<Bytes> (CameraSim::*)(const Bytes&, std::string&);
  struct Protocol {
    SimKind kind;
    const char* name;
    uint16_t wanted;
    std::unique_ptr<fakes::UdpPeer>* peer;
    uint16_t* bound;
    Handler handler;
  };
  const Protocol protocols[] = {
      {SimKind::kDh, "DH", options_.dh_port, &dh_, &dh_port_, &CameraSim::OnDh},
      {SimKind::kMoi, "MO_I", options_.moi_port, &moi_, &moi_port_, &CameraSim::OnMoi},
      {SimKind::kCtp, "CTP", options_.ctp_port, &ctp_, &ctp_port_, &CameraSim::OnCtp},
      {SimKind::kBin, "0x10", options_.bin_port, &bin_, &bin_port_, &CameraSim::OnBin},
  };
  for (const Protocol& p : protocols) {
    if (!any[static_cast<int>(p.kind)]) continue;
    auto peer = std::make_unique<fakes::UdpPeer>();
    fakes::UdpPeer* raw = peer.get();
    const std::string name = p.name;
    const Handler handler = p.handler;
    // The responder runs on the peer's receive thread; `raw` stays valid because Stop stops the
    // peer before destroying it.
    peer->SetResponder([this, raw, name, handler](const fakes::ReceivedDatagram& d) {
      // The simulator keeps no history of its own; a long run must not grow.
      raw->ClearReceived();
      // A set waits for its acknowledgement briefly: leave old servers for a later datagram.
      if (!IsDhSetCommand(d.bytes.data(), d.bytes.size())) StopRetired();
      std::string what;
      // Calls the protocol's member handler, which fills `what` for the log line.
      std::vector<Bytes> replies = (this->*handler)(d.bytes, what);
      Log(name + " " + d.from_ip + ":" + std::to_string(d.from_port) + " -> " +
          std::to_string(raw->port()) + ", " + Count(d.bytes.size(), "byte", "bytes") + ": " +
          what);
      std::vector<fakes::UdpReply> out;
      for (Bytes& b : replies) {
        fakes::UdpReply reply;
        reply.bytes = std::move(b);
        out.push_back(std::move(reply));
      }
      return out;
    });
    const uint16_t port = peer->Start(p.wanted, BindAddress());
    if (port == 0) {
      error = "cannot bind UDP " + BindAddress() + ":" + std::to_string(p.wanted) + " (" + p.name +
              " search); is another simulator or the wizard already running?";
      Stop();
      return false;
    }
    *p.bound = port;
    *p.peer = std::move(peer);
  }
  return true;
}

void CameraSim::Stop() {
  // Receive threads first: after them nothing starts or moves a server.
  for (auto* peer : {&dh_, &moi_, &ctp_, &bin_}) {
    // Stop() is called before reset(), so no responder is running when the peer is destroyed.
    if (*peer) (*peer)->Stop();
    peer->reset();
  }
  dh_port_ = moi_port_ = ctp_port_ = bin_port_ = 0;
  std::vector<std::shared_ptr<fakes::HttpServer>> servers;
  {
    platform::os::MutexLock lock(mutex_);
    servers.swap(servers_);
    // Retired servers are stopped here as well, so none outlives the simulator.
    for (auto& s : retired_) servers.push_back(std::move(s));
    retired_.clear();
  }
  // Outside the lock: a connection thread being joined may be waiting for it.
  for (auto& s : servers) {
    if (s) s->Stop();
  }
  for (auto& c : ctp_servers_) {
    // CTP listeners stop last; their connection threads take mutex_, which is free here.
    if (c) c->acceptor.Stop();
  }
  ctp_servers_.clear();
}

std::vector<SimCamera> CameraSim::Cameras() const {
  platform::os::MutexLock lock(mutex_);
  return cameras_;
}

std::vector<Bytes> CameraSim::OnDh(const Bytes& datagram, std::string& what) {
  const uint8_t* data = datagram.data();
  const size_t size = datagram.size();
  std::vector<Bytes> replies;
  if (IsDhSearchProbe(data, size)) {
    for (const SimCamera& c : Cameras()) {
      if (c.kind != SimKind::kDh) continue;
      // Each DH camera answers dh_answers times: 2 cameras with dh_answers 3 give 6 replies.
      for (int i = 0; i < options_.dh_answers; ++i) replies.push_back(EncodeDhSearchReply(c));
    }
    what = "search probe, " + Count(replies.size(), "reply", "replies");
    return replies;
  }
  if (!IsDhSetCommand(data, size)) {
    what = "ignored (" + Head(datagram) + ")";
    return replies;
  }
  what = "set request for no camera here";
  // Works on a copy: ApplyDhSet edits `next`, and StartServer takes mutex_ itself, so it runs
  // unlocked.
  const std::vector<SimCamera> cameras = Cameras();
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].kind != SimKind::kDh) continue;
    SimCamera next = cameras[i];
    const SetOutcome outcome = ApplyDhSet(data, size, next);
    if (outcome == SetOutcome::kOtherCamera) continue;
    what = "set request for " + MacText(next.mac);
    bool accepted = outcome == SetOutcome::kApplied;
    if (!accepted) {
      what += ": refused (login or values)";
    } else if ((next.http_port != cameras[i].http_port ||
                ServerAddress(next.ip) != ServerAddress(cameras[i].ip)) &&
               StartServer(i, next.ip, next.http_port) == 0) {
      accepted = false;
      what += ": refused (HTTP port " + std::to_string(next.http_port) + " is taken)";
    } else {
      platform::os::MutexLock lock(mutex_);
      // The record changes only on success, so a refused set leaves the camera as it was.
      cameras_[i] = next;
      what += ": now " + next.ip + ", HTTP port " + std::to_string(next.http_port);
    }
    // Every camera the set addressed gets an acknowledgement, accepted or refused.
    replies.push_back(EncodeDhSetAck(accepted));
  }
  return replies;
}

std::vector<Bytes> CameraSim::OnMoi(const Bytes& datagram, std::string& what) {
  const int opcode = MoiOpcode(datagram.data(), datagram.size());
  std::vector<Bytes> replies;
  if (opcode == 0) {
    for (const SimCamera& c : Cameras()) {
      if (c.kind == SimKind::kMoi) replies.push_back(EncodeMoiSearchReply(c));
    }
    what = "MO_I search, " + Count(replies.size(), "reply", "replies");
  } else if (opcode == 2) {
    what = "MO_I set for no camera here";
    // MO_I and CTP sets edit the records in place under the lock and send no reply.
    platform::os::MutexLock lock(mutex_);
    for (SimCamera& c : cameras_) {
      if (c.kind != SimKind::kMoi) continue;
      const SetOutcome outcome = ApplyMoiSet(datagram.data(), datagram.size(), c);
      if (outcome == SetOutcome::kOtherCamera) continue;
      what = "MO_I set for " + c.id +
             (outcome == SetOutcome::kApplied
                  ? ": now " + c.ip + ", HTTP port " + std::to_string(c.http_port)
                  : std::string(": refused (login or values)"));
    }
  } else {
    // The port is shared with another search that these cameras do not answer.
    what = "ignored (" + Head(datagram) + ")";
  }
  return replies;
}

std::vector<Bytes> CameraSim::OnCtp(const Bytes& datagram, std::string& what) {
  const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  std::vector<Bytes> replies;
  if (IsCtpSearch(text)) {
    for (const SimCamera& c : Cameras()) {
      if (c.kind == SimKind::kCtp) replies.push_back(EncodeCtpSearchReply(c));
    }
    what = "CTP search, " + Count(replies.size(), "reply", "replies");
  } else if (IsCtpSetCommand(text)) {
    what = "CTP setip for no camera here";
    platform::os::MutexLock lock(mutex_);
    for (SimCamera& c : cameras_) {
      if (c.kind != SimKind::kCtp) continue;
      const SetOutcome outcome = ApplyCtpSet(text, c);
      if (outcome == SetOutcome::kOtherCamera) continue;
      what = "CTP setip for " + MacText(c.mac) +
             (outcome == SetOutcome::kApplied
                  ? ": now " + c.ip + ", port " + std::to_string(c.http_port)
                  : std::string(": refused (length, password or values)"));
    }
  } else {
    what = "ignored (" + Head(datagram) + ")";
  }
  return replies;
}

std::vector<Bytes> CameraSim::OnBin(const Bytes& datagram, std::string& what) {
  const uint8_t* data = datagram.data();
  const size_t size = datagram.size();
  std::vector<Bytes> replies;
  const int type = BinType(data, size);
  // 0x0F01 is the search; each 0x10 camera answers with its description.
  if (type == 0x0F01) {
    for (const SimCamera& c : Cameras()) {
      if (c.kind == SimKind::kBin) replies.push_back(EncodeBinDescription(c));
    }
    what = "0x10 search, " + Count(replies.size(), "reply", "replies");
    return replies;
  }
  if (type != 0x0F02) {
    // The wizard's answers to a description (0x0F0F) and any other datagram.
    what = "ignored (" + Head(datagram) + ")";
    return replies;
  }
  what = "0x10 set for no camera here";
  const std::vector<SimCamera> cameras = Cameras();
  // Same flow as OnDh, but the 0x10 set sends no acknowledgement.
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].kind != SimKind::kBin) continue;
    SimCamera next = cameras[i];
    const SetOutcome outcome = ApplyBinSet(data, size, next);
    if (outcome == SetOutcome::kOtherCamera) continue;
    what = "0x10 set for " + MacText(next.mac);
    if (outcome != SetOutcome::kApplied) {
      what += ": refused (values)";
    } else if ((next.http_port != cameras[i].http_port ||
                ServerAddress(next.ip) != ServerAddress(cameras[i].ip)) &&
               StartServer(i, next.ip, next.http_port) == 0) {
      what += ": refused (HTTP port " + std::to_string(next.http_port) + " is taken)";
    } else {
      platform::os::MutexLock lock(mutex_);
      cameras_[i] = next;
      what += ": now " + next.ip + ", HTTP port " + std::to_string(next.http_port);
    }
  }
  return replies;
}

uint16_t CameraSim::StartServer(size_t index, const std::string& ip, uint16_t port) {
  auto server = std::make_shared<fakes::HttpServer>();
  server->SetAddress(ServerAddress(ip));
  // Each request copies the camera record under the lock, so later sets are seen; the copy is
  // answered without the lock.
  server->HandleOther([this, index](const fakes::HttpRecordedRequest& request) {
    SimCamera camera;
    {
      platform::os::MutexLock lock(mutex_);
      if (index >= cameras_.size()) return fakes::Text(503, "Service Unavailable");
      camera = cameras_[index];
    }
    fakes::HttpReply reply;
    std::string what;
    if (request.path == "/get_params.cgi") {
      // get_params.cgi checks the decoded user and pwd query fields and answers 200 either way,
      // with "Auth Failed" on a mismatch.
      const bool login = PercentDecode(request.QueryValue("user")) == camera.user &&
                         PercentDecode(request.QueryValue("pwd")) == camera.password;
      reply = fakes::Text(200, login ? EncodeGetParams(camera) : "Auth Failed\r\n");
    } else if (camera.kind == SimKind::kMoi) {
      reply = AnswerMoiCgi(index, request, camera, what);
    } else if (camera.kind == SimKind::kBin) {
      if (request.path == "/get_status.cgi") {
        // Read without a login, as the wizard's access check does.
        reply = fakes::Text(200, "var sys_ver=\"" + camera.version + "\";\r\n");
      } else if (request.path == "/cgi-bin/get_wifi_scan_result.cgi") {
        // The scan result lives at the plain path only; its "/cgi-bin/" twin does not exist.
        reply = fakes::Text(404, "Not Found");
      } else if (request.path == "/cgi-bin/wifi_scan.cgi" ||
                 request.path == "/cgi-bin/set_wifi.cgi" || request.path == "/cgi-bin/reboot.cgi" ||
                 request.path == "/get_wifi_scan_result.cgi") {
        fakes::HttpRecordedRequest plain = WithRestartLogin(request, camera);
        // "/cgi-bin/set_wifi.cgi" becomes "/set_wifi.cgi" before the shared player handler sees
        // it.
        if (plain.path.starts_with("/cgi-bin/")) plain.path.erase(0, 8);
        reply = AnswerPlayer(index, plain, camera);
      } else {
        reply = fakes::Text(404, "Not Found");
      }
    } else if (request.path == "/livestream.cgi" || request.path == "/audiostream.cgi") {
      reply = Stream(request, camera, what);
    } else {
      // Any other path goes to the player's CGI handler, with Basic credentials of a restart
      // turned into login fields.
      reply = AnswerPlayer(index, WithRestartLogin(request, camera), camera);
    }
    // The log masks password fields and notes an "Auth Failed" body beside the status.
    Log("CGI camera " + std::to_string(index + 1) + ": " + request.method + " " +
        MaskSecrets(request) + " -> " + std::to_string(reply.status) +
        (reply.body.starts_with("Auth Failed") ? " Auth Failed" : "") +
        (what.empty() ? "" : ", " + what));
    return reply;
  });
  const uint16_t bound = server->Start(port);
  // A failed bind leaves the current server in its slot.
  if (bound == 0) return 0;
  platform::os::MutexLock lock(mutex_);
  // The replaced server is only moved to retired_; StopRetired or Stop stops it later, outside
  // this call.
  if (servers_[index]) retired_.push_back(std::move(servers_[index]));
  servers_[index] = std::move(server);
  return bound;
}

std::string CameraSim::ServerAddress(const std::string& ip) const {
  // With --address every server listens on all addresses.
  if (!options_.address.empty()) return "0.0.0.0";
  // Its own address when that is a loopback one.
  return ip.starts_with("127.") && IsDotted(ip) ? ip : "127.0.0.1";
}

uint16_t CameraSim::StartCtp(size_t index, uint16_t port) {
  CtpServer& server = *ctp_servers_[index];
  server.acceptor.SetAddress(BindAddress() == "0.0.0.0" ? "0.0.0.0" : "127.0.0.1");
  // Every accepted connection runs ServeCtp for this camera.
  const uint16_t bound =
      server.acceptor.Start(port, 16, [this, index](int fd, size_t) { ServeCtp(index, fd); });
  // The bound port is remembered, so a restart listens on the same port again.
  if (bound != 0) server.port = bound;
  return bound;
}

void CameraSim::ServeCtp(size_t index, int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  CtpServer& server = *ctp_servers_[index];
  std::unique_ptr<CtpSession> session;
  {
    platform::os::MutexLock lock(mutex_);
    ++server.open;
    ++server.state.connections;
    // The session holds the shared state and faults, so every Feed below runs under mutex_ too.
    session = std::make_unique<CtpSession>(cameras_[index], server.state, server.faults);
  }
  Log("CTP camera " + std::to_string(index + 1) + ": connection");
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A peer close (0) or a receive error ends the connection.
    if (got <= 0) break;
    CtpOutput out;
    {
      platform::os::MutexLock lock(mutex_);
      session->Feed(std::string_view(buffer, static_cast<size_t>(got)), out);
    }
    bool sent = true;
    for (size_t i = 0; i < out.writes.size() && sent; ++i) {
      // A pause between writes, so the client sees them apart.
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sent = fakes::SendAllBytes(fd, out.writes[i]);
    }
    // Ends on a failed write or when the session's output asks to close.
    if (!sent || out.close) break;
  }
  platform::os::MutexLock lock(mutex_);
  // An upload marks the camera for restart only now that its connection has ended; Tick carries it
  // out.
  if (session->Uploaded()) server.restart_pending = true;
  --server.open;
  // Wakes Tick's settle wait to recheck the count of open connections.
  server.closed.NotifyAll();
}

CtpCameraState CameraSim::CtpState(size_t index) const {
  platform::os::MutexLock lock(mutex_);
  // A default state for an index that is out of range or not a CTP camera.
  if (index >= ctp_servers_.size() || !ctp_servers_[index]) return {};
  return ctp_servers_[index]->state;
}

void CameraSim::SetCtpFaults(size_t index, const CtpFaults& faults) {
  platform::os::MutexLock lock(mutex_);
  if (index < ctp_servers_.size() && ctp_servers_[index]) ctp_servers_[index]->faults = faults;
}

void CameraSim::EditCtpState(size_t index, const std::function<void(CtpCameraState&)>& edit) {
  platform::os::MutexLock lock(mutex_);
  if (index < ctp_servers_.size() && ctp_servers_[index]) edit(ctp_servers_[index]->state);
}

bool CameraSim::CtpDown(size_t index) const {
  platform::os::MutexLock lock(mutex_);
  return index < ctp_servers_.size() && ctp_servers_[index] && ctp_servers_[index]->down;
}

void CameraSim::Tick(int64_t now_ms, bool settle) {
  for (size_t i = 0; i < ctp_servers_.size(); ++i) {
    if (!ctp_servers_[i]) continue;
    CtpServer& server = *ctp_servers_[i];
    bool stop = false;
    bool start = false;
    {
      platform::os::MutexLock lock(mutex_);
      if (settle) {
        // With `settle`, waits up to 5 s for every connection to end, so a just-finished upload's
        // restart is seen in this Tick.
        server.closed.WaitFor(mutex_, std::chrono::seconds(5),
                              [&]() REQUIRES(mutex_) { return server.open == 0; });
      }
      // An upload restarts the camera once its connection ended; a "restart" command at once.
      if (server.restart_pending || server.state.restart_requested) {
        server.restart_pending = false;
        server.state.restart_requested = false;
        server.down = true;
        // now_ms 1000 with ctp_restart_ms 3000 gives back_at 4000; the first Tick at 4000 or later
        // listens again.
        server.back_at = now_ms + options_.ctp_restart_ms;
        ++server.state.restarts;
        server.state.upgrade_mode = false;
        stop = true;
      }
      // With ctp_restart_ms 0, the same Tick stops and restarts the listener.
      start = server.down && now_ms >= server.back_at;
    }
    // Outside the lock: stopping joins connection threads, which take it.
    if (stop) {
      server.acceptor.Stop();
      Log("CTP camera " + std::to_string(i + 1) + ": restarting");
    }
    if (start) {
      // StartCtp runs unlocked. On failure `down` stays true, so the next Tick tries again.
      const bool up = StartCtp(i, server.port) != 0;
      platform::os::MutexLock lock(mutex_);
      server.down = !up;
      Log("CTP camera " + std::to_string(i + 1) +
          (up ? ": back" : ": cannot listen again on " + std::to_string(server.port)));
    }
  }
}

fakes::HttpReply CameraSim::AnswerMoiCgi(size_t index, const fakes::HttpRecordedRequest& request,
                                         const SimCamera& camera, std::string& what) {
  if (request.path != "/set_ddns.cgi") return fakes::Text(404, "Not Found");
  const auto field = [&](const char* name) { return PercentDecode(request.QueryValue(name)); };
  // A wrong camera login gets status 200 with an "Unauthorized" body, not an HTTP error.
  if (field("cam_user") != camera.user || field("cam_pwd") != camera.password) {
    what = "Unauthorized";
    return fakes::Text(200, "Unauthorized\r\n");
  }
  platform::os::MutexLock lock(mutex_);
  if (index < cameras_.size()) {
    SimCamera& c = cameras_[index];
    c.ddns_id = field("user");
    c.ddns_password = field("pwd");
    c.ddns_server = field("proxy_svr");
    // atoi then to_string normalises the value: "07" is stored as "7", and "abc" as "0".
    c.settings["ddns_service"] = std::to_string(std::atoi(field("service").c_str()));
  }
  what = "DDNS set";
  return fakes::Text(200, "ok\r\n");
}

fakes::HttpReply CameraSim::AnswerPlayer(size_t index, const fakes::HttpRecordedRequest& request,
                                         const SimCamera& camera) {
  SimCamera next = camera;
  // The player names its CGIs without a leading "/", the setup wizard with one.
  std::string_view path = request.path;
  // With the leading '/' removed, "/get_status.cgi" and "get_status.cgi" reach the same answer.
  if (path.starts_with('/')) path.remove_prefix(1);
  PlayerCgiAnswer answer = AnswerPlayerCgi(path, request.query, record_files_, next);
  if (!answer.known) return fakes::Text(404, "Not Found");
  bool apply = answer.login_ok;
  // A change of HTTP port needs a new server first. If that port is taken, the change is dropped
  // and the body reports an error.
  if (apply && answer.moved_port && StartServer(index, next.ip, next.http_port) == 0) {
    apply = false;
    answer.body = "var result=\"error\";\r\n";
  }
  if (apply) {
    platform::os::MutexLock lock(mutex_);
    // Only a logged-in request changes the record.
    if (index < cameras_.size()) cameras_[index] = next;
  }
  // The cameras write the length header their own way, with a small l.
  fakes::HttpReply reply = fakes::Text(200, answer.body);
  reply.content_length = -2;
  // The length header is added by hand with the body's size.
  reply.headers.emplace_back("Content-length", std::to_string(answer.body.size()));
  return reply;
}

fakes::HttpReply CameraSim::Stream(const fakes::HttpRecordedRequest& request,
                                   const SimCamera& camera, std::string& what) const {
  fakes::HttpReply reply;
  const bool login = QueryField(request.query, "user") == camera.user &&
                     QueryField(request.query, "pwd") == camera.password;
  const bool audio = request.path == "/audiostream.cgi";
  int stream_id = 0;
  const std::string id_text = QueryField(request.query, "streamid");
  // from_chars leaves stream_id 0 on a missing or bad field, so such a request plays the live
  // clip.
  std::from_chars(id_text.data(), id_text.data() + id_text.size(), stream_id);
  std::vector<std::string> packets;
  bool loop = true;
  int interval = audio ? kAudioIntervalMs : options_.frame_interval_ms;
  if (!login) {
    // A wrong login gets one status packet and the stream ends.
    packets = {fakes::MediaPacket(kStatusAuthRefused, "", 0)};
    loop = false;
    what = "login refused";
  } else if (audio) {
    packets = {fakes::MediaPacket(kAudioPacket, std::string(512, '\x08'), 0)};
    what = "audio";
  } else if (stream_id == kRecordStream) {
    loop = false;
    const std::string name = QueryField(request.query, "filename");
    long long offset = 0;
    const std::string offset_text = QueryField(request.query, "offset");
    std::from_chars(offset_text.data(), offset_text.data() + offset_text.size(), offset);
    what = "no SD-card file " + name;
    // The error packet stands unless a file of that name is found.
    packets = {fakes::MediaPacket(kStatusRequestError, "", 0)};
    for (const SimRecordFile& f : record_files_) {
      if (f.name != name) continue;
      packets = PacketsFrom(f, offset);
      what = "SD-card file " + name + " from byte " + std::to_string(offset) + ", " +
             Count(packets.size(), "packet", "packets");
    }
  } else if (stream_id == kMjpegStream) {
    packets = mjpeg_clip_;
    what = "live JPEG pictures, stream 3";
  } else {
    packets = live_clip_;
    what = "live video, stream " + std::to_string(stream_id);
  }
  // Only live video and JPEG streams accept talk audio sent back by the client.
  if (login && !audio && stream_id != kRecordStream) {
    // Talk audio comes up the live video connection as whole packets.
    auto pending = std::make_shared<std::string>();
    reply.received = [this, pending](std::string_view bytes) {
      pending->append(bytes);
      // Only whole packets are taken; a partial tail stays pending. With 40 bytes pending and one
      // 36-byte packet, used is 36 and 4 bytes wait for the next read.
      const std::vector<std::string> whole = SplitPackets(*pending);
      size_t used = 0;
      platform::os::MutexLock lock(mutex_);
      for (const std::string& p : whole) {
        used += p.size();
        // Byte 4 holds the packet type; only talk packets are kept.
        if (static_cast<uint8_t>(p[4]) == kTalkPacket) talk_packets_.push_back(p);
      }
      pending->erase(0, used);
    };
  }
  reply.raw = [packets, loop, interval](const fakes::HttpReply::RawWrite& write,
                                        const fakes::HttpReply::RawPause& pause) {
    // Counting starts at 0 for each connection.
    uint32_t sequence = 0;
    do {
      for (const std::string& p : packets) {
        std::string packet = p;
        if (loop) {
          // A looping stream keeps counting, as a camera's does.
          for (int i = 0; i < 4; ++i) packet[12 + i] = static_cast<char>(sequence >> (8 * i));
        }
        ++sequence;
        // A failed write or pause, such as after the client has gone, ends the stream.
        if (!write(packet) || !pause(interval)) return;
      }
    } while (loop && !packets.empty());
  };
  return reply;
}

void CameraSim::StopRetired() {
  std::vector<std::shared_ptr<fakes::HttpServer>> retired;
  {
    platform::os::MutexLock lock(mutex_);
    // The list is taken under the lock and the servers are stopped outside it, because their
    // connection threads may need the lock to finish.
    retired.swap(retired_);
  }
  for (auto& s : retired) s->Stop();
}

std::vector<std::string> CameraSim::TalkPackets() const {
  platform::os::MutexLock lock(mutex_);
  return talk_packets_;
}

void CameraSim::Log(const std::string& line) const {
  // Lines are dropped when no OnLog handler is set.
  if (OnLog) OnLog(line);
}

}  // namespace camera_sim
