// Tests of the PC adapter list: the rules fed with fixture texts and interface tables, and one
// smoke run on this machine.
#include "platform/net/adapters.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Reads a test data file below $ZV_SOURCE_DIR, or below the working directory when that variable
// is unset; a missing file yields an empty string and a non-fatal failure.
std::string Fixture(const std::string& name) {
  const char* src = std::getenv("ZV_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/platform/net/adapters_testdata/" + name);
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_FALSE(out.str().empty()) << "missing fixture " << name;
  return out.str();
}

// An up, non-loopback interface with a /24 mask; the last MAC byte is the index, so index 2 gives
// the "00-1A-2B-3C-4D-02" the build test expects.
InterfaceFacts Interface(std::string name, int index, std::string ip, bool up = true) {
  InterfaceFacts f;
  f.name = std::move(name);
  f.index = index;
  f.up = up;
  f.ipv4 = std::move(ip);
  f.netmask = "255.255.255.0";
  f.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, static_cast<uint8_t>(index)};
  return f;
}

TEST(Adapters, DefaultGatewayPerInterface) {
  const auto gw = DefaultGateways(Fixture("route"));
  // wlp2s0 has two default routes: the lower metric wins. docker0's is not up through a
  // gateway, tun0's is not up, eth9's lines are malformed.
  const std::map<std::string, std::string> expected = {{"enp3s0", "192.168.1.1"},
                                                       {"wlp2s0", "192.168.1.1"}};
  EXPECT_EQ(gw, expected);
  // Empty text, and a header line with no routes after it, give no gateway at all.
  EXPECT_TRUE(DefaultGateways("").empty());
  EXPECT_TRUE(DefaultGateways("Iface\tDestination\n").empty());
}

TEST(Adapters, NameServers) {
  struct Case {
    const char* what;
    std::string resolv;
    std::string upstream;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain file, IPv6 and comments skipped",
       Fixture("resolv_plain.conf"),
       "",
       {"10.0.0.1", "10.0.0.2"}},
      {"local stub: its upstream list",
       Fixture("resolv_stub.conf"),
       Fixture("resolved_upstream.conf"),
       {"192.168.1.1", "8.8.8.8", "1.1.1.1"}},
      {"stub without an upstream list", Fixture("resolv_stub.conf"), "", {}},
      {"loopback next to a real server",
       "nameserver 127.0.0.1\nnameserver 10.1.1.1\n",
       "",
       {"10.1.1.1"}},
      {"no file", "", "", {}},
  };
  // Only the two resolv texts are set: a stub resolv.conf is answered from the upstream list, and
  // with no upstream list the result is empty because the stub's loopback address is dropped too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterFacts facts;
    facts.resolv_conf = c.resolv;
    facts.upstream_resolv_conf = c.upstream;
    EXPECT_EQ(EffectiveNameServers(facts), c.expected);
  }
}

