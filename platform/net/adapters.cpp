// adapters.cpp
#include "platform/net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Byte lengths that BuildAdapters cuts card fields to with Cut: the description to
// kDescriptionMax, every other text field to kTextMax.
constexpr size_t kDescriptionMax = 255;
constexpr size_t kTextMax = 127;
// An address lifetime that never ends (the kernel's value for "forever").
constexpr uint32_t kForever = 0xFFFFFFFFu;

// Keeps the first `max` bytes of longer text; text of `max` bytes or fewer comes back unchanged.
std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// Empty when the file cannot be opened. Reads in 4096-byte chunks, and the gcount test keeps the
// short last chunk. Reading stops once more than 1 MiB is held, so the result can pass that by at
// most one chunk.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string out;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.append(buf, static_cast<size_t>(in.gcount()));
    if (out.size() > (1u << 20)) break;  // these files are small; never read without end
  }
  return out;
}

// Splits on any whitespace; a blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// True only for text that parses as dotted IPv4 with a first octet of 127, e.g. 127.0.0.53. Text
// that does not parse is not loopback.
bool IsLoopback(const std::string& dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Empty for a null address, a non-IPv4 family or a failed conversion.
std::string Dotted(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN];
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  return inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) ? buf : "";
}

}  // namespace

// Reads one received buffer of a netlink address dump. It adds (interface index, dotted local
// address) for each IPv4 address that is not flagged permanent and has a finite valid lifetime. It
// returns true when the buffer holds the dump's end (DONE or ERROR), so the caller stops
// receiving; false means more buffers may follow.
bool ReadLeasedAddresses(const void* data, size_t length,
                         std::set<std::pair<int, std::string>>& out) {
  // NLMSG_OK and NLMSG_NEXT over an unsigned count: a last message without its padding leaves
  // nothing behind it, rather than a count wrapped round to a huge one.
  auto whole = [](const nlmsghdr* nh, size_t left) {
    // A message counts only when a whole header fits in what is left and its stated length lies
    // between the header size and what is left.
    return left >= sizeof(nlmsghdr) && nh->nlmsg_len >= sizeof(nlmsghdr) && nh->nlmsg_len <= left;
  };
  auto next = [](const nlmsghdr* nh, size_t& left) {
    // When the aligned step reaches or passes the end, left becomes 0 and `whole` ends the loop.
    // Example: left 40, nlmsg_len 38, step 40, left 0.
    const size_t step = NLMSG_ALIGN(nh->nlmsg_len);
    if (step >= left) {
      left = 0;
      return nh;
    }
    left -= step;
    return reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(nh) + step);
  };
  size_t left = length;
  for (auto* nh = static_cast<const nlmsghdr*>(data); whole(nh, left); nh = next(nh, left)) {
    if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR) return true;
    // A message too short for its address header is skipped, not read past its end.
    if (nh->nlmsg_type != RTM_NEWADDR || nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
    auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(nh));
    if (ifa->ifa_family != AF_INET) continue;
    // The header holds only 8 bits of flags; an IFA_FLAGS attribute, when present, replaces them
    // with the full 32-bit set.
    uint32_t flags = ifa->ifa_flags;
    // Without cache info the lifetime stays kForever, so such an address never counts as leased.
    uint32_t valid = kForever;
    std::string local;
    // RTA_OK and RTA_NEXT count this length down, so it is kept as a signed int.
    int rlen = static_cast<int>(IFA_PAYLOAD(nh));
    for (auto* rta = IFA_RTA(ifa); RTA_OK(rta, rlen); rta = RTA_NEXT(rta, rlen)) {
      if (rta->rta_type == IFA_LOCAL && RTA_PAYLOAD(rta) >= 4) {
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, RTA_DATA(rta), text, sizeof text)) local = text;
      } else if (rta->rta_type == IFA_FLAGS && RTA_PAYLOAD(rta) >= 4) {
        std::memcpy(&flags, RTA_DATA(rta), 4);
      } else if (rta->rta_type == IFA_CACHEINFO && RTA_PAYLOAD(rta) >= sizeof(ifa_cacheinfo)) {
        ifa_cacheinfo ci;
        std::memcpy(&ci, RTA_DATA(rta), sizeof ci);
        valid = ci.ifa_valid;
      }
    }
    // The address must have a local address, must not be permanent, and must expire; all three
    // tests must pass.
    if (!local.empty() && !(flags & IFA_F_PERMANENT) && valid != kForever) {
      out.insert({static_cast<int>(ifa->ifa_index), local});
    }
  }
  return false;
}

