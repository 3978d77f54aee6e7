// Discovery at scale: N cameras on loopback, each answering the "DH", MO_I, CTP/1.0 and 0x10
// searches at once (4 N rows), against the advanced page with its real search passes, device
// list and list view, shown on a headless main loop. One pass a second, as the page's timer
// runs them; after each of the first three passes the benchmark reports:
//   rows_pN     rows listed one second after pass N
//   cpu_ms_pN   CPU time of the main thread during that second (the pass and every reply)
// and for the whole run:
//   kernel_drops  datagrams the system dropped on receive (RcvbufErrors of /proc/net/snmp,
//                 after less before; every program of the network namespace counts, so run
//                 it in one of its own: unshare -n sh -c 'ip link set lo up; ./discovery_bench')
//   queue_drops   datagrams the listeners' own queues had no room for
//
// BM_LargeSiteSteady is the program as a large site's user sees it: 1,000 cameras a protocol,
// the program's window with the advanced page shown, a pass every second for 30 s, and reports
//   cpu_pct       CPU of the whole process (every thread but the cameras') over the 30 s, in
//                 percent of one core
//   rows_p1       rows listed one second after the first pass; rows_end after the last
// It paints the real view when DISPLAY names a display, else offscreen. Under an Xvfb of its
// own, run it as the README says: in its own network namespace, Xvfb takes display :0, so it
// needs a /tmp and a /var/lib/xkb of its own too, or it would replace a desktop's socket file
// and write its keyboard map file.
//
// BM_Flood is the same window with 100 real cameras a protocol while a flood of 1,500
// datagrams a second (junk, and replies of made-up cameras, some with bytes changed) reaches
// the five listeners for 60 s (DISCOVERY_FLOOD_SECONDS), passes every second all along. It
// reports
//   rss_mb_*      the process's resident memory before the flood, after a third and two
//                 thirds of it, at its end, and the most while it lasted
//   cpu_pct_flood CPU of the process (but the cameras) while the flood lasted, in percent of
//                 one core
//   queue_kb_peak the most the five queues held at once, each counted at its own peak
//   dropped, rejected   datagrams dropped by the queues' bounds, and refused for their form
//   drain_s       seconds from the flood's end until nothing waits in the queues
//   junk_rows_end rows of made-up cameras after 31 more passes (the longest life of a row)
//
// The cameras are a replayer of prepared replies: each search is answered by every camera in
// one burst, back to back; the 0x10 cameras also answer the page's greeting and description
// answers one by one, as the real ones do.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_socket.h"
#include "platform/os/paths.h"
#include "platform/ui/main_thread.h"
#include "testing/camera_sim/sim_camera.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/probe_protocols.h"
#include "wizard/discovery/search_passes.h"
#include "wizard/discovery/search_protocols.h"
#include "wizard/discovery/search_protocols_test_util.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/easy_pages.h"
#include "wizard/pages/link_source.h"
#include "wizard/shell/global.h"
#include "wizard/shell/main_form.h"

namespace {

using Bytes = std::vector<uint8_t>;

// RcvbufErrors of the UDP line of /proc/net/snmp (this network namespace).
uint64_t RcvbufErrors() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number) {
      if (name == "RcvbufErrors") return std::strtoull(number.c_str(), nullptr, 10);
    }
  }
  return 0;
}

// The five listeners on any free ports; the page plugs in its own code page.
SearchPassOptions AnyFreePorts() {
  SearchPassOptions options;
  options.server1_start = options.server2_start = options.server3_start = 0;
  options.server4_start = options.server5_start = 0;
  return options;
}

double CpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Sends `datagrams` to 127.0.0.1:`port` back to back, many per system call.
void SendBurst(const platform::net::UdpSocket& socket, uint16_t port,
               const std::vector<const Bytes*>& datagrams) {
  platform::net::CheckDestination(0x7F000001u, port);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7F000001u);
  constexpr size_t kChunk = 64;
  for (size_t first = 0; first < datagrams.size(); first += kChunk) {
    const size_t n = std::min(kChunk, datagrams.size() - first);
    std::array<iovec, kChunk> iov{};
    std::array<mmsghdr, kChunk> msgs{};
    for (size_t i = 0; i < n; ++i) {
      const Bytes& d = *datagrams[first + i];
      iov[i] = {const_cast<uint8_t*>(d.data()), d.size()};
      msgs[i].msg_hdr.msg_name = &to;
      msgs[i].msg_hdr.msg_namelen = sizeof to;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
    while (sent < n) {
      const int got =
          ::sendmmsg(socket.fd(), msgs.data() + sent, static_cast<unsigned>(n - sent), 0);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        break;
      }
      sent += static_cast<size_t>(got);
    }
  }
}

