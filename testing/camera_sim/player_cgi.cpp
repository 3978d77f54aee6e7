/*
 * Answers the player-form CGIs of a simulated camera as "var name=value;" lines, reading and
 * changing a SimCamera the caller owns. AnswerPlayerCgi checks the path against a fixed list, then
 * checks the login, then dispatches. Get requests encode the camera or fixed data. Set requests go
 * through ApplyParams or ApplyNetwork, which change a copy and commit it only when every value
 * parses. The parameter tables map query fields to the settings variables that get_misc.cgi and
 * get_params.cgi echo back. SplitPackets and PacketsFrom cut recorded clips into whole media
 * packets.
 */
#include "testing/camera_sim/player_cgi.h"

#include <charconv>
#include <cstring>
#include <ctime>

#include "testing/http_server.h"

namespace camera_sim {
namespace {

// Each packet opens with this marker, read little-endian, and a kHeaderSize-byte header whose
// offset 16 holds the payload length.
constexpr uint32_t kMagic = 0xA815AA55;
constexpr size_t kHeaderSize = 32;

// The top byte is widened before the shift so the value never goes through a signed int overflow.
uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Only a whole decimal text within the 32-bit range passes. from_chars takes a leading '-' but no
// '+' or blanks, so "-3" passes while "12a" and " 5" fail.
bool IsNumber(std::string_view text, long& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= INT32_MIN &&
         value <= INT32_MAX;
}

// A text as a reply writes it: in double quotes, without the bytes that would end it.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Dropped rather than escaped, so the SSID Sim"Guest" is written "SimGuest".
    if (c == '"' || c == '\r' || c == '\n' || c == '\0') continue;
    out.push_back(c);
  }
  return out + "\"";
}

std::string Result(bool ok) { return ok ? "var result=\"ok\";\r\n" : "var result=\"error\";\r\n"; }

// One parameter of a set CGI and the reply variable it changes.
struct Param {
  const char* name;
  const char* variable;
  // A number must pass IsNumber and is stored bare; any other value is stored Quoted.
  bool number;
};

// Each entry pairs a query field with the settings key it writes, and the names differ in places:
// smtpport writes mail_port, and ptz_run_times writes ptruntimes. Every key here is one that
// DefaultSettings creates.
const Param kUsers[] = {
    {"user2", "user2_name", false},
    {"pwd2", "user2_pwd", false},
    {"user3", "user3_name", false},
    {"pwd3", "user3_pwd", false},
};
const Param kDdns[] = {
    {"service", "ddns_service", true},
    {"host", "ddns_host", false},
    {"proxy_port", "ddns_proxy_port", true},
    {"ddns_mode", "ddns_mode", true},
};
const Param kFtp[] = {
    {"svr", "ftp_svr", false},
    {"port", "ftp_port", true},
    {"user", "ftp_user", false},
    {"pwd", "ftp_pwd", false},
    {"dir", "ftp_dir", false},
    {"mode", "ftp_mode", true},
    {"upload_interval", "ftp_upload_interval", true},
};
const Param kMail[] = {
    {"sender", "mail_sender", false},
    {"receiver1", "mail_receiver1", false},
    {"receiver2", "mail_receiver2", false},
    {"receiver3", "mail_receiver3", false},
    {"receiver4", "mail_receiver4", false},
    {"ssl", "mailssl", true},
    {"svr", "mail_svr", false},
    {"smtpport", "mail_port", true},
    {"user", "mail_user", false},
    {"pwd", "mail_pwd", false},
};
const Param kMisc[] = {
    {"ptz_patrol_rate", "ptz_patrol_rate", true},
    {"ptz_patrol_up_rate", "ptz_patrol_up_rate", true},
    {"ptz_patrol_down_rate", "ptz_patrol_down_rate", true},
    {"ptz_patrol_left_rate", "ptz_patrol_left_rate", true},
    {"ptz_patrol_right_rate", "ptz_patrol_right_rate", true},
    {"ptz_dispreset", "ptz_disppreset", true},
    {"ptz_preset", "preset_onstart", true},
    {"led_mode", "led_mode", true},
    {"ptz_run_times", "ptruntimes", true},
};
const Param kWifi[] = {
    {"enable", "wifi_enable", true},       {"ssid", "wifi_ssid", false},
    {"mode", "wifi_mode", true},           {"encrypt", "wifi_encrypt", true},
    {"authtype", "wifi_authtype", true},   {"keyformat", "wifi_keyformat", true},
    {"defkey", "wifi_defkey", true},       {"key1", "wifi_key1", false},
    {"key2", "wifi_key2", false},          {"key3", "wifi_key3", false},
    {"key4", "wifi_key4", false},          {"key1_bits", "wifi_key1_bits", true},
    {"key2_bits", "wifi_key2_bits", true}, {"key3_bits", "wifi_key3_bits", true},
    {"key4_bits", "wifi_key4_bits", true}, {"wpa_psk", "wifi_wpa_psk", false},
};
// The variables get_misc.cgi returns, in this order. ptz_center_onstart has no set parameter in
// kMisc, so only its default value is ever shown.
const char* const kMiscReply[] = {
    "led_mode",           "ptz_center_onstart",   "ptruntimes",           "ptz_patrol_rate",
    "ptz_patrol_up_rate", "ptz_patrol_down_rate", "ptz_patrol_left_rate", "ptz_patrol_right_rate",
    "ptz_disppreset",     "preset_onstart",
};