TEST(Adapters, SplitNameServers) {
  struct Case {
    const char* text;
    const char* dns1;
    const char* dns2;
  };
  const Case cases[] = {
      {"192.168.1.1,8.8.8.8", "192.168.1.1", "8.8.8.8"},
      {"10.0.0.1 1.2.3", "10.0.0.1", ""},  // shorter than 7 characters
      {"10.0.0.1", "10.0.0.1", ""},
      {"10.0.0.1, 10.0.0.2,10.0.0.3", "10.0.0.1", "10.0.0.2"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string dns1 = "x", dns2 = "x";
    SplitNameServers(c.text, dns1, dns2);
    EXPECT_EQ(dns1, c.dns1);
    EXPECT_EQ(dns2, c.dns2);
  }
}

TEST(Adapters, BuildsUsableAdaptersInIndexOrder) {
  AdapterFacts facts;
  InterfaceFacts lo = Interface("lo", 1, "127.0.0.1");
  lo.loopback = true;
  lo.mac.clear();
  InterfaceFacts wifi = Interface("wlp2s0", 3, "192.168.1.57");
  wifi.dhcp = true;
  wifi.driver = "iwlwifi";
  InterfaceFacts wired = Interface("enp3s0", 2, "192.168.1.20");
  wired.driver = "e1000e";
  // The expected Description shows the tab turned into a blank and the trailing control byte
  // removed, keeping the text printable.
  wired.hardware = "Intel Corporation 82574L Gigabit\tNetwork Connection\x01";
  facts.interfaces = {lo,
                      wifi,
                      wired,
                      Interface("eth1", 4, "10.9.9.9", /*up=*/false),
                      Interface("eth2", 5, ""),
                      Interface("eth3", 6, "0.0.0.0")};
  facts.route_table = Fixture("route");
  facts.resolv_conf = Fixture("resolv_stub.conf");
  facts.upstream_resolv_conf = Fixture("resolved_upstream.conf");

  TAdapterList list;
  BuildAdapters(facts, list);
  ASSERT_EQ(list.size(), 2u);
  const TNET_CARD& a = *list[0];
  EXPECT_EQ(a.Description, "enp3s0 - Intel Corporation 82574L Gigabit Network Connection");
  EXPECT_EQ(a.ConnectionName, "enp3s0");
  EXPECT_EQ(a.MacText, "00-1A-2B-3C-4D-02");
  EXPECT_EQ(a.IPAddress, "192.168.1.20");
  EXPECT_EQ(a.SubnetMask, "255.255.255.0");
  // The gateway comes from the route fixture's enp3s0 line, the DNS pair from the first two
  // upstream servers, since the stub resolv.conf yields only loopback.
  EXPECT_EQ(a.Gateway, "192.168.1.1");
  EXPECT_EQ(a.Dns1, "192.168.1.1");
  EXPECT_EQ(a.Dns2, "8.8.8.8");
  EXPECT_FALSE(a.Dhcp);
  const TNET_CARD& b = *list[1];
  // wlp2s0 has no hardware name, so the description falls back to the driver in parentheses; Dhcp
  // is copied from the facts.
  EXPECT_EQ(b.Description, "wlp2s0 (iwlwifi)");
  EXPECT_EQ(b.IPAddress, "192.168.1.57");
  EXPECT_TRUE(b.Dhcp);

  // An interface without a default route or a hardware address keeps those fields empty.
  AdapterFacts bare;
  InterfaceFacts tun = Interface("tun0", 7, "10.8.0.2");
  tun.mac.clear();
  bare.interfaces = {tun};
  // List is not cleared: the record is appended after the two above. With no route table and no
  // resolv texts, Gateway and Dns1 stay empty.
  BuildAdapters(bare, list);  // appends
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->Description, "tun0");
  EXPECT_EQ(list[2]->MacText, "");
  EXPECT_EQ(list[2]->Gateway, "");
  EXPECT_EQ(list[2]->Dns1, "");

  FreeAdapters(list);
  EXPECT_TRUE(list.empty());
}