// N cameras of each of the four protocols, answering from one socket per protocol.
class BurstCameras {
 public:
  explicit BurstCameras(int n) : n_(n) {
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        camera_sim::SimCamera c = camera_sim::MakeCamera(i * 3 + k, 80);
        char ip[32];
        std::snprintf(ip, sizeof ip, "10.%d.%d.%d", k, i / 250, i % 250 + 1);
        c.ip = ip;
        if (k == 0) dh_.push_back(camera_sim::EncodeDhSearchReply(c));
        if (k == 1) moi_.push_back(camera_sim::EncodeMoiSearchReply(c));
        if (k == 2) ctp_.push_back(camera_sim::EncodeCtpSearchReply(c));
      }
      // The 0x10 camera: a greeting carrying its number where the page's answer echoes it,
      // its description, and its DDNS description.
      Bytes hello(140, 0);
      const uint8_t header[] = {0x10, 0x10, 0x01, 0x8F, 0x77, 0x00, 132, 0};
      std::memcpy(hello.data(), header, sizeof header);
      std::memcpy(hello.data() + 12, &i, sizeof i);
      hello_.push_back(hello);
      TDevInfo d;
      d.Kind = DevKind::kBin;
      char mac[16], name[32], ip[32];
      std::snprintf(mac, sizeof mac, "00B0%08X", i);
      std::snprintf(name, sizeof name, "Bin %d", i);
      std::snprintf(ip, sizeof ip, "10.3.%d.%d", i / 250, i % 250 + 1);
      d.Mac = mac;
      d.DevName = name;
      d.IP = ip;
      d.NetMask = "255.0.0.0";
      d.Gateway = "10.0.0.1";
      d.Dns1 = "10.0.0.1";
      d.HttpPort = 80;
      d.DataPort = 554;
      device_.push_back(testutil::BinDevice(d, 0, "10.2.3"));
      Bytes ddns(336 + 8, 0);
      const uint8_t ddns_header[] = {0x10, 0x10, 0x0F, 0x8F, 0, 0, 0, 0};
      std::memcpy(ddns.data(), ddns_header, sizeof ddns_header);
      HexTextToBytes(d.Mac, ddns.data() + 96, 6);
      std::snprintf(reinterpret_cast<char*>(ddns.data()) + 142, 130, "ddns.localhost");
      std::snprintf(reinterpret_cast<char*>(ddns.data()) + 272, 64, "bin%d", i);
      std::snprintf(reinterpret_cast<char*>(ddns.data()) + 336, 8, "pw%d", i % 1000);
      ddns_.push_back(ddns);
    }
  }
  ~BurstCameras() { Stop(); }

  bool Start() {
    for (auto* s : {&dh_socket_, &moi_socket_, &ctp_socket_, &bin_socket_}) {
      if (!s->Bind(0, "127.0.0.1")) return false;
      // Each stands for N cameras with a buffer of their own: it must not be what drops.
      s->SetReceiveBuffer(platform::net::kBurstReceiveBuffer);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
  }
  uint16_t DhPort() const { return dh_socket_.LocalPort(); }
  uint16_t MoiPort() const { return moi_socket_.LocalPort(); }
  uint16_t CtpPort() const { return ctp_socket_.LocalPort(); }
  uint16_t BinPort() const { return bin_socket_.LocalPort(); }
  // CPU time the cameras' thread used so far (while it runs).
  double CpuMs() {
    clockid_t clock;
    if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0)
      return 0;
    return ::CpuMs(clock);
  }

 private:
  static std::vector<const Bytes*> All(const std::vector<Bytes>& list) {
    std::vector<const Bytes*> out;
    for (const Bytes& b : list) out.push_back(&b);
    return out;
  }

  void Answer(platform::net::UdpSocket& socket, const platform::net::Datagram& d) {
    const uint8_t* data = d.bytes.data();
    const size_t size = d.bytes.size();
    if (&socket == &dh_socket_) {
      if (camera_sim::IsDhSearchProbe(data, size)) SendBurst(socket, d.peer_port, All(dh_));
    } else if (&socket == &moi_socket_) {
      if (camera_sim::MoiOpcode(data, size) == 0) SendBurst(socket, d.peer_port, All(moi_));
    } else if (&socket == &ctp_socket_) {
      const std::string text(d.bytes.begin(), d.bytes.end());
      if (camera_sim::IsCtpSearch(text)) SendBurst(socket, d.peer_port, All(ctp_));
    } else {
      const uint16_t type = BinDatagramType(data, size);
      if (type == BinType::kSearch) {
        SendBurst(socket, d.peer_port, All(hello_));
      } else if (type == BinType::kHelloAnswer && size >= 12) {
        int i;
        std::memcpy(&i, data + 8, sizeof i);
        if (i >= 0 && i < n_) SendBurst(socket, d.peer_port, {&device_[i]});
      } else if (type == BinType::kDeviceAnswer && size >= 102) {
        const int i = (data[100] << 8) | data[101];
        if (i >= 0 && i < n_) SendBurst(socket, d.peer_port, {&ddns_[i]});
      }
    }
  }

  void Run() {
    platform::net::UdpSocket* sockets[] = {&dh_socket_, &moi_socket_, &ctp_socket_, &bin_socket_};
    platform::net::ReceiveScratch scratch(64, 2048);
    std::vector<platform::net::Datagram> got;
    for (;;) {
      pollfd fds[5];
      for (int i = 0; i < 4; ++i) fds[i] = {sockets[i]->fd(), POLLIN, 0};
      fds[4] = {wake_, POLLIN, 0};
      if (::poll(fds, 5, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[4].revents != 0) return;
      for (int i = 0; i < 4; ++i) {
        if (fds[i].revents == 0) continue;
        for (;;) {
          got.clear();
          if (sockets[i]->ReceiveBatch(scratch, got) <= 0) break;
          for (const auto& d : got) Answer(*sockets[i], d);
        }
      }
    }
  }

  int n_;
  std::vector<Bytes> dh_, moi_, ctp_, hello_, device_, ddns_;
  platform::net::UdpSocket dh_socket_, moi_socket_, ctp_socket_, bin_socket_;
  int wake_ = -1;
  std::thread thread_;
};