// Every parameter into `settings`; false (nothing changed) when a number is not one.
template <size_t N>
bool ApplyParams(std::string_view query, const Param (&params)[N],
                 std::map<std::string, std::string>& settings) {
  // Works on a copy, so a bad number part way through leaves settings as they were: all or
  // nothing.
  std::map<std::string, std::string> next = settings;
  for (const Param& p : params) {
    // An absent field reads as "". A number field then fails, while a text field is stored as an
    // empty quoted value, so a set overwrites every text field in its table.
    const std::string value = QueryField(query, p.name);
    long n = 0;
    if (p.number && !IsNumber(value, n)) return false;
    // Numbers are printed again from the parsed value, so "007" is stored as "7".
    next[p.variable] = p.number ? std::to_string(n) : Quoted(value);
  }
  settings = std::move(next);
  return true;
}

bool ApplyNetwork(std::string_view query, SimCamera& camera, bool& moved) {
  SimCamera next = camera;
  next.ip = QueryField(query, "ipaddr");
  next.netmask = QueryField(query, "mask");
  next.gateway = QueryField(query, "gateway");
  next.dns1 = QueryField(query, "dns1");
  next.dns2 = QueryField(query, "dns2");
  long dhcp = 0;
  long port = 0;
  const auto dotted_or_empty = [](const std::string& t) { return t.empty() || IsDotted(t); };
  // ip and mask must be dotted; gateway and the DNS servers may also be empty. dhcp may be any
  // 32-bit number, and port must be from 1 to 65535.
  if (!IsDotted(next.ip) || !IsDotted(next.netmask) || !dotted_or_empty(next.gateway) ||
      !dotted_or_empty(next.dns1) || !dotted_or_empty(next.dns2) ||
      !IsNumber(QueryField(query, "dhcp"), dhcp) || !IsNumber(QueryField(query, "port"), port) ||
      port < 1 || port > 65535) {
    return false;
  }
  // Any nonzero dhcp value turns DHCP on.
  next.dhcp = dhcp != 0;
  next.http_port = static_cast<uint16_t>(port);
  // Set only on success. It is true when the port changes, for example from 80 to 8080, so the
  // caller knows the camera has moved.
  moved = next.http_port != camera.http_port;
  camera = next;
  return true;
}

// The local time a file name starts with ("20240102083015..."), or -1.
int64_t NameTime(const std::string& name) {
  // Reads six fixed-width fields; "20240102083015_010.avi" gives 2024, 01, 02, 08, 30 and 15.
  if (name.size() < 14) return -1;
  int f[6];
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    long v = 0;
    if (!IsNumber(std::string_view(name).substr(at, widths[i]), v)) return -1;
    f[i] = static_cast<int>(v);
    at += widths[i];
  }
  std::tm tm{};
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  // -1 leaves daylight saving to mktime and the local zone, so the result is the epoch seconds of
  // that local time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::string EncodeRecordList(const std::vector<SimRecordFile>& files, long start, long end) {
  std::string list;
  int n = 0;
  for (const SimRecordFile& f : files) {
    const int64_t t = NameTime(f.name);
    // Both bounds are inclusive. A name with no readable time gives -1 and is listed only when
    // start is -1 or lower.
    if (t < start || t > end) continue;
    // Indices count only the files listed, so they run from 0 to n-1 without gaps.
    const std::string index = "[" + std::to_string(n++) + "]";
    list += "var record_name0" + index + "=" + Quoted(f.name) + ";\r\n";
    list += "var record_size0" + index + "=" + std::to_string(f.Size()) + ";\r\n";
  }
  // The count goes first, so the list is built before it and appended after.
  return "var record_num0=" + std::to_string(n) + ";\r\n" + list;
}