namespace {

// Addresses (interface index, dotted) that carry a finite lease lifetime: DHCP clients set one,
// addresses configured by hand are permanent.
std::set<std::pair<int, std::string>> LeasedAddresses() {
  std::set<std::pair<int, std::string>> out;
  // Every failure below returns what was gathered so far, possibly nothing. The caller then falls
  // back to lease files.
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return out;
  struct {
    nlmsghdr nh;
    ifaddrmsg ifa;
  } req{};
  // Asks for a dump of every IPv4 address on every interface.
  req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.nh.nlmsg_type = RTM_GETADDR;
  req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.nh.nlmsg_seq = 1;
  req.ifa.ifa_family = AF_INET;
  // nl_pid 0 addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    close(fd);
    return out;
  }
  // Aligned for nlmsghdr so the header casts in ReadLeasedAddresses are aligned.
  alignas(nlmsghdr) char buf[16384];
  for (bool done = false; !done;) {
    pollfd p{fd, POLLIN, 0};
    // Waits up to 2000 ms for each part of the answer. A timeout or poll error ends the read with
    // what came so far.
    if (poll(&p, 1, 2000) <= 0) break;
    sockaddr_nl from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) break;
    if (from.nl_pid != 0) continue;  // only the kernel answers a dump
    if (ReadLeasedAddresses(buf, static_cast<size_t>(n), out)) done = true;
  }
  close(fd);
  return out;
}

// A lease file of a DHCP client that runs without setting lifetimes.
bool HasLeaseFile(const std::string& name, int index) {
  // A failed existence check leaves ec set and counts as no file. Any one of the paths existing is
  // enough.
  std::error_code ec;
  namespace fs = std::filesystem;
  if (fs::exists("/run/systemd/netif/leases/" + std::to_string(index), ec)) return true;
  if (fs::exists("/var/lib/dhcpcd/" + name + ".lease", ec)) return true;
  for (const char* dir : {"/var/lib/dhcp", "/var/lib/dhclient"}) {
    for (const std::string& file :
         {"dhclient." + name + ".leases", "dhclient-" + name + ".leases"}) {
      if (fs::exists(std::string(dir) + "/" + file, ec)) return true;
    }
  }
  return false;
}

// The device manager's record of interface `index`, when it keeps one.
std::string HardwareOf(int index) {
  // A missing record reads as empty text, and HardwareName then gives an empty name.
  return HardwareName(ReadSmallFile("/run/udev/data/n" + std::to_string(index)));
}

// What a list of adapters can show of a text from outside: printable ASCII, spaces folded.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool shown = c > ' ' && c < 0x7F;
    if (shown) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string DriverOf(const std::string& name) {
  std::error_code ec;
  // The last part of the driver link; empty when the interface has no device link or the link
  // cannot be read.
  auto target = std::filesystem::read_symlink("/sys/class/net/" + name + "/device/driver", ec);
  return ec ? std::string() : target.filename().string();
}

}  // namespace

void FreeAdapters(TAdapterList& List) { List.clear(); }

// Reading and building are split so BuildAdapters can be given facts directly.
void GetAdapters(TAdapterList& List) { BuildAdapters(ReadAdapterFacts(), List); }