// The application of one run; made and released by each run, so none outlives main.
// With `real_view` and a display named, the view paints on that display; else offscreen.
std::unique_ptr<QApplication> MakeApplication(bool real_view = false) {
  const char* display = std::getenv("DISPLAY");
  if (real_view && display != nullptr && *display != '\0') {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static int argc = 1;
  static char name[] = "discovery_bench";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  platform::ui::ResetShutdownForTesting();
  platform::net::EnableLoopbackGuard();
  platform::net::SetBroadcastAddress("127.0.0.1");
  return app;
}

void RunLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void MapCameraPorts(const BurstCameras& cameras) {
  platform::net::MapPort(kDhPort, cameras.DhPort());
  platform::net::MapPort(kMoiPort, cameras.MoiPort());  // also where IMAGIA asks
  platform::net::MapPort(kCtpPort, cameras.CtpPort());
  platform::net::MapPort(kBinPort, cameras.BinPort());
  // The probe-only protocols ask cameras that never answer.
  platform::net::MapPort(kSq610Port, cameras.CtpPort());
  platform::net::MapPort(kUispPort, cameras.BinPort());
}

TCameraSessionSettings BenchSessionSettings(std::shared_ptr<TTarnSeries> tarn) {
  DhOptions dh;
  dh.search_local_port = 0;
  dh.set_local_port = 0;
  tarn->set_dh_options(dh);
  TCameraSessionSettings settings;
  settings.listeners = AnyFreePorts();
  settings.tarn = tarn;
  settings.library_folder = "/nonexistent-discovery-bench";
  settings.get_adapters = [](TAdapterList&) {};
  return settings;
}

// The advanced page's timer is driven by the benchmark.
TAdvMainSettings BenchPageSettings() {
  TAdvMainSettings settings;
  settings.start_timer = false;
  return settings;
}

void BM_DiscoveryAtScale(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<QApplication> app = MakeApplication();
  for (auto _ : state) {
    BurstCameras cameras(n);
    if (!cameras.Start()) {
      state.SkipWithError("cannot bind the cameras' sockets");
      return;
    }
    MapCameraPorts(cameras);

    const uint64_t drops_before = RcvbufErrors();
    std::array<double, 3> cpu{};
    std::array<int, 3> rows{};
    std::array<int, 10> by_kind{};
    uint64_t queue_drops = 0;
    double close_ms = 0;
    {
      platform::ui::QtMainThreadHook hook;
      auto tarn = std::make_shared<TTarnSeries>(hook);
      TCameraSession session(BenchSessionSettings(tarn));
      session.Start();
      TfrmAdv_Main page(nullptr, &session, BenchPageSettings());
      page.Show();
      RunLoopFor(100);
      for (int pass = 0; pass < 3; ++pass) {
        const double before = ThreadCpuMs();
        page.Timer1Timer();
        RunLoopFor(1000);
        cpu[pass] = ThreadCpuMs() - before;
        rows[pass] = page.Devices().Count();
      }
      for (int i = 0; i < page.Devices().Count(); ++i) {
        const int kind = page.Devices().Item(i).Kind;
        if (kind >= 0 && kind < 10) ++by_kind[kind];
      }
      SearchPasses& passes = page.Passes();
      for (auto* l : {&passes.IdUDPServer1, &passes.IdUDPServer2, &passes.IdUDPServer3,
                      &passes.IdUDPServer4, &passes.IdUDPServer5}) {
        queue_drops += l->QueueDropped();
      }
      const double before_close = ThreadCpuMs();
      page.FormClose();
      session.Close();
      tarn->StopSearch();
      close_ms = ThreadCpuMs() - before_close;
    }
    platform::net::ClearPortMap();
    const uint64_t drops_after = RcvbufErrors();
    for (int pass = 0; pass < 3; ++pass) {
      const std::string p = std::to_string(pass + 1);
      state.counters["rows_p" + p] = rows[pass];
      state.counters["cpu_ms_p" + p] = cpu[pass];
    }
    state.counters["rows_goal"] = 4 * n;
    state.counters["cpu_ms_close"] = close_ms;
    state.counters["dh"] = by_kind[DevKind::kDh];
    state.counters["moi"] = by_kind[DevKind::kMoi];
    state.counters["ctp"] = by_kind[DevKind::kCtp];
    state.counters["bin"] = by_kind[DevKind::kBin];
    state.counters["kernel_drops"] = static_cast<double>(drops_after - drops_before);
    state.counters["queue_drops"] = static_cast<double>(queue_drops);
  }
}

// The program's window as its body makes it (every page registered, step 1, the welcome page
// first), with its camera session made from `settings`, in a private folder of its own.
class ProgramWindow {
 public:
  explicit ProgramWindow(const TCameraSessionSettings& settings) {
    for (const char* name : kEnvironment) {
      const char* value = std::getenv(name);
      saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "discovery-bench-XXXXXX");
    root_ = mkdtemp(pattern.data()) ? pattern : std::string();
    for (const char* sub : {"/run", "/cfg", "/prog", "/tmp"}) {
      std::filesystem::create_directories(root_ + sub);
    }
    chmod((root_ + "/run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    platform::os::SetProgramFileForTesting(root_ + "/prog/quorvin");
    Global::SingleInstanceName = "QuorvinDiscoveryBench" + std::to_string(getpid());
    Global::TerminateApplication = [] {};
    RegisterPageClass("TfrmAdv_Main", [](TComponent* owner, TCameraSession* session) {
      return Create<TfrmAdv_Main>(owner, session, BenchPageSettings());
    });
    RegisterEasyPages();
    main_ = std::make_unique<TfrmMain>(nullptr, settings);
    step1_ = std::make_unique<TfrmLinkSource>(nullptr);
    StrRes::ApplyLanguage(step1_.get());
    main_->Host().SetPage("TfrmLinkSource", step1_.get());
    main_->Show();
  }
  ~ProgramWindow() {
    main_->FormClose();
    step1_.reset();
    main_.reset();
    ClearPageClassesForTesting();
    Global::ReleaseSingleInstanceForTesting();
    Global::ClearState();
    platform::os::SetProgramFileForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    // The folders named there are gone: the next window (or anything else) must not use them.
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  TfrmMain& Main() { return *main_; }

 private:
  static constexpr const char* kEnvironment[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "TMPDIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  std::string root_;
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TfrmLinkSource> step1_;
};

void BM_LargeSiteSteady(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  constexpr int kPasses = 30;
  std::unique_ptr<QApplication> app = MakeApplication(true);
  state.SetLabel(QGuiApplication::platformName().toStdString());
  for (auto _ : state) {
    BurstCameras cameras(n);
    if (!cameras.Start()) {
      state.SkipWithError("cannot bind the cameras' sockets");
      return;
    }
    MapCameraPorts(cameras);
    const uint64_t drops_before = RcvbufErrors();
    double cpu_ms = 0;
    int rows_p1 = 0;
    int rows_end = 0;
    uint64_t queue_drops = 0;
    {
      platform::ui::QtMainThreadHook hook;
      auto tarn = std::make_shared<TTarnSeries>(hook);
      ProgramWindow window(BenchSessionSettings(tarn));
      window.Main().lblAdvClick();  // the footer's "Advance": the advanced page is shown
      TfrmAdv_Main* page = AdvMainPage();
      if (page == nullptr || !page->Visible()) {
        state.SkipWithError("the advanced page is not shown");
        return;
      }
      RunLoopFor(300);
      const double process_before = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cameras.CpuMs();
      for (int pass = 0; pass < kPasses; ++pass) {
        page->Timer1Timer();
        RunLoopFor(1000);
        if (pass == 0) rows_p1 = page->Devices().Count();
      }
      cpu_ms = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cameras.CpuMs() - process_before;
      rows_end = page->Devices().Count();
      SearchPasses& passes = page->Passes();
      for (auto* l : {&passes.IdUDPServer1, &passes.IdUDPServer2, &passes.IdUDPServer3,
                      &passes.IdUDPServer4, &passes.IdUDPServer5}) {
        queue_drops += l->QueueDropped();
      }
    }
    cameras.Stop();
    platform::net::ClearPortMap();
    state.counters["cpu_pct"] = cpu_ms / (kPasses * 1000.0) * 100.0;
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["rows_goal"] = 4 * n;
    state.counters["rows_p1"] = rows_p1;
    state.counters["rows_end"] = rows_end;
    state.counters["kernel_drops"] = static_cast<double>(RcvbufErrors() - drops_before);
    state.counters["queue_drops"] = static_cast<double>(queue_drops);
  }
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Sends `rate` datagrams a second for `seconds` to `ports` on 127.0.0.1, taking turns: junk,
// and replies of made-up cameras of three protocols, every other one with a few bytes changed.
class Flood {
 public:
  Flood(std::vector<uint16_t> ports, int rate, int seconds)
      : ports_(std::move(ports)), rate_(rate), seconds_(seconds) {}
  ~Flood() { Join(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint64_t Sent() const { return sent_; }

 private:
  void Run() {
    platform::net::UdpSocket socket;
    if (!socket.Bind(0, "127.0.0.1")) return;
    uint64_t seed = 42;
    auto random = [&seed] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<uint32_t>(seed >> 33);
    };
    const auto start = std::chrono::steady_clock::now();
    const uint64_t total = static_cast<uint64_t>(rate_) * static_cast<uint64_t>(seconds_);
    for (uint64_t i = 0; i < total; ++i) {
      // Paced: datagram i leaves at i / rate seconds.
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate_));
      Bytes datagram;
      camera_sim::SimCamera made_up = camera_sim::MakeCamera(static_cast<int>(i % 3), 80);
      made_up.name = "Made up";
      char mac[20];
      std::snprintf(mac, sizeof mac, "00A%010X", random());
      for (uint8_t& b : made_up.mac) b = static_cast<uint8_t>(random());
      switch (i % 4) {
        case 0:
          datagram.resize(1 + random() % 1024);
          for (uint8_t& b : datagram) b = static_cast<uint8_t>(random());
          break;
        case 1:
          made_up.id = mac;
          made_up.version = "32.1.2.3:4.5.6.7";
          datagram = camera_sim::EncodeMoiSearchReply(made_up);
          break;
        case 2:
          datagram = camera_sim::EncodeCtpSearchReply(made_up);
          break;
        default: {
          TDevInfo d;
          d.Kind = DevKind::kBin;
          d.Mac = mac + 1;
          d.DevName = "Made up";
          d.IP = "10.9.0.1";
          datagram = testutil::BinDevice(d, 0, "10.2.3");
          break;
        }
      }
      if (i % 8 >= 4 && !datagram.empty()) {
        for (int k = 0; k < 4; ++k)
          datagram[random() % datagram.size()] = static_cast<uint8_t>(random());
      }
      const uint16_t port = ports_[i % ports_.size()];
      platform::net::CheckDestination(0x7F000001u, port);
      socket.SendTo("127.0.0.1", port, datagram.data(), datagram.size());
      ++sent_;
    }
  }

  std::vector<uint16_t> ports_;
  int rate_;
  int seconds_;
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

void BM_Flood(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* seconds_env = std::getenv("DISCOVERY_FLOOD_SECONDS");
  const int seconds = seconds_env ? std::max(1, std::atoi(seconds_env)) : 60;
  std::unique_ptr<QApplication> app = MakeApplication(true);
  state.SetLabel(QGuiApplication::platformName().toStdString());
  for (auto _ : state) {
    BurstCameras cameras(n);
    if (!cameras.Start()) {
      state.SkipWithError("cannot bind the cameras' sockets");
      return;
    }
    MapCameraPorts(cameras);
    platform::ui::QtMainThreadHook hook;
    auto tarn = std::make_shared<TTarnSeries>(hook);
    ProgramWindow window(BenchSessionSettings(tarn));
    window.Main().lblAdvClick();
    TfrmAdv_Main* page = AdvMainPage();
    if (page == nullptr) {
      state.SkipWithError("no advanced page");
      return;
    }
    SearchPasses& passes = page->Passes();
    platform::net::UdpListener* listeners[] = {&passes.IdUDPServer1, &passes.IdUDPServer2,
                                               &passes.IdUDPServer3, &passes.IdUDPServer4,
                                               &passes.IdUDPServer5};
    auto queued = [&] {
      size_t bytes = 0;
      for (auto* l : listeners) bytes += l->QueuedBytes();
      return bytes;
    };
    for (int pass = 0; pass < 3; ++pass) {
      page->Timer1Timer();
      RunLoopFor(1000);
    }
    const long rss_before = RssKb();
    long rss_peak = rss_before;
    std::vector<uint16_t> ports;
    for (auto* l : listeners) ports.push_back(l->Port());
    Flood flood(ports, 1500, seconds);
    const double cpu_before = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cameras.CpuMs();
    flood.Start();
    long rss_third = 0;
    long rss_two_thirds = 0;
    for (int pass = 0; pass < seconds; ++pass) {
      page->Timer1Timer();
      RunLoopFor(1000);
      rss_peak = std::max(rss_peak, RssKb());
      if (pass + 1 == seconds / 3) rss_third = RssKb();
      if (pass + 1 == 2 * seconds / 3) rss_two_thirds = RssKb();
    }
    flood.Join();
    // The flood thread's own sending is in the process's time too; it is the attacker's work,
    // but small next to the program's.
    const double cpu_flood = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cameras.CpuMs() - cpu_before;
    const long rss_end = RssKb();
    const int rows_at_end = page->Devices().Count();
    // The queues drain; passes go on meanwhile.
    const auto ended = std::chrono::steady_clock::now();
    double drain_s = -1;
    for (int pass = 0; pass < 31; ++pass) {
      page->Timer1Timer();
      for (int slice = 0; slice < 10; ++slice) {
        RunLoopFor(100);
        if (drain_s < 0 && queued() == 0) {
          drain_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        }
      }
    }
    int junk = 0;
    for (int i = 0; i < page->Devices().Count(); ++i) {
      if (page->Devices().Item(i).DevName.rfind("Camera ", 0) != 0 &&
          page->Devices().Item(i).DevName.rfind("Bin ", 0) != 0) {
        ++junk;
      }
    }
    uint64_t dropped = 0, rejected = 0;
    size_t peak_bytes = 0;
    for (auto* l : listeners) {
      dropped += l->QueueDropped();
      rejected += l->Rejected();
      peak_bytes += l->PeakQueuedBytes();
    }
    state.counters["sent"] = static_cast<double>(flood.Sent());
    state.counters["rss_mb_before"] = rss_before / 1024.0;
    state.counters["rss_mb_peak"] = rss_peak / 1024.0;
    state.counters["rss_mb_third"] = rss_third / 1024.0;
    state.counters["rss_mb_two_thirds"] = rss_two_thirds / 1024.0;
    state.counters["rss_mb_end"] = rss_end / 1024.0;
    state.counters["cpu_pct_flood"] = cpu_flood / (seconds * 1000.0) * 100.0;
    state.counters["queue_kb_peak"] = peak_bytes / 1024.0;
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["rejected"] = static_cast<double>(rejected);
    state.counters["drain_s"] = drain_s;
    state.counters["rows_flood_end"] = rows_at_end;
    state.counters["rows_end"] = page->Devices().Count();
    state.counters["rows_goal"] = 4 * n;
    state.counters["junk_rows_end"] = junk;
    window.Main().FormClose();
    tarn->StopSearch();
    cameras.Stop();
    platform::net::ClearPortMap();
  }
}

BENCHMARK(BM_Flood)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_LargeSiteSteady)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DiscoveryAtScale)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