std::string EncodeWifiScan() {
  struct Ap {
    const char* ssid;
    const char* mac;
    int security;
    const char* dbm0;
    const char* dbm1;
    int mode;
  };
  // Three fixed access points; the third has quotes in its SSID, which Quoted drops.
  static const Ap kAps[] = {
      {"SimHome", "02:00:00:00:00:01", 3, "-41", "88", 0},
      {"SimOffice 5G", "02:00:00:00:00:02", 4, "-63", "61", 0},
      {"Sim\"Guest\"", "02:00:00:00:00:03", 0, "-80", "30", 1},
  };
  std::string out = "var ap_number=" + std::to_string(std::size(kAps)) + ";\r\n";
  for (size_t i = 0; i < std::size(kAps); ++i) {
    const std::string index = "[" + std::to_string(i) + "]";
    const Ap& ap = kAps[i];
    // The SSID with a blank before "=", as these cameras write it.
    out += "var ap_ssid" + index + " =" + Quoted(ap.ssid) + ";\r\n";
    out += "var ap_mac" + index + "=" + Quoted(ap.mac) + ";\r\n";
    out += "var ap_security" + index + "=" + std::to_string(ap.security) + ";\r\n";
    // The signals in single quotes, as these cameras write them.
    out += "var ap_dbm0" + index + "='" + ap.dbm0 + "';\r\n";
    out += "var ap_dbm1" + index + "='" + ap.dbm1 + "';\r\n";
    out += "var ap_mode" + index + "=" + std::to_string(ap.mode) + ";\r\n";
  }
  return out;
}

}  // namespace

int64_t SimRecordFile::Size() const {
  int64_t size = 0;
  // The file's size is the sum of its packets' sizes.
  for (const std::string& p : packets) size += static_cast<int64_t>(p.size());
  return size;
}

std::vector<SimRecordFile> MakeRecordFiles(const std::vector<std::string>& first_clip,
                                           const std::vector<std::string>& second_clip) {
  // Two start times on the same day, 08:30:15 and 09:00:00, so a date range can take one file or
  // both.
  return {{"20240102083015_010.avi", first_clip}, {"20240102090000_010.avi", second_clip}};
}

std::string QueryField(std::string_view query, std::string_view name) {
  return PercentDecode(fakes::QueryFieldRaw(query, name));
}