AdapterFacts ReadAdapterFacts() {
  AdapterFacts facts;
  ifaddrs* all = nullptr;
  // getifaddrs lists one entry per address per interface; entries are merged by name. If it fails
  // there are no interfaces, but the three files below are still read.
  if (getifaddrs(&all) == 0) {
    std::map<std::string, InterfaceFacts> by_name;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
      if (!a->ifa_name) continue;
      InterfaceFacts& f = by_name[a->ifa_name];
      if (f.name.empty()) {
        f.name = a->ifa_name;
        // if_nametoindex gives 0 for a name it no longer finds.
        f.index = static_cast<int>(if_nametoindex(a->ifa_name));
      }
      // Flags are ORed over all of the name's entries.
      f.up = f.up || (a->ifa_flags & IFF_UP);
      f.loopback = f.loopback || (a->ifa_flags & IFF_LOOPBACK);
      if (!a->ifa_addr) continue;
      // Only the first IPv4 address and the first link-layer address of an interface are kept.
      if (a->ifa_addr->sa_family == AF_INET && f.ipv4.empty()) {
        f.ipv4 = Dotted(a->ifa_addr);
        f.netmask = Dotted(a->ifa_netmask);
      } else if (a->ifa_addr->sa_family == AF_PACKET && f.mac.empty()) {
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Bounds the copy by the sockaddr_ll address field, whatever length the entry reports.
        const size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
        f.mac.assign(ll->sll_addr, ll->sll_addr + n);
      }
    }
    freeifaddrs(all);
    // One dump serves all interfaces. by_name yields interfaces in name order.
    const auto leased = LeasedAddresses();
    for (auto& [name, f] : by_name) {
      // DHCP needs an IPv4 address, and then either a leased entry matching both index and address
      // or a lease file.
      f.dhcp =
          !f.ipv4.empty() && (leased.count({f.index, f.ipv4}) > 0 || HasLeaseFile(f.name, f.index));
      f.driver = DriverOf(f.name);
      f.hardware = HardwareOf(f.index);
      facts.interfaces.push_back(std::move(f));
    }
  }
  facts.route_table = ReadSmallFile("/proc/net/route");
  facts.resolv_conf = ReadSmallFile("/etc/resolv.conf");
  facts.upstream_resolv_conf = ReadSmallFile("/run/systemd/resolve/resolv.conf");
  return facts;
}

// Keeps default routes from /proc/net/route: destination 0, mask 0, flags up and gateway. It keeps
// one per interface, the one with the lowest metric, and maps interface name to dotted gateway.
std::map<std::string, std::string> DefaultGateways(std::string_view route_table) {
  constexpr unsigned long kUp = 0x1, kGateway = 0x2;
  std::map<std::string, std::pair<long, std::string>> best;
  std::istringstream in{std::string(route_table)};
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    const auto w = Words(line);
    // Uses the columns Iface, Destination, Gateway, Flags, RefCnt, Use, Metric, Mask, in that
    // order.
    if (w.size() < 8) continue;
    char* end = nullptr;
    const unsigned long dest = std::strtoul(w[1].c_str(), &end, 16);
    // A field with characters left after the number is not fully numeric, and its line is skipped.
    if (*end) continue;
    const unsigned long gateway = std::strtoul(w[2].c_str(), &end, 16);
    if (*end || w[2].size() != 8) continue;
    const unsigned long flags = std::strtoul(w[3].c_str(), &end, 16);
    if (*end) continue;
    const long metric = std::strtol(w[6].c_str(), &end, 10);
    if (*end) continue;
    const unsigned long mask = std::strtoul(w[7].c_str(), &end, 16);
    if (*end) continue;
    if (dest != 0 || mask != 0 || (flags & (kUp | kGateway)) != (kUp | kGateway)) continue;
    // The kernel prints the address as it lies in memory, read as a host integer.
    in_addr a{};
    // Example: on a little-endian host "0101A8C0" parses to 0x0101A8C0, which lies in memory as C0
    // A8 01 01, i.e. 192.168.1.1.
    a.s_addr = static_cast<uint32_t>(gateway);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &a, text, sizeof text)) continue;
    auto it = best.find(w[0]);
    // Strictly lower, so of two equal metrics the earlier line wins.
    if (it == best.end() || metric < it->second.first) best[w[0]] = {metric, text};
  }
  std::map<std::string, std::string> out;
  for (auto& [name, entry] : best) out[name] = entry.second;
  return out;
}

// Reads "E:KEY=value" lines into a map, where a later duplicate key overwrites an earlier one. It
// prefers the database vendor and model names and falls back to the plain ones. Result: "vendor
// model", or whichever one is non-empty.
std::string HardwareName(std::string_view udev_record) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos < udev_record.size()) {
    size_t end = udev_record.find('\n', pos);
    if (end == std::string_view::npos) end = udev_record.size();
    const std::string_view line = udev_record.substr(pos, end - pos);
    // A last line without a newline ends at the record's end, and pos then passes the size, ending
    // the loop.
    pos = end + 1;
    if (!line.starts_with("E:")) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(line.substr(2, eq - 2))] = Printable(line.substr(eq + 1));
  }
  auto value = [&values](const char* from_database, const char* plain) {
    auto it = values.find(from_database);
    if (it != values.end() && !it->second.empty()) return it->second;
    it = values.find(plain);
    if (it == values.end()) return std::string();
    std::string v = it->second;  // udev writes blanks of these as "_"
    std::replace(v.begin(), v.end(), '_', ' ');
    return v;
  };
  const std::string vendor = value("ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
  const std::string model = value("ID_MODEL_FROM_DATABASE", "ID_MODEL");
  if (vendor.empty()) return model;
  if (model.empty()) return vendor;
  return vendor + " " + model;
}

