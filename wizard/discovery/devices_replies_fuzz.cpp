// devices_replies_fuzz.cpp
//
// What reaches the wizard's device code from cameras, the outside search library and the PC
// itself. The first byte picks the reader; the rest is its input:
//   0 CTP reply framing: the exchange's read decisions over a reply cut into receives,
//     silences and a close (TCTPSocket::Exchange without its socket);
//   1 datagram routing: a run of datagrams through the search listeners' read handler, so a
//     0x10 description can be followed by the 0x8F0F DDNS text that is merged into its row;
//   2 the firmware version of a status reply, the host of a base URL and MAC pairing;
//   3 /proc/net/route;  4 resolv.conf, its stub's upstream list and the DNS list text;
//   5 netlink address-dump replies;  6 the records of the outside search library.
// Each result is checked against its contract.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/adapters.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_listener.h"
#include "wizard/camera/ctp_reply_reading.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/find_hisi.h"
#include "wizard/discovery/search_passes.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Takes bytes off the front of the input.
struct Reader {
  std::string_view rest;
  bool Empty() const { return rest.empty(); }
  uint8_t Byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::string_view Take(size_t n) {
    n = std::min(n, rest.size());
    const std::string_view out = rest.substr(0, n);
    rest.remove_prefix(n);
    return out;
  }
  // A NUL-ended text (or the rest).
  std::string Text() {
    const size_t nul = rest.find('\0');
    const std::string out(Take(nul));
    Take(1);
    return out;
  }
};

// Control bytes: below 0xF0 a receive of (b % 64) + 1 bytes that follow; 0xF0-0xFB a silence
// (for a reply without a length, one that lasts until the deadline when b is odd); 0xFC up a
// close. The first byte sets the kept size, the second how many receives the deadline allows.
void CtpFraming(Reader in) {
  const size_t max_reply = 1 + in.Byte() * 41u;
  const int receives_before_deadline = in.Byte();
  std::string reply;
  CtpReceived last = CtpReceived::kData;
  bool deadline_passed = false;
  int receives = 0;
  long long announced = -2;  // not yet known
  for (;;) {
    if (receives >= receives_before_deadline) deadline_passed = true;
    const CtpReadStep step = CtpNextReadStep(reply, last, deadline_passed, max_reply);
    const size_t header_end = reply.find("\r\n\r\n");
    const bool headers_in = header_end != reply.npos;
    const long long length = headers_in ? CtpContentLength(reply, header_end) : -1;
    Check(length >= -1 && length <= 999999999);
    if (headers_in) {
      // The header block never changes once in, nor what it announces.
      Check(announced == -2 || announced == length);
      announced = length;
    }
    const bool complete = length >= 0 && reply.size() >= header_end + 4 + size_t(length);
    Check(reply.size() <= max_reply);
    switch (step) {
      case CtpReadStep::kFail:
        Check(!headers_in);
        return;
      case CtpReadStep::kKeep:
        Check(headers_in && (length < 0 || complete));
        return;
      case CtpReadStep::kRetire:
        Check(headers_in && !complete);
        return;
      case CtpReadStep::kWaitIdle:
        Check(headers_in && length < 0);
        break;
      case CtpReadStep::kWaitDeadline:
        Check(!deadline_passed && !complete);
        break;
    }
    if (in.Empty()) return;  // the camera never answers further
    const uint8_t b = in.Byte();
    ++receives;
    if (b < 0xF0) {
      const std::string_view got = in.Take(std::min<size_t>((b % 64) + 1, max_reply - reply.size()));
      if (got.empty()) return;
      reply.append(got);
      last = CtpReceived::kData;
    } else if (b < 0xFC) {
      last = CtpReceived::kTimeout;
      // A wait until the deadline that ends in silence ends at the deadline.
      if (step == CtpReadStep::kWaitDeadline || (b & 1)) deadline_passed = true;
    } else {
      last = CtpReceived::kClosed;
    }
  }
}

// Runs posted work at once: the fuzzer is its own main thread.
class InlineHook : public platform::net::MainThreadHook {
 public:
  bool RunOnMainThread(std::function<void()> work) override {
    work();
    return true;
  }
};

// Datagrams of up to 2047 bytes, each after its two-byte length (low byte first).
void Routing(Reader in) {
  static InlineHook hook;
  SearchPasses passes(hook, SearchPassOptions(), nullptr);  // no listener bound: answers go nowhere
  int datagrams = 0;
  while (!in.Empty()) {
    const size_t length = (in.Byte() | size_t{in.Byte()} << 8) & 0x7FF;
    const std::string_view bytes = in.Take(length);
    platform::net::Datagram datagram;
    datagram.bytes.assign(bytes.begin(), bytes.end());
    datagram.peer_ip = "127.0.0.1";
    passes.IdUDPServer1UDPRead(datagram);
    ++datagrams;
    Check(passes.List().Count() <= datagrams);
  }
  std::set<std::string> macs;
  for (int i = 0; i < passes.List().Count(); ++i) {
    const TDevInfo& row = passes.List().Item(i);
    Check(row.Kind != DevKind::kNone);
    Check(macs.insert(row.Mac).second);  // one row per MAC
  }
}