PlayerCgiAnswer AnswerPlayerCgi(std::string_view path, std::string_view query,
                                const std::vector<SimRecordFile>& files, SimCamera& camera) {
  PlayerCgiAnswer a;
  static const char* const kKnown[] = {
      "decoder_control.cgi",
      "get_params.cgi",
      "get_misc.cgi",
      "set_network.cgi",
      "set_users.cgi",
      "set_ddns.cgi",
      "set_ftp.cgi",
      "set_mail.cgi",
      "set_misc.cgi",
      "set_wifi.cgi",
      "reboot.cgi",
      "get_record_file.cgi",
      "get_wifi_scan_result.cgi",
      "wifi_scan.cgi",
  };
  // Unknown paths return with known false and no body, before any login check.
  for (const char* k : kKnown) a.known = a.known || path == k;
  if (!a.known) return a;
  // Both fields are compared decoded, and absent fields read as empty.
  a.login_ok = QueryField(query, "loginuse") == camera.user &&
               QueryField(query, "loginpas") == camera.password;
  // The setup wizard's forms of the WiFi CGIs log in with "user" and "pwd" (set_ddns.cgi uses
  // those names for the DDNS account, so it is not one of them).
  if (path == "wifi_scan.cgi" || path == "get_wifi_scan_result.cgi" || path == "set_wifi.cgi") {
    // The raw user field must be present and nonempty before this form of the login counts.
    a.login_ok = a.login_ok || (!fakes::QueryFieldRaw(query, "user").empty() &&
                                QueryField(query, "user") == camera.user &&
                                QueryField(query, "pwd") == camera.password);
  }
  if (!a.login_ok) {
    a.body = "Auth Failed\r\n";
    a.what = "Auth Failed";
    return a;
  }
  bool ok = true;
  if (path == "decoder_control.cgi") {
    a.body = Result(true);
    a.what = "pan/tilt command " + QueryField(query, "command");
  } else if (path == "get_params.cgi") {
    a.body = EncodeGetParams(camera);
  } else if (path == "get_misc.cgi") {
    for (const char* name : kMiscReply) {
      // operator[] adds a missing key with an empty value, which is then written as "var name=;".
      a.body += "var " + std::string(name) + "=" + camera.settings[name] + ";\r\n";
    }
  } else if (path == "get_wifi_scan_result.cgi") {
    a.body = EncodeWifiScan();
  } else if (path == "wifi_scan.cgi") {
    a.body = Result(true);
    a.what = "scanning";
  } else if (path == "get_record_file.cgi") {
    long start = 0;
    long end = 0;
    // Both dates must be numbers. Otherwise ok is false and the list is empty, but the body
    // carries no error result.
    ok = IsNumber(QueryField(query, "startdate"), start) &&
         IsNumber(QueryField(query, "enddate"), end);
    a.body = ok ? EncodeRecordList(files, start, end) : "var record_num0=0;\r\n";
  } else if (path == "reboot.cgi") {
    a.body = Result(true);
    a.what = "restarting";
  } else {
    if (path == "set_network.cgi") {
      ok = ApplyNetwork(query, camera, a.moved_port);
    } else if (path == "set_users.cgi") {
      const std::string user = QueryField(query, "user1");
      // user1 is required and pwd1 may be empty. They go to camera.user and camera.password, which
      // the login check reads, and not to settings.
      ok = !user.empty() && ApplyParams(query, kUsers, camera.settings);
      if (ok) {
        camera.user = user;
        camera.password = QueryField(query, "pwd1");
      }
    } else if (path == "set_ddns.cgi") {
      ok = ApplyParams(query, kDdns, camera.settings);
      if (ok) {
        // The DDNS account fields change only after the numbers pass. They are stored as decoded
        // text, outside settings.
        camera.ddns_id = QueryField(query, "user");
        camera.ddns_password = QueryField(query, "pwd");
        camera.ddns_server = QueryField(query, "proxy_svr");
      }
    } else if (path == "set_ftp.cgi") {
      ok = ApplyParams(query, kFtp, camera.settings);
    } else if (path == "set_mail.cgi") {
      ok = ApplyParams(query, kMail, camera.settings);
    } else if (path == "set_misc.cgi") {
      ok = ApplyParams(query, kMisc, camera.settings);
    } else if (path == "set_wifi.cgi") {
      ok = ApplyParams(query, kWifi, camera.settings);
    }
    // Gets and reboot.cgi left the earlier branches; only sets reach here, and ok stays true for a
    // set path that none of the branches names.
    a.body = Result(ok);
    // A form that names its next page is sent there, as a browser would be.
    const std::string next = QueryField(query, "next_url");
    if (ok && !next.empty()) {
      // On success the result is replaced by a refresh page, with the URL inserted as given.
      a.body = "<meta http-equiv=\"refresh\" content=\"0;url=" + next + "\">\r\n";
    }
    a.what = ok ? "applied" : "refused (values)";
  }
  return a;
}

std::vector<std::string> SplitPackets(std::string_view bytes) {
  std::vector<std::string> packets;
  // Stops at the first position that does not hold a whole header starting with the marker.
  while (bytes.size() >= kHeaderSize && Le32(bytes.data()) == kMagic) {
    // A payload length of 1000 gives a 1032-byte packet. A packet longer than the bytes left ends
    // the split, and the cut tail is dropped.
    const size_t size = kHeaderSize + Le32(bytes.data() + 16);
    if (size > bytes.size()) break;
    packets.emplace_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return packets;
}

std::vector<std::string> PacketsFrom(const SimRecordFile& file, int64_t offset) {
  std::vector<std::string> out;
  int64_t at = 0;
  for (const std::string& p : file.packets) {
    // A packet that starts before offset is skipped even when offset falls inside it. With packets
    // of 100 and 200 bytes and offset 50, only the second is returned.
    if (at >= offset) out.push_back(p);
    at += static_cast<int64_t>(p.size());
  }
  return out;
}

}  // namespace camera_sim
