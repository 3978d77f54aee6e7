// sim_camera.h
//
// One simulated camera and the datagrams and CGI replies it speaks, written on the camera's side
// from the protocols' byte layouts: the "DH" search reply and set acknowledgement, the MO_I
// search reply, the CTP/1.0 search reply, the 0x10 protocol's device description, the readers
// of the four set commands and the get_params.cgi reply. This code is deliberately independent of
// the wizard's own builders and parsers, so that a wrong offset on either side shows when the two
// meet.
//
// Plain values and pure functions; no threads, no sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace camera_sim {

using Bytes = std::vector<uint8_t>;

// The discovery protocol a camera answers.
enum class SimKind { kDh, kMoi, kCtp, kBin };

const char* KindName(SimKind kind);  // "DH", "MO_I", "CTP", "0x10"

struct SimCamera {
  SimKind kind = SimKind::kDh;
  std::array<uint8_t, 6> mac{};
  std::string id;  // device ID (DH, MO_I) or serial number (CTP)
  std::string name;
  std::string version;  // MO_I: "a.b.c.d:e.f.g.h" (system and application firmware)
  std::string ip;
  std::string netmask;
  std::string gateway;
  std::string dns1;
  std::string dns2;
  uint16_t http_port = 0;
  uint16_t data_port = 0;  // 0x10 cameras: the media port their description names
  bool dhcp = false;
  std::string user;
  std::string password;
  std::string ddns_server;
  std::string ddns_id;
  std::string ddns_password;
  // The other settings its CGIs report and change (DDNS service, FTP, mail, WiFi, the second
  // and third account, pan/tilt and LED), by reply variable, each as a reply writes it: a
  // number, or a text in double quotes.
  std::map<std::string, std::string> settings;
};

// The settings every simulated camera starts with.
std::map<std::string, std::string> DefaultSettings();

// Camera number `index` (from 0) of a simulator run: kinds cycle DH, MO_I, CTP; every camera
// sits at 127.0.0.1 with the login "admin" and an empty password.
SimCamera MakeCamera(int index, uint16_t http_port);
// The same camera of the given kind.
SimCamera MakeCamera(int index, uint16_t http_port, SimKind kind);

// "00:1A:2B:3C:4D:5E".
std::string MacText(const std::array<uint8_t, 6>& mac);

// What a set command did to a camera.
enum class SetOutcome {
  kOtherCamera,  // addressed to another camera (or not a set command at all)
  kRefused,      // for this camera, but the login or a value was wrong: nothing changed
  kApplied,
};

// ---- "DH" on UDP 8600 ----

bool IsDhSearchProbe(const uint8_t* data, size_t size);
bool IsDhSetCommand(const uint8_t* data, size_t size);
// The camera's 516-byte search reply.
Bytes EncodeDhSearchReply(const SimCamera& camera);
// Applies a set request whose MAC is the camera's, when the login matches and the new address,
// netmask and HTTP port are usable. The settings go to `camera` only when applied.
SetOutcome ApplyDhSet(const uint8_t* data, size_t size, SimCamera& camera);
// The 328-byte acknowledgement: 0x8000 at 324 when accepted, 0 when refused.
Bytes EncodeDhSetAck(bool accepted);

// ---- MO_I on UDP 10000 ----

// The MO_I opcode of a datagram, or -1 when it is no MO_I datagram.
int MoiOpcode(const uint8_t* data, size_t size);
// The reply with the full 195-byte body (address mode and DDNS included).
Bytes EncodeMoiSearchReply(const SimCamera& camera);
// Applies a set (opcode 2) whose device ID is the camera's, when the login matches.
SetOutcome ApplyMoiSet(const uint8_t* data, size_t size, SimCamera& camera);

// ---- CTP/1.0 on UDP 7999 ----

bool IsCtpSearch(std::string_view text);
bool IsCtpSetCommand(std::string_view text);
Bytes EncodeCtpSearchReply(const SimCamera& camera);
// Applies a "CMD setip" whose "-mac" is the camera's, when "-pswd" matches.
SetOutcome ApplyCtpSet(std::string_view text, SimCamera& camera);

// ---- The 0x10 protocol on UDP 6801 ----

// The 16-bit type of a 0x10 datagram (bytes 2 and 3, low byte first), or -1 for another.
int BinType(const uint8_t* data, size_t size);
// The device description (type 0x8F12): header, the 128-byte device block, the firmware
// version text at 136.
Bytes EncodeBinDescription(const SimCamera& camera);
// Applies a set (type 0x0F02) whose current block names the camera's MAC, when the new block's
// addresses and HTTP port are usable. The protocol carries no login.
SetOutcome ApplyBinSet(const uint8_t* data, size_t size, SimCamera& camera);

// ---- CGI ----

// The get_params.cgi reply: one "var name=value;" line per setting.
std::string EncodeGetParams(const SimCamera& camera);
// "%41" escapes decoded ("+" stays "+"); a broken escape stays as it is.
std::string PercentDecode(std::string_view text);
// True for four decimal numbers 0..255 joined by "." and nothing else.
bool IsDotted(std::string_view text);

}  // namespace camera_sim
