// adapters.h
//
// The PC's own network connections, so the wizard can fit a camera into the PC's subnet: one
// TNET_CARD per interface that is up, is not the loopback and has an IPv4 address, with its
// address, mask, default gateway, up to two DNS servers and whether DHCP gave the address.
//
// On Linux the facts come from getifaddrs (addresses, masks, the hardware address of the packet
// family), netlink (whether the address carries a lease lifetime, i.e. came from DHCP) and lease
// files of the common DHCP clients, /proc/net/route (default gateway per interface) and
// /etc/resolv.conf (DNS; when it names only a local stub resolver, the stub's upstream list).
// DNS servers are system-wide here, so every adapter gets the same two.
//
// The OS queries are gathered into AdapterFacts by ReadAdapterFacts; BuildAdapters turns plain
// facts into records, so tests feed it tables and text.
//
// Any thread; nothing is shared.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TNET_CARD {
  // Shown in the adapter list: the interface's name with its maker and model ("enp3s0 - Intel
  // Corporation 82574L Gigabit Network Connection"), else with its driver ("enp3s0 (e1000e)"),
  // else the name alone; printable ASCII, at most 255 characters.
  std::string Description;
  std::string MacText;         // upper-case hex pairs joined by "-" (00-1A-2B-3C-4D-5E)
  std::string Gateway;         // default gateway, dotted; the texts below at most 127 characters
  std::string IPAddress;       // dotted
  std::string SubnetMask;      // dotted
  std::string Dns1;            // first DNS server
  std::string Dns2;            // second DNS server, or empty
  std::string ConnectionName;  // the interface name
  bool Dhcp = false;           // the address was assigned by DHCP
};

// The records GetAdapters made, one by one; the list owns them.
using TAdapterList = std::vector<std::unique_ptr<TNET_CARD>>;

// Appends one record per usable adapter to List, in interface order. Errors leave fields empty
// or drop the adapter; nothing is reported.
void GetAdapters(TAdapterList& List);
// Frees every record of List and empties it.
void FreeAdapters(TAdapterList& List);

// ----- the seam between the OS queries and the rules -----

// One interface as the OS reports it.
struct InterfaceFacts {
  std::string name;  // "eth0"
  int index = 0;
  bool up = false;
  bool loopback = false;
  std::string ipv4;     // first IPv4 address, dotted; empty when none
  std::string netmask;  // its mask, dotted
  std::vector<uint8_t> mac;
  bool dhcp = false;   // the address came from a DHCP lease
  std::string driver;  // kernel driver, when known ("e1000e")
  // The device's maker and model as the system's device database names them ("Intel
  // Corporation 82574L Gigabit Network Connection"), when known.
  std::string hardware;
};

struct AdapterFacts {
  std::vector<InterfaceFacts> interfaces;
  std::string route_table;           // text of /proc/net/route
  std::string resolv_conf;           // text of /etc/resolv.conf
  std::string upstream_resolv_conf;  // the stub resolver's upstream list, when there is one
};

// Gathers the facts of this machine.
AdapterFacts ReadAdapterFacts();
// The rules: appends the records of the usable interfaces, ordered by interface index.
void BuildAdapters(const AdapterFacts& facts, TAdapterList& List);

// Default gateway (dotted) per interface name from the text of /proc/net/route: the default
// route that is up and goes through a gateway, the lowest metric winning.
std::map<std::string, std::string> DefaultGateways(std::string_view route_table);
// The maker and model of a network device from its record in the device manager's database
// (udev's "E:ID_VENDOR_FROM_DATABASE=" and "E:ID_MODEL_FROM_DATABASE=" lines, else its
// "E:ID_VENDOR=" and "E:ID_MODEL=" ones); empty when it names neither.
std::string HardwareName(std::string_view udev_record);
// The IPv4 name servers of a resolv.conf text, in order.
std::vector<std::string> NameServers(std::string_view resolv_conf);
// The servers the PC uses: those of resolv.conf, or the upstream ones when resolv.conf names
// only loopback (a local stub). Loopback servers are left out; a camera cannot use them.
std::vector<std::string> EffectiveNameServers(const AdapterFacts& facts);
// A name-server text where every "," and blank ends a server: Dns1 the first, Dns2 the second,
// emptied when it is shorter than 7 characters.
void SplitNameServers(std::string_view text, std::string& Dns1, std::string& Dns2);
// Reads one reply of a netlink IPv4 address dump (`length` bytes at `data`, aligned for a
// nlmsghdr): adds the addresses (interface index, dotted) that carry a finite lease lifetime.
// True when the reply ends the dump (its done or error message).
bool ReadLeasedAddresses(const void* data, size_t length,
                         std::set<std::pair<int, std::string>>& out);
// Hardware address bytes as upper-case hex pairs joined by "-".
std::string MacToText(const std::vector<uint8_t>& mac);