// Netlink address-dump replies as the kernel writes them, each in a buffer exactly as long.
TEST(Adapters, LeasedAddressesFromNetlinkReplies) {
  // nlmsg_len counts the header and the unpadded payload, while the buffer is padded to
  // NLMSG_ALIGN, as consecutive messages in a kernel reply are laid out.
  auto message = [](uint16_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> out(NLMSG_HDRLEN + NLMSG_ALIGN(payload.size()));
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + payload.size());
    header.nlmsg_type = type;
    std::memcpy(out.data(), &header, sizeof header);
    // An empty payload's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!payload.empty()) std::memcpy(out.data() + NLMSG_HDRLEN, payload.data(), payload.size());
    return out;
  };
  auto attribute = [](std::vector<uint8_t>& to, uint16_t type, const void* value, size_t size) {
    // rta_len likewise excludes padding; RTA_SPACE reserves the aligned size so the next attribute
    // starts aligned.
    rtattr rta{static_cast<unsigned short>(RTA_LENGTH(size)), type};
    const size_t at = to.size();
    to.resize(at + RTA_SPACE(size));
    std::memcpy(to.data() + at, &rta, sizeof rta);
    std::memcpy(to.data() + at + RTA_LENGTH(0), value, size);
  };
  // An RTM_NEWADDR for 192.168.1.<last> on interface `index`, with ifa_flags set to `flags` and an
  // IFA_CACHEINFO whose valid and preferred lifetimes are both `valid`.
  auto address = [&](uint32_t index, uint8_t last, uint32_t valid, uint8_t flags) {
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_flags = flags;
    ifa.ifa_index = index;
    std::vector<uint8_t> payload(NLMSG_ALIGN(sizeof ifa));
    std::memcpy(payload.data(), &ifa, sizeof ifa);
    const uint8_t local[4] = {192, 168, 1, last};
    attribute(payload, IFA_LOCAL, local, 4);
    ifa_cacheinfo ci{};
    ci.ifa_valid = valid;
    ci.ifa_prefered = valid;
    attribute(payload, IFA_CACHEINFO, &ci, sizeof ci);
    return message(RTM_NEWADDR, payload);
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A 1-byte no-op message cut right after its payload: 17 bytes, so the reply ends without its
  // alignment padding and reading must stop at the reply's end.
  std::vector<uint8_t> unaligned = message(NLMSG_NOOP, {1});
  unaligned.resize(NLMSG_HDRLEN + 1);
  using Set = std::set<std::pair<int, std::string>>;
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    Set leased;
    bool ends;
  };
  // Index 3 is IFA_F_PERMANENT and index 4 has the 0xFFFFFFFF lifetime, so neither counts. After
  // NLMSG_DONE nothing more is read, so index 5 is missing and the call returns true.
  const Case cases[] = {
      {"a lease, a permanent address and one that lives forever",
       join({address(2, 20, 3600, 0), address(3, 21, 3600, IFA_F_PERMANENT),
             address(4, 22, 0xFFFFFFFFu, 0)}),
       {{2, "192.168.1.20"}},
       false},
      {"the done message ends the dump", join({address(2, 20, 60, 0), message(NLMSG_DONE, {0, 0, 0, 0}),
                                               address(5, 23, 60, 0)}),
       {{2, "192.168.1.20"}},
       true},
      {"a message holding only its header, last in the reply",
       join({address(2, 20, 60, 0), message(RTM_NEWADDR, {})}),
       {{2, "192.168.1.20"}},
       false},
      {"a last message whose length is not a multiple of 4",
       join({address(2, 20, 60, 0), unaligned}),
       {{2, "192.168.1.20"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Heap memory of exactly the reply's size (aligned as new aligns), so a read past it is
    // caught by the sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.reply.size()]);
    std::memcpy(exact.get(), c.reply.data(), c.reply.size());
    Set leased;
    EXPECT_EQ(ReadLeasedAddresses(exact.get(), c.reply.size(), leased), c.ends);
    EXPECT_EQ(leased, c.leased);
  }
}


// This machine: whatever it has, every listed adapter is up, addressed and dotted.
TEST(Adapters, SmokeOnThisMachine) {
  TAdapterList list;
  // The result depends on the machine; an empty list passes, so this only checks what every record
  // must hold.
  GetAdapters(list);
  for (const auto& card : list) {
    SCOPED_TRACE(card->ConnectionName);
    EXPECT_FALSE(card->ConnectionName.empty());
    EXPECT_NE(card->ConnectionName, "lo");
    EXPECT_FALSE(card->IPAddress.empty());
    EXPECT_NE(card->IPAddress, "0.0.0.0");
    EXPECT_EQ(card->IPAddress.rfind("127.", 0), std::string::npos);
    EXPECT_FALSE(card->SubnetMask.empty());
  }
  FreeAdapters(list);
  EXPECT_TRUE(list.empty());
}

// The maker and model a user knows the adapter by, from the device manager's record.
TEST(Adapters, HardwareNameFromTheDeviceRecord) {
  struct Case {
    const char* what;
    const char* record;
    const char* name;
  };
  // In a device's own names underscores become blanks ("USB_10/100_LAN" gives "USB 10/100 LAN"),
  // maker and model joined by a blank; a line with no "=" or with an empty key yields nothing.
  const Case cases[] = {
      {"database names",
       "I:123\nE:ID_NET_DRIVER=e1000e\nE:ID_VENDOR_FROM_DATABASE=Intel Corporation\n"
       "E:ID_MODEL_FROM_DATABASE=82574L Gigabit Network Connection\n",
       "Intel Corporation 82574L Gigabit Network Connection"},
      {"a USB adapter's own names", "E:ID_VENDOR=Realtek\nE:ID_MODEL=USB_10/100_LAN\n",
       "Realtek USB 10/100 LAN"},
      {"model only", "E:ID_MODEL_FROM_DATABASE=Wi-Fi 6 AX200\n", "Wi-Fi 6 AX200"},
      {"no names", "I:1\nE:ID_NET_NAME_PATH=enp3s0\n", ""},
      {"no record", "", ""},
      {"lines without values", "E:ID_VENDOR_FROM_DATABASE\nE:=x\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HardwareName(c.record), c.name);
  }
}

}  // namespace
