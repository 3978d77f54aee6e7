/*
 * Builds simulated cameras and speaks four discovery-and-setup protocols for them: DH, MO_I and
 * 0x10 as fixed-offset binary datagrams, and CTP/1.0 as text lines. Each protocol has a
 * recognizer, a search-reply encoder working from a SimCamera, and an Apply*Set. The Apply*Set
 * first checks that the command is for this camera (by MAC or ID), then checks credentials where
 * the protocol carries them. It then changes a copy and commits it only if the addresses and port
 * are valid, answering kOtherCamera, kRefused or kApplied. The field readers treat bytes past the
 * datagram as zero.
 */
#include "testing/camera_sim/sim_camera.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

namespace camera_sim {
namespace {

// ---- Field access on the camera's side, bounded by the datagram's length ----

void PutText(Bytes& out, size_t offset, size_t width, std::string_view text) {
  // Cuts the text to the field's width without adding a NUL; the zero-filled buffer supplies the
  // NUL when the text is shorter. The caller must keep offset plus width inside out.
  const size_t n = std::min(text.size(), width);
  std::memcpy(out.data() + offset, text.data(), n);
}

void PutLe16(Bytes& out, size_t offset, uint16_t value) {
  // Low byte first: 8080 (0x1F90) is written 90 1F.
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutBe16(Bytes& out, size_t offset, uint16_t value) {
  // High byte first: 8080 is written 1F 90.
  out[offset] = static_cast<uint8_t>(value >> 8);
  out[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

void PutLe32(Bytes& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes beyond the datagram read as zero.
uint8_t ByteAt(const uint8_t* data, size_t size, size_t offset) {
  return offset < size ? data[offset] : 0;
}

// A text field: up to its first NUL, its width or the datagram's end.
std::string TextAt(const uint8_t* data, size_t size, size_t offset, size_t width) {
  std::string out;
  for (size_t i = offset; i < offset + width && i < size && data[i] != 0; ++i) {
    out.push_back(static_cast<char>(data[i]));
  }
  return out;
}

uint16_t Le16At(const uint8_t* data, size_t size, size_t offset) {
  // Each byte goes through ByteAt, so a field cut off by the datagram's end reads its missing
  // bytes as zero.
  return static_cast<uint16_t>(ByteAt(data, size, offset) | ByteAt(data, size, offset + 1) << 8);
}

uint16_t Be16At(const uint8_t* data, size_t size, size_t offset) {
  return static_cast<uint16_t>(ByteAt(data, size, offset) << 8 | ByteAt(data, size, offset + 1));
}

// "a.b.c.d" as four bytes in address order; zeros for anything else.
std::array<uint8_t, 4> AddressBytes(std::string_view dotted) {
  std::array<uint8_t, 4> out{};
  // Checked first, so the from_chars steps below always find four numbers separated by dots.
  if (!IsDotted(dotted)) return out;
  const char* p = dotted.data();
  const char* end = dotted.data() + dotted.size();
  for (int i = 0; i < 4; ++i) {
    unsigned v = 0;
    // The +1 steps over the dot. After the fourth number the pointer is past the end, but it is
    // not read again.
    p = std::from_chars(p, end, v).ptr + 1;
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

std::string AddressText(const uint8_t* data, size_t size, size_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ByteAt(data, size, offset),
                ByteAt(data, size, offset + 1), ByteAt(data, size, offset + 2),
                ByteAt(data, size, offset + 3));
  return text;
}

// Dotted, or empty for the optional addresses (gateway, DNS servers).
bool IsDottedOrEmpty(std::string_view text) { return text.empty() || IsDotted(text); }

bool ParsePort(std::string_view text, uint16_t& port) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Rejects 0, values above 65535 and any trailing text: "8080" passes, while "0" and "8080x"
  // fail.
  if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

// A CGI value or a CTP option value: quotes, ";" and line ends would end the statement or the
// line early, so a camera never writes them.
std::string Clean(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\'' || c == ';' || c == '\r' || c == '\n' || c == '\0') continue;
    out.push_back(c);
  }
  return out;
}

std::string MacDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '-') continue;
    // Separators are removed and letters raised, so "00:1a:2b" and "001A2B" compare equal.
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// Fixed datagram sizes; the encoders fill in zeros wherever a field is shorter than its space.
constexpr size_t kDhReplySize = 516;
constexpr size_t kDhAckSize = 328;
constexpr size_t kMoiHeader = 23;
constexpr size_t kMoiReplyBody = 195;

}  // namespace

// Values outside the four cases fall through to "?".
const char* KindName(SimKind kind) {
  switch (kind) {
    case SimKind::kDh:
      return "DH";
    case SimKind::kMoi:
      return "MO_I";
    case SimKind::kCtp:
      return "CTP";
    case SimKind::kBin:
      return "0x10";
  }
  return "?";
}

SimCamera MakeCamera(int index, uint16_t http_port) {
  // Kinds cycle by index: 0 is DH, 1 is MO_I, 2 is CTP and 3 is DH again. 0x10 cameras come only
  // from the overload that takes a kind.
  static constexpr SimKind kCycle[] = {SimKind::kDh, SimKind::kMoi, SimKind::kCtp};
  return MakeCamera(index, http_port, kCycle[index % 3]);
}

SimCamera MakeCamera(int index, uint16_t http_port, SimKind kind) {
  // Numbers start at 1, so index 0 gives the ID SIMDH000001 and a MAC ending 00:01.
  const int n = index + 1;
  SimCamera c;
  c.kind = kind;
  // The last two MAC bytes hold n, so numbers up to 65535 give distinct MACs.
  c.mac = {0x00, 0x1A, 0x2B, 0x5E, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  char id[32];
  switch (c.kind) {
    case SimKind::kDh:
      std::snprintf(id, sizeof id, "SIMDH%06d", n);
      c.version = "48.2.0.121";
      break;
    case SimKind::kMoi:
      std::snprintf(id, sizeof id, "SIMMO%06d", n);  // 11 characters: fits the 13-byte ID field
      c.version = "21.2.0.5:2.4.0.1";  // the wizard lists MO_I cameras of the 21. and 32. families
      break;
    case SimKind::kCtp:
      std::snprintf(id, sizeof id, "SIMCTP%06d", n);
      c.version = "V1.0.3";
      break;
    case SimKind::kBin:
      // Seven raw bytes on the wire: the number in the last three.
      std::snprintf(id, sizeof id, "5349420000%04X", n & 0xFFFF);
      c.version = "3.2.1.18";
      // Only 0x10 cameras get a data port; PutBinBlock writes it into the block.
      c.data_port = 9000;
      break;
  }
  c.id = id;
  c.name = "Camera " + std::to_string(n);
  c.ip = "127.0.0.1";
  c.netmask = "255.0.0.0";
  c.gateway = "127.0.0.1";
  c.dns1 = "127.0.0.1";
  c.dns2 = "127.0.0.1";
  c.http_port = http_port;
  c.user = "admin";
  // DDNS names under .localhost, so a DDNS check started against the simulator stays on the
  // machine.
  c.ddns_server = "ddns.localhost";
  c.ddns_id = "cam" + std::to_string(n);
  c.ddns_password = "ddns" + std::to_string(n);
  c.settings = DefaultSettings();
  // A MO_I camera's own DDNS service is number 7.
  if (c.kind == SimKind::kMoi) c.settings["ddns_service"] = "7";
  return c;
}

std::map<std::string, std::string> DefaultSettings() {
  std::map<std::string, std::string> s;
  // Text values are stored already in quotes and numbers bare, so EncodeGetParams and get_misc.cgi
  // can write them unchanged.
  const auto text = [&](const char* name, const char* value) {
    s[name] = "\"" + std::string(value) + "\"";
  };
  for (const char* name :
       {"wifi_enable", "wifi_mode", "wifi_encrypt", "wifi_authtype", "wifi_defkey",
        "wifi_keyformat", "wifi_key1_bits", "wifi_key2_bits", "wifi_key3_bits", "wifi_key4_bits"}) {
    s[name] = "0";
  }
  for (const char* name :
       {"wifi_ssid", "wifi_key1", "wifi_key2", "wifi_key3", "wifi_key4", "wifi_wpa_psk"}) {
    text(name, "");
  }
  s["ddns_service"] = "11";
  s["ddns_proxy_port"] = "808";
  s["ddns_mode"] = "0";
  text("ddns_host", "");
  for (const char* name : {"user2_name", "user2_pwd", "user3_name", "user3_pwd"}) text(name, "");
  text("ftp_svr", "");
  text("ftp_user", "");
  text("ftp_pwd", "");
  text("ftp_dir", "/");
  s["ftp_port"] = "21";
  s["ftp_mode"] = "0";
  s["ftp_upload_interval"] = "0";
  for (const char* name : {"mail_svr", "mail_user", "mail_pwd", "mail_sender", "mail_receiver1",
                           "mail_receiver2", "mail_receiver3", "mail_receiver4"}) {
    text(name, "");
  }
  s["mail_inet_ip"] = "0";
  s["mail_port"] = "25";
  s["mailssl"] = "0";
  s["led_mode"] = "1";
  s["ptz_center_onstart"] = "1";
  s["ptruntimes"] = "1";
  for (const char* name : {"ptz_patrol_rate", "ptz_patrol_up_rate", "ptz_patrol_down_rate",
                           "ptz_patrol_left_rate", "ptz_patrol_right_rate"}) {
    s[name] = "5";
  }
  s["ptz_disppreset"] = "0";
  s["preset_onstart"] = "0";
  return s;
}

std::string MacText(const std::array<uint8_t, 6>& mac) {
  // 17 characters plus the NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

// ---- "DH" ----

bool IsDhSearchProbe(const uint8_t* data, size_t size) {
  // Only the first four bytes are checked; anything after them is ignored.
  return size >= 4 && data[0] == 'D' && data[1] == 'H' && data[2] == 0x01 && data[3] == 0x01;
}

bool IsDhSetCommand(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 'D' && data[1] == 'H' && data[2] == 0x02 && data[3] == 0x01;
}

Bytes EncodeDhSearchReply(const SimCamera& camera) {
  // Zero-filled, so unused fields and the padding after short texts are NUL.
  Bytes out(kDhReplySize, 0);
  out[0] = 'D';
  out[1] = 'H';
  out[2] = 0x01;
  out[3] = 0x08;
  PutText(out, 4, 16, camera.ip);
  PutText(out, 20, 16, camera.netmask);
  PutText(out, 36, 16, camera.gateway);
  PutText(out, 52, 16, camera.dns1);
  PutText(out, 68, 16, camera.dns2);
  std::memcpy(out.data() + 84, camera.mac.data(), 6);
  PutLe16(out, 90, camera.http_port);
  PutText(out, 92, 32, camera.id);
  PutText(out, 124, 80, camera.name);
  PutText(out, 204, 16, camera.version);
  PutText(out, 236, 32, camera.user);
  PutText(out, 268, 32, camera.password);
  // The DHCP flag is a single byte, 1 for on and 0 for off.
  out[301] = camera.dhcp ? 1 : 0;
  PutText(out, 324, 64, camera.ddns_server);
  PutText(out, 452, 32, camera.ddns_id);
  PutText(out, 484, 32, camera.ddns_password);
  return out;
}

SetOutcome ApplyDhSet(const uint8_t* data, size_t size, SimCamera& camera) {
  if (!IsDhSetCommand(data, size)) return SetOutcome::kOtherCamera;
  for (size_t i = 0; i < 6; ++i) {
    // The MAC at offsets 84 to 89 picks the camera. Bytes missing from a short datagram read as
    // zero.
    if (ByteAt(data, size, 84 + i) != camera.mac[i]) return SetOutcome::kOtherCamera;
  }
  // Credentials are checked before any value, so a wrong login is refused whatever the values are.
  if (TextAt(data, size, 236, 32) != camera.user ||
      TextAt(data, size, 268, 32) != camera.password) {
    return SetOutcome::kRefused;
  }
  SimCamera next = camera;
  next.ip = TextAt(data, size, 4, 16);
  next.netmask = TextAt(data, size, 20, 16);
  next.gateway = TextAt(data, size, 36, 16);
  next.dns1 = TextAt(data, size, 52, 16);
  next.dns2 = TextAt(data, size, 68, 16);
  next.http_port = Le16At(data, size, 90);
  next.name = TextAt(data, size, 124, 80);
  // Only exactly 1 turns DHCP on here, while the 0x10 set takes any nonzero byte.
  next.dhcp = ByteAt(data, size, 301) == 1;
  if (!IsDotted(next.ip) || !IsDotted(next.netmask) || !IsDottedOrEmpty(next.gateway) ||
      !IsDottedOrEmpty(next.dns1) || !IsDottedOrEmpty(next.dns2) || next.http_port == 0) {
    return SetOutcome::kRefused;
  }
  // The copy is committed only after every check above passes, so a refused set leaves the camera
  // unchanged.
  camera = next;
  return SetOutcome::kApplied;
}

Bytes EncodeDhSetAck(bool accepted) {
  Bytes out(kDhAckSize, 0);
  out[0] = 'D';
  out[1] = 'H';
  out[2] = 0x02;
  out[3] = 0x08;
  // The status word at 324 is 0x8000 when accepted and 0 when refused.
  PutLe32(out, 324, accepted ? 0x8000u : 0u);
  return out;
}

// ---- The 0x10 protocol ----

namespace {

constexpr size_t kBinHeader = 8;
constexpr size_t kBinBlock = 128;

// The device block as the camera writes it.
void PutBinBlock(Bytes& out, size_t at, const SimCamera& camera) {
  PutText(out, at + 0, 16, camera.ip);
  PutText(out, at + 16, 16, camera.netmask);
  PutText(out, at + 32, 16, camera.gateway);
  PutText(out, at + 48, 16, camera.dns1);
  PutText(out, at + 64, 16, camera.dns2);
  PutLe16(out, at + 80, camera.http_port);
  // The same HTTP port is written at 80, 82 and 84, and ApplyBinSet reads back only the one at 80.
  PutLe16(out, at + 82, camera.http_port);
  PutLe16(out, at + 84, camera.http_port);
  PutLe16(out, at + 86, camera.data_port);
  std::memcpy(out.data() + at + 88, camera.mac.data(), 6);
  // The ID: its hex digits as up to seven raw bytes.
  for (size_t i = 0; i < 7 && 2 * i + 1 < camera.id.size(); ++i) {
    unsigned v = 0;
    std::from_chars(camera.id.data() + 2 * i, camera.id.data() + 2 * i + 2, v, 16);
    out[at + 96 + i] = static_cast<uint8_t>(v);
  }
  out[at + 103] = camera.dhcp ? 1 : 0;  // 0: a fixed address
  // 23 bytes for the name keep the block's last byte zero as its end.
  PutText(out, at + 104, 23, camera.name);
}

}  // namespace

int BinType(const uint8_t* data, size_t size) {
  // An 8-byte header begins with two 0x10 bytes, and a little-endian type is read at offset 2.
  if (size < kBinHeader || data[0] != 0x10 || data[1] != 0x10) return -1;
  return Le16At(data, size, 2);
}

Bytes EncodeBinDescription(const SimCamera& camera) {
  // Header, one device block, then the version text and its NUL.
  Bytes out(kBinHeader + kBinBlock + camera.version.size() + 1, 0);
  out[0] = 0x10;
  out[1] = 0x10;
  PutLe16(out, 2, 0x8F12);
  PutLe16(out, 6, static_cast<uint16_t>(out.size() - kBinHeader));
  PutBinBlock(out, kBinHeader, camera);
  PutText(out, kBinHeader + kBinBlock, camera.version.size(), camera.version);
  return out;
}

SetOutcome ApplyBinSet(const uint8_t* data, size_t size, SimCamera& camera) {
  // A set carries two blocks. The first holds the current settings and is matched by MAC; the
  // second holds the new ones.
  if (BinType(data, size) != 0x0F02 || size < kBinHeader + 2 * kBinBlock) {
    return SetOutcome::kOtherCamera;
  }
  for (size_t i = 0; i < 6; ++i) {
    // Read without ByteAt, since the size check above covers both blocks. No credentials are
    // checked in this protocol.
    if (data[kBinHeader + 88 + i] != camera.mac[i]) return SetOutcome::kOtherCamera;
  }
  const size_t at = kBinHeader + kBinBlock;  // the new settings
  SimCamera next = camera;
  next.ip = TextAt(data, size, at + 0, 16);
  next.netmask = TextAt(data, size, at + 16, 16);
  next.gateway = TextAt(data, size, at + 32, 16);
  next.dns1 = TextAt(data, size, at + 48, 16);
  next.dns2 = TextAt(data, size, at + 64, 16);
  // Only the port at offset 80 is taken; the copies at 82 and 84 are ignored.
  next.http_port = Le16At(data, size, at + 80);
  next.data_port = Le16At(data, size, at + 86);
  // Any nonzero byte turns DHCP on.
  next.dhcp = data[at + 103] != 0;
  if (!IsDotted(next.ip) || !IsDotted(next.netmask) || !IsDottedOrEmpty(next.gateway) ||
      !IsDottedOrEmpty(next.dns1) || !IsDottedOrEmpty(next.dns2) || next.http_port == 0) {
    return SetOutcome::kRefused;
  }
  camera = next;
  return SetOutcome::kApplied;
}

// ---- MO_I ----

int MoiOpcode(const uint8_t* data, size_t size) {
  // The header is 23 bytes; a little-endian opcode is read at offset 4.
  if (size < kMoiHeader || std::memcmp(data, "MO_I", 4) != 0) return -1;
  return Le16At(data, size, 4);
}

Bytes EncodeMoiSearchReply(const SimCamera& camera) {
  Bytes out(kMoiHeader + kMoiReplyBody, 0);
  std::memcpy(out.data(), "MO_I", 4);
  PutLe16(out, 4, 1);
  // The body length is written at offset 15 of the header.
  PutLe32(out, 15, kMoiReplyBody);
  PutText(out, 23, 13, camera.id);
  PutText(out, 36, 21, camera.name);
  // Four addresses are written as raw bytes in address order; dns2 has no field in this reply.
  const std::pair<size_t, const std::string*> addresses[] = {
      {57, &camera.ip}, {61, &camera.netmask}, {65, &camera.gateway}, {69, &camera.dns1}};
  for (const auto& [offset, text] : addresses) {
    const auto bytes = AddressBytes(*text);
    std::memcpy(out.data() + offset, bytes.data(), 4);
  }
  // Two firmware versions of four numbers each, written "a.b.c.d:e.f.g.h" in the camera.
  const size_t colon = camera.version.find(':');
  const auto system = AddressBytes(std::string_view(camera.version).substr(0, colon));
  const auto application =
      AddressBytes(colon == std::string::npos ? std::string_view()
                                              : std::string_view(camera.version).substr(colon + 1));
  std::memcpy(out.data() + 77, system.data(), 4);
  std::memcpy(out.data() + 81, application.data(), 4);
  // The port is big-endian here, unlike DH.
  PutBe16(out, 85, camera.http_port);
  out[87] = camera.dhcp ? 1 : 0;
  PutText(out, 88, 65, camera.ddns_server);
  PutText(out, 153, 65, camera.ddns_id);
  return out;
}

SetOutcome ApplyMoiSet(const uint8_t* data, size_t size, SimCamera& camera) {
  if (MoiOpcode(data, size) != 2) return SetOutcome::kOtherCamera;
  // The ID at 27 picks the camera; user and password follow at 40 and 53.
  if (TextAt(data, size, 27, 13) != camera.id) return SetOutcome::kOtherCamera;
  if (TextAt(data, size, 40, 13) != camera.user || TextAt(data, size, 53, 13) != camera.password) {
    return SetOutcome::kRefused;
  }
  SimCamera next = camera;
  // Four raw bytes always make a dotted address, so only the port needs checking. dns2, name and
  // DHCP keep their old values.
  next.ip = AddressText(data, size, 66);
  next.netmask = AddressText(data, size, 70);
  next.gateway = AddressText(data, size, 74);
  next.dns1 = AddressText(data, size, 78);
  next.http_port = Be16At(data, size, 82);
  if (next.http_port == 0) return SetOutcome::kRefused;
  camera = next;
  return SetOutcome::kApplied;
}

// ---- CTP/1.0 ----

bool IsCtpSearch(std::string_view text) { return text.starts_with("SEARCH * CTP/1.0\r\n"); }

bool IsCtpSetCommand(std::string_view text) { return text.starts_with("CMD setip CTP/1.0\r\n"); }

Bytes EncodeCtpSearchReply(const SimCamera& camera) {
  std::string mac = MacText(camera.mac);
  // MacText writes capital letters, and this reply uses lowercase ones.
  std::transform(mac.begin(), mac.end(), mac.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // "-ddns" before "-ddnsuser" and "-ddnspswd": a reader that matches keys by prefix then still
  // finds the right line.
  const std::pair<const char*, std::string> lines[] = {
      {"-sn", camera.id},
      {"-name", camera.name},
      {"-ip", camera.ip},
      {"-netmask", camera.netmask},
      {"-gw", camera.gateway},
      {"-mdns", camera.dns1},
      {"-sdns", camera.dns2},
      {"-portctp", std::to_string(camera.http_port)},
      {"-mac", mac},
      {"-ddns", camera.ddns_server},
      {"-ddnsuser", camera.ddns_id},
      {"-ddnspswd", camera.ddns_password},
      {"-version", camera.version},
  };
  std::string text = "REPLY * CTP/1.0\r\n";
  for (const auto& [key, value] : lines) text += std::string(key) + " " + Clean(value) + "\r\n";
  text += "\r\n";
  return Bytes(text.begin(), text.end());
}

SetOutcome ApplyCtpSet(std::string_view text, SimCamera& camera) {
  if (!IsCtpSetCommand(text)) return SetOutcome::kOtherCamera;
  // Header lines up to the body, which begins with its own CR LF.
  std::string_view rest = text.substr(std::strlen("CMD setip CTP/1.0\r\n"));
  constexpr std::string_view kLength = "Content-Length: ";
  if (!rest.starts_with(kLength)) return SetOutcome::kOtherCamera;
  rest.remove_prefix(kLength.size());
  const size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return SetOutcome::kOtherCamera;
  size_t length = 0;
  // The length is parsed up to the end of its line. Any failure is kept in length_ok, and the
  // refusal waits until the MAC has matched.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + eol, length);
  const bool length_ok = ec == std::errc() && end == rest.data() + eol;
  // The body starts right after the header's CR LF, so its first line is empty.
  const std::string_view body = rest.substr(eol + 2);

  std::map<std::string, std::string, std::less<>> options;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t next = body.find("\r\n", pos);
    if (next == std::string_view::npos) next = body.size();
    const std::string_view line = body.substr(pos, next - pos);
    // May step past the end on the last line, which ends the loop.
    pos = next + 2;
    // Lines not starting with '-', such as the empty first one, are skipped.
    if (!line.starts_with("-")) continue;
    const size_t blank = line.find(' ');
    const std::string key(line.substr(0, blank));
    // emplace keeps the first of any repeated key, and a key with no blank maps to "".
    options.emplace(key, blank == std::string_view::npos ? "" : line.substr(blank + 1));
  }
  const auto value = [&](std::string_view key) {
    const auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  };

  // The MAC is tested before the length and password, so a command for another camera is always
  // kOtherCamera, however malformed it is.
  if (MacDigits(value("-mac")) != MacDigits(MacText(camera.mac))) return SetOutcome::kOtherCamera;
  // The length counts the whole body, its first and its last CR LF included.
  if (!length_ok || length != body.size()) return SetOutcome::kRefused;
  // Only the password is checked; no user is read.
  if (value("-pswd") != camera.password) return SetOutcome::kRefused;

  SimCamera next = camera;
  next.ip = value("-ip");
  next.netmask = value("-netmask");
  // The gateway comes from -defgw and the port from -port, which are different keys from the
  // reply's -gw and -portctp.
  next.gateway = value("-defgw");
  next.dns1 = value("-mdns");
  next.dns2 = value("-sdns");
  next.name = value("-name");
  next.dhcp = value("-dhcpen") == "1";
  if (!IsDotted(next.ip) || !IsDotted(next.netmask) || !IsDottedOrEmpty(next.gateway) ||
      !IsDottedOrEmpty(next.dns1) || !IsDottedOrEmpty(next.dns2) ||
      !ParsePort(value("-port"), next.http_port)) {
    return SetOutcome::kRefused;
  }
  camera = next;
  return SetOutcome::kApplied;
}

// ---- CGI ----

std::string EncodeGetParams(const SimCamera& c) {
  std::string out;
  const auto text = [&](const char* name, std::string_view value) {
    // Text fields are cleaned and quoted. The settings below are written raw, since they are
    // stored already quoted.
    out += "var " + std::string(name) + "=\"" + Clean(value) + "\";\r\n";
  };
  const auto number = [&](const char* name, long value) {
    out += "var " + std::string(name) + "=" + std::to_string(value) + ";\r\n";
  };
  text("id", c.id);
  text("sys_ver", c.version);
  text("alias", c.name);
  text("ip", c.ip);
  text("mask", c.netmask);
  text("gateway", c.gateway);
  text("dns1", c.dns1);
  text("dns2", c.dns2);
  number("port", c.http_port);
  number("dhcpen", c.dhcp ? 1 : 0);
  text("user1_name", c.user);
  text("user1_pwd", c.password);
  text("ddns_proxy_svr", c.ddns_server);
  text("ddns_user", c.ddns_id);
  text("ddns_pwd", c.ddns_password);
  // Settings come out in the map's key order, which is alphabetical.
  for (const auto& [name, value] : c.settings) out += "var " + name + "=" + value + ";\r\n";
  return out;
}

std::string PercentDecode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%2F" becomes '/'. A '%' without two hex digits after it, as in "%zz", is copied unchanged,
    // and '+' is not turned into a blank.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool IsDotted(std::string_view text) {
  int parts = 0;
  size_t pos = 0;
  while (true) {
    size_t dot = text.find('.', pos);
    const std::string_view part =
        text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty() || part.size() > 3) return false;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc() || end != part.data() + part.size() || v > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

}  // namespace camera_sim