// Keeps only nameserver lines whose address parses as IPv4; IPv6 servers and other lines are
// dropped.
std::vector<std::string> NameServers(std::string_view resolv_conf) {
  std::vector<std::string> out;
  std::istringstream in{std::string(resolv_conf)};
  for (std::string line; std::getline(in, line);) {
    const auto w = Words(line);
    if (w.size() < 2 || w[0] != "nameserver") continue;
    in_addr a{};
    if (inet_pton(AF_INET, w[1].c_str(), &a) == 1) out.push_back(w[1]);
  }
  return out;
}

std::vector<std::string> EffectiveNameServers(const AdapterFacts& facts) {
  std::vector<std::string> servers = NameServers(facts.resolv_conf);
  const bool only_stub =
      !servers.empty() && std::all_of(servers.begin(), servers.end(), IsLoopback);
  if (only_stub) servers = NameServers(facts.upstream_resolv_conf);
  // Loopback servers are removed from whichever list is used.
  std::erase_if(servers, IsLoopback);
  return servers;
}

// Splits on commas and spaces and drops empty pieces. The second server is kept only with at least
// 7 characters, the length of the shortest dotted IPv4 address.
void SplitNameServers(std::string_view text, std::string& Dns1, std::string& Dns2) {
  std::vector<std::string> servers;
  std::string current;
  for (char c : text) {
    if (c == ',' || c == ' ') {
      if (!current.empty()) servers.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) servers.push_back(std::move(current));
  Dns1 = servers.size() > 0 ? servers[0] : "";
  Dns2 = servers.size() > 1 && servers[1].size() >= 7 ? servers[1] : "";
}

// Upper-case hex pairs joined by '-': {0x00,0x1A,0x2B} gives "00-1A-2B"; an empty address gives
// empty text.
std::string MacToText(const std::vector<uint8_t>& mac) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < mac.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", mac[i]);
    if (i) out += '-';
    out += pair;
  }
  return out;
}

void BuildAdapters(const AdapterFacts& facts, TAdapterList& List) {
  std::vector<const InterfaceFacts*> usable;
  for (const InterfaceFacts& f : facts.interfaces) {
    if (!f.up || f.loopback || f.ipv4.empty() || f.ipv4 == "0.0.0.0") continue;
    usable.push_back(&f);
  }
  // Stable, so equal indices (0 where lookup failed) keep the name order.
  std::stable_sort(
      usable.begin(), usable.end(),
      [](const InterfaceFacts* a, const InterfaceFacts* b) { return a->index < b->index; });

  const auto gateways = DefaultGateways(facts.route_table);
  std::string joined;
  // Every card gets the same pair of name servers.
  for (const std::string& s : EffectiveNameServers(facts))
    joined += (joined.empty() ? "" : ",") + s;
  std::string dns1, dns2;
  SplitNameServers(joined, dns1, dns2);

  for (const InterfaceFacts* f : usable) {
    auto card = std::make_unique<TNET_CARD>();
    const std::string hardware = Printable(f->hardware);
    const std::string driver = Printable(f->driver);
    // The hardware name is preferred; the driver is shown only when there is no hardware name.
    std::string description = f->name;
    if (!hardware.empty()) {
      description += " - " + hardware;
    } else if (!driver.empty()) {
      description += " (" + driver + ")";
    }
    card->Description = Cut(description, kDescriptionMax);
    card->MacText = MacToText(f->mac);
    auto gw = gateways.find(f->name);
    card->Gateway = gw == gateways.end() ? "" : Cut(gw->second, kTextMax);
    card->IPAddress = Cut(f->ipv4, kTextMax);
    card->SubnetMask = Cut(f->netmask, kTextMax);
    card->Dns1 = Cut(dns1, kTextMax);
    card->Dns2 = Cut(dns2, kTextMax);
    card->ConnectionName = f->name;
    card->Dhcp = f->dhcp;
    List.push_back(std::move(card));
  }
}