void FirmwareTexts(Reader in) {
  const std::string reply = in.Text();
  const std::string version = TTarnSeries::StatusFirmwareVersion(reply);
  Check(version.find('"') == std::string::npos);
  if (!version.empty()) Check(reply.find("sys_ver=") != std::string::npos);
  const std::string url = in.Text();
  const std::string host = TTarnSeries::UrlHost(url);
  Check(host.find_first_of(":/") == std::string::npos && url.find(host) != std::string::npos);
  const std::string mac = std::string(in.rest);
  const std::string pairs = TTarnSeries::MacPairsText(mac);
  size_t digits = 0;
  for (char c : mac) digits += c != ':' && c != '-';
  Check(pairs.size() == (digits == 0 ? 0 : digits + (digits - 1) / 2));
}

void RouteTable(Reader in) {
  for (const auto& [name, gateway] : DefaultGateways(in.rest)) {
    Check(!name.empty() && std::count(gateway.begin(), gateway.end(), '.') == 3);
  }
}

void NameServerTexts(Reader in) {
  AdapterFacts facts;
  facts.resolv_conf = in.Text();
  facts.upstream_resolv_conf = in.Text();
  for (const std::string& server : EffectiveNameServers(facts)) {
    Check(server.rfind("127.", 0) != 0);
  }
  std::string dns1, dns2;
  SplitNameServers(in.rest, dns1, dns2);
  Check(dns1.find_first_of(", ") == std::string::npos && dns2.find_first_of(", ") == std::string::npos);
  Check(dns2.empty() || dns2.size() >= 7);

  InterfaceFacts eth;
  eth.name = "eth0";
  eth.index = 2;
  eth.up = true;
  eth.ipv4 = "192.168.1.20";
  eth.netmask = "255.255.255.0";
  facts.interfaces.push_back(eth);
  facts.route_table = "Iface\tDestination\tGateway\n" + std::string(in.rest);
  TAdapterList list;
  BuildAdapters(facts, list);
  Check(list.size() == 1 && list[0]->Dns1.size() <= 127 && list[0]->Dns2.size() <= 127);
}

void NetlinkReplies(Reader in) {
  // As the kernel's reply lands in the receive buffer: aligned (as new aligns), and exactly as
  // long as it came, so a read past its end is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[in.rest.size()]);
  if (!in.rest.empty()) std::memcpy(exact.get(), in.rest.data(), in.rest.size());
  std::set<std::pair<int, std::string>> leased;
  ReadLeasedAddresses(exact.get(), in.rest.size(), leased);
  for (const auto& [index, address] : leased) {
    Check(std::count(address.begin(), address.end(), '.') == 3);
    (void)index;
  }
}

void LibraryRecords(Reader in) {
  uint8_t mac[6] = {};
  const std::string_view mac_bytes = in.Take(6);
  std::memcpy(mac, mac_bytes.data(), mac_bytes.size());
  int32_t numbers[5] = {};
  for (int32_t& n : numbers) {
    const std::string_view b = in.Take(4);
    std::memcpy(&n, b.data(), b.size());
  }
  const uint8_t nulls = in.Byte();  // which texts the library leaves null
  std::string texts[6];
  for (std::string& t : texts) t = in.Text();
  auto text = [&](int i) { return (nulls >> i & 1) ? nullptr : texts[i].c_str(); };
  const TDevInfo record =
      HisiRecord(text(0), text(1), (nulls & 0x40) ? nullptr : mac, numbers[0], numbers[1], text(2),
                 text(3), text(4), text(5), numbers[2], numbers[3], numbers[4]);
  Check(record.Kind == DevKind::kLibrary && (record.IPMode == 1 || record.IPMode == 2));
  Check(record.Mac.empty() || record.Mac.size() == 12);
  for (char c : record.Mac) Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  DeviceList list;
  list.AddOrUpdateDevice(record);
  list.AddOrUpdateDevice(record);
  Check(list.Count() <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool guarded = [] {
    platform::net::SetBroadcastAddress("127.0.0.1");
    platform::net::EnableLoopbackGuard();
    return true;
  }();
  (void)guarded;
  if (size < 1) return 0;
  Reader in{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
  switch (data[0] % 7) {
    case 0: CtpFraming(in); break;
    case 1: Routing(in); break;
    case 2: FirmwareTexts(in); break;
    case 3: RouteTable(in); break;
    case 4: NameServerTexts(in); break;
    case 5: NetlinkReplies(in); break;
    default: LibraryRecords(in); break;
  }
  return 0;
}
