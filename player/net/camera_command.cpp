/*
 * Turns the player's command records into camera CGI request lines and reads the camera's variable
 * replies back into fixed-size blocks. KindOfCommand and the two length functions sort codes into
 * control, set, get, reboot and other, and CommandRequestLine picks its CGI by the same codes.
 * Replies go the other way: ParseParamBlock zeroes the caller's block to GetBlockLength(code)
 * bytes and fills it through a table of Fields, each read by ReadField from a CgiVarReply.
 * ParseRecordList and RecordListSeconds serve the record listing, and PlaybackRequestLine the
 * playback of one file.
 */
#include "player/net/camera_command.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "platform/net/cgi_var_reply.h"
#include "player/net/net_device.h"

namespace {

// A request line in the making: "GET <cgi>?loginuse=..&loginpas=.." and its parameters.
class RequestLine {
 public:
  // User and password always come first, as loginuse and loginpas; every value passes through
  // EscapeRequestValue, while the CGI and the parameter names are put in as they stand.
  RequestLine(const char* cgi, const std::string& user, const std::string& password) {
    line_ = std::string("GET ") + cgi + "?loginuse=" + EscapeRequestValue(user) +
            "&loginpas=" + EscapeRequestValue(password);
  }
  RequestLine& Text(const char* name, const std::string& value) {
    line_ += std::string("&") + name + "=" + EscapeRequestValue(value);
    return *this;
  }
  // A fixed char array of a block goes through DeviceInfoText with its size N before escaping, so
  // block fields and strings end on the same escaped path.
  template <size_t N>
  RequestLine& Text(const char* name, const char (&field)[N]) {
    return Text(name, DeviceInfoText(field));
  }
  // Numbers are written by std::to_string and not escaped; a negative value keeps its minus sign,
  // e.g. -1 becomes "=-1".
  RequestLine& Number(const char* name, int32_t value) {
    line_ += std::string("&") + name + "=" + std::to_string(value);
    return *this;
  }
  // Only the request line is made; it ends in one CRLF, with no headers or blank line after it.
  std::string Done() { return line_ + " HTTP/1.1\r\n"; }

 private:
  std::string line_;
};

// Copies the leading sizeof(Block) bytes of record.data into a local block; memcpy avoids reading
// through a pointer that may be misaligned for Block, and the static_assert stops any block larger
// than the record's data.
template <typename Block>
Block BlockOf(const CommandRecord& record) {
  static_assert(sizeof(Block) <= sizeof(record.data));
  Block block;
  std::memcpy(&block, record.data, sizeof block);
  return block;
}

// Checked before every other meaning in KindOfCommand and CommandRequestLine, so these codes
// always become decoder_control.cgi with the code itself as "command".
bool IsControlCode(int code) {
  return (code >= 0 && code <= 7) || code == 11 || (code >= 25 && code <= 29) ||
         (code >= 90 && code <= 95);
}

// One variable of a settings block: its reply name, where it goes, and its text size (0: an
// int).
struct Field {
  const char* name;
  size_t offset;
  size_t size;
};

#define TEXT(Block, member, name) \
  Field { name, offsetof(Block, member), sizeof(Block::member) }
#define INT(Block, member, name) \
  Field { name, offsetof(Block, member), 0 }

// Each table is read in order and the first missing variable fails the whole block. Reply names
// need not match request names: the network block reads "dhcpen" but sends "dhcp".
const Field kNetworkFields[] = {
    TEXT(NetworkBlock, ip, "ip"),           TEXT(NetworkBlock, mask, "mask"),
    TEXT(NetworkBlock, gateway, "gateway"), TEXT(NetworkBlock, dns1, "dns1"),
    TEXT(NetworkBlock, dns2, "dns2"),       INT(NetworkBlock, dhcp, "dhcpen"),
    INT(NetworkBlock, port, "port"),
};
const Field kUsersFields[] = {
    TEXT(UsersBlock, user1, "user1_name"), TEXT(UsersBlock, pwd1, "user1_pwd"),
    TEXT(UsersBlock, user2, "user2_name"), TEXT(UsersBlock, pwd2, "user2_pwd"),
    TEXT(UsersBlock, user3, "user3_name"), TEXT(UsersBlock, pwd3, "user3_pwd"),
};
const Field kDdnsFields[] = {
    INT(DdnsBlock, service, "ddns_service"),
    TEXT(DdnsBlock, user, "ddns_user"),
    TEXT(DdnsBlock, pwd, "ddns_pwd"),
    TEXT(DdnsBlock, host, "ddns_host"),
    TEXT(DdnsBlock, proxy_svr, "ddns_proxy_svr"),
    INT(DdnsBlock, mode, "ddns_mode"),
    INT(DdnsBlock, proxy_port, "ddns_proxy_port"),
};
const Field kFtpFields[] = {
    TEXT(FtpBlock, svr, "ftp_svr"),
    TEXT(FtpBlock, user, "ftp_user"),
    TEXT(FtpBlock, pwd, "ftp_pwd"),
    TEXT(FtpBlock, dir, "ftp_dir"),
    INT(FtpBlock, port, "ftp_port"),
    INT(FtpBlock, mode, "ftp_mode"),
    INT(FtpBlock, upload_interval, "ftp_upload_interval"),
};
const Field kMailFields[] = {
    TEXT(MailBlock, svr, "mail_svr"),
    TEXT(MailBlock, user, "mail_user"),
    TEXT(MailBlock, pwd, "mail_pwd"),
    TEXT(MailBlock, sender, "mail_sender"),
    TEXT(MailBlock, receiver1, "mail_receiver1"),
    TEXT(MailBlock, receiver2, "mail_receiver2"),
    TEXT(MailBlock, receiver3, "mail_receiver3"),
    TEXT(MailBlock, receiver4, "mail_receiver4"),
    INT(MailBlock, inet_ip, "mail_inet_ip"),
    INT(MailBlock, port, "mail_port"),
    INT(MailBlock, ssl, "mailssl"),
};
const Field kMiscFields[] = {
    INT(MiscBlock, led_mode, "led_mode"),
    INT(MiscBlock, ptz_center_onstart, "ptz_center_onstart"),
    INT(MiscBlock, ptz_run_times, "ptruntimes"),
    INT(MiscBlock, ptz_patrol_rate, "ptz_patrol_rate"),
    INT(MiscBlock, ptz_patrol_up_rate, "ptz_patrol_up_rate"),
    INT(MiscBlock, ptz_patrol_down_rate, "ptz_patrol_down_rate"),
    INT(MiscBlock, ptz_patrol_left_rate, "ptz_patrol_left_rate"),
    INT(MiscBlock, ptz_patrol_right_rate, "ptz_patrol_right_rate"),
    INT(MiscBlock, ptz_disppreset, "ptz_disppreset"),
    INT(MiscBlock, ptz_preset, "preset_onstart"),
};
// Read once per scanned network, each name suffixed with "[i]", e.g. "ap_ssid[2]" for record 2.
const Field kScanFields[] = {
    TEXT(WifiScanRecord, ssid, "ap_ssid"),        TEXT(WifiScanRecord, mac, "ap_mac"),
    INT(WifiScanRecord, security, "ap_security"), TEXT(WifiScanRecord, dbm0, "ap_dbm0"),
    TEXT(WifiScanRecord, dbm1, "ap_dbm1"),        INT(WifiScanRecord, mode, "ap_mode"),
};

#undef TEXT
#undef INT

// Reads one variable into `base`. False when it is missing or its number does not fit.
bool ReadField(const CgiVarReply& reply, const std::string& name, const Field& field,
               uint8_t* base) {
  // An int field takes the parsed number whole at its offset; a text field takes the quoted value
  // cut to size - 1 bytes, e.g. 20 characters into a 16-byte field copy 15, and byte 15 stays zero
  // from ParseParamBlock's memset.
  std::string value;
  bool quoted = false;
  if (!reply.Find(name, value, &quoted)) return false;
  if (field.size == 0) {
    int number = 0;
    if (!ParseReplyNumber(value, number)) return false;
    std::memcpy(base + field.offset, &number, sizeof number);
    return true;
  }
  // A text is the quoted value; an unquoted one leaves the field empty.
  if (quoted) {
    const size_t n = value.size() < field.size - 1 ? value.size() : field.size - 1;
    std::memcpy(base + field.offset, value.data(), n);
  }
  return true;
}

// Stops at the first failing field; fields read before it keep their values, the rest stay zero.
bool ParseFields(const CgiVarReply& reply, const Field* fields, size_t count, uint8_t* base) {
  for (size_t i = 0; i < count; ++i) {
    if (!ReadField(reply, fields[i].name, fields[i], base)) return false;
  }
  return true;
}

// A missing, non-numeric or zero ap_number fails; a negative one passes and fills no record, and a
// count above kWifiScanRecords is cut to it. ReadField's result is ignored here, so a record's
// missing variable never fails the scan.
bool ParseWifiScan(const CgiVarReply& reply, WifiScanBlock& block) {
  std::string value;
  int count = 0;
  if (!reply.Find("ap_number", value) || !ParseReplyNumber(value, count) || count == 0) {
    return false;
  }
  if (count > kWifiScanRecords) count = kWifiScanRecords;
  for (int i = 0; i < count; ++i) {
    auto* base = reinterpret_cast<uint8_t*>(&block.records[i]);
    // A missing variable of a record leaves its field empty.
    for (const Field& field : kScanFields) {
      ReadField(reply, std::string(field.name) + "[" + std::to_string(i) + "]", field, base);
    }
  }
  return true;
}

// N comes from the array, so a table and its count cannot drift apart.
template <size_t N>
bool Parse(const Field (&fields)[N], std::string_view body, void* block) {
  return ParseFields(CgiVarReply(body), fields, N, static_cast<uint8_t*>(block));
}

}  // namespace

// The order decides: control first, then set, then get, so a code is reboot only when no table
// above claims it.
CommandKind KindOfCommand(int code) {
  if (IsControlCode(code)) return CommandKind::kControl;
  if (SetBlockMinLength(code) > 0) return CommandKind::kSet;
  if (GetBlockLength(code) > 0) return CommandKind::kGet;
  if (code == kCmdReboot) return CommandKind::kReboot;
  return CommandKind::kOther;
}

// The least number of data bytes a set record must carry; wifi has its own minimum instead of
// sizeof(WifiBlock). Zero marks a code that is no set.
int SetBlockMinLength(int code) {
  switch (code) {
    case kCmdSetNetwork:
      return sizeof(NetworkBlock);
    case kCmdSetUsers:
      return sizeof(UsersBlock);
    case kCmdSetDdns:
      return sizeof(DdnsBlock);
    case kCmdSetFtp:
      return sizeof(FtpBlock);
    case kCmdSetMail:
      return sizeof(MailBlock);
    case kCmdSetMisc:
      return sizeof(MiscBlock);
    case kCmdSetWifi:
      return kWifiBlockMinLength;
    default:
      return 0;
  }
}

// The size ParseParamBlock zeroes and fills; zero marks a code that is no get.
int GetBlockLength(int code) {
  switch (code) {
    case kCmdGetNetwork:
      return sizeof(NetworkBlock);
    case kCmdGetUsers:
      return sizeof(UsersBlock);
    case kCmdGetDdns:
      return sizeof(DdnsBlock);
    case kCmdGetFtp:
      return sizeof(FtpBlock);
    case kCmdGetMail:
      return sizeof(MailBlock);
    case kCmdGetMisc:
      return sizeof(MiscBlock);
    case kCmdWifiScan:
      return sizeof(WifiScanBlock);
    default:
      return 0;
  }
}

bool SetNeedsRestart(int code) {
  return code == kCmdSetNetwork || code == kCmdSetUsers || code == kCmdSetWifi;
}

// Unknown codes give an empty string. The network, users, DDNS, FTP and mail gets share one
// get_params.cgi request. Some request names differ from the block's members, e.g. the mail port
// goes out as "smtpport" and ptz_disppreset as "ptz_dispreset".
std::string CommandRequestLine(const CommandRecord& record, const std::string& user,
                               const std::string& password) {
  const int code = record.code;
  if (IsControlCode(code)) {
    return RequestLine("decoder_control.cgi", user, password).Number("command", code).Done();
  }
  switch (code) {
    case kCmdSetNetwork: {
      const auto b = BlockOf<NetworkBlock>(record);
      return RequestLine("set_network.cgi", user, password)
          .Text("ipaddr", b.ip)
          .Text("mask", b.mask)
          .Text("gateway", b.gateway)
          .Text("dns1", b.dns1)
          .Text("dns2", b.dns2)
          .Number("dhcp", b.dhcp)
          .Number("port", b.port)
          .Done();
    }
    case kCmdGetNetwork:
    case kCmdGetUsers:
    case kCmdGetDdns:
    case kCmdGetFtp:
    case kCmdGetMail:
      return RequestLine("get_params.cgi", user, password).Done();
    case kCmdSetUsers: {
      const auto b = BlockOf<UsersBlock>(record);
      return RequestLine("set_users.cgi", user, password)
          .Text("user1", b.user1)
          .Text("user2", b.user2)
          .Text("user3", b.user3)
          .Text("pwd1", b.pwd1)
          .Text("pwd2", b.pwd2)
          .Text("pwd3", b.pwd3)
          .Done();
    }
    case kCmdSetDdns: {
      const auto b = BlockOf<DdnsBlock>(record);
      return RequestLine("set_ddns.cgi", user, password)
          .Number("service", b.service)
          .Text("user", b.user)
          .Text("pwd", b.pwd)
          .Text("host", b.host)
          .Text("proxy_svr", b.proxy_svr)
          .Number("proxy_port", b.proxy_port)
          .Number("ddns_mode", b.mode)
          .Done();
    }
    case kCmdSetFtp: {
      const auto b = BlockOf<FtpBlock>(record);
      return RequestLine("set_ftp.cgi", user, password)
          .Text("svr", b.svr)
          .Number("port", b.port)
          .Text("user", b.user)
          .Text("pwd", b.pwd)
          .Text("dir", b.dir)
          .Number("mode", b.mode)
          .Number("upload_interval", b.upload_interval)
          .Done();
    }
    case kCmdSetMail: {
      const auto b = BlockOf<MailBlock>(record);
      return RequestLine("set_mail.cgi", user, password)
          .Text("sender", b.sender)
          .Text("receiver1", b.receiver1)
          .Text("receiver2", b.receiver2)
          .Text("receiver3", b.receiver3)
          .Text("receiver4", b.receiver4)
          .Number("ssl", b.ssl)
          .Text("svr", b.svr)
          .Number("smtpport", b.port)
          .Text("user", b.user)
          .Text("pwd", b.pwd)
          .Done();
    }
    case kCmdSetMisc: {
      const auto b = BlockOf<MiscBlock>(record);
      return RequestLine("set_misc.cgi", user, password)
          .Number("ptz_patrol_rate", b.ptz_patrol_rate)
          .Number("ptz_patrol_up_rate", b.ptz_patrol_up_rate)
          .Number("ptz_patrol_down_rate", b.ptz_patrol_down_rate)
          .Number("ptz_patrol_left_rate", b.ptz_patrol_left_rate)
          .Number("ptz_patrol_right_rate", b.ptz_patrol_right_rate)
          .Number("ptz_dispreset", b.ptz_disppreset)
          .Number("ptz_preset", b.ptz_preset)
          .Number("led_mode", b.led_mode)
          .Number("ptz_run_times", b.ptz_run_times)
          .Done();
    }
    case kCmdGetMisc:
      return RequestLine("get_misc.cgi", user, password).Done();
    case kCmdSetWifi: {
      const auto b = BlockOf<WifiBlock>(record);
      return RequestLine("set_wifi.cgi", user, password)
          .Number("enable", b.enable)
          .Text("ssid", b.ssid)
          .Number("mode", b.mode)
          .Number("encrypt", b.encrypt)
          .Number("authtype", b.authtype)
          .Number("keyformat", b.keyformat)
          .Number("defkey", b.defkey)
          .Text("key1", b.key1)
          .Text("key2", b.key2)
          .Text("key3", b.key3)
          .Text("key4", b.key4)
          .Number("key1_bits", b.key1_bits)
          .Number("key2_bits", b.key2_bits)
          .Number("key3_bits", b.key3_bits)
          .Number("key4_bits", b.key4_bits)
          .Text("wpa_psk", b.wpa_psk)
          .Done();
    }
    case kCmdWifiScan:
      return RequestLine("get_wifi_scan_result.cgi", user, password).Done();
    case kCmdReboot:
      return RequestLine("reboot.cgi", user, password).Done();
    default:
      return {};
  }
}

// The value must be quoted; it counts as success when "ok" lies within its first 99 characters,
// e.g. "ok" at characters 97–98 gives 0 and at 99–100 gives -1.
int ParseSetResultBody(std::string_view body) {
  std::string value;
  bool quoted = false;
  if (!CgiVarReply(body).Find("result", value, &quoted) || !quoted) return -1;
  // The camera's answer is read into a 99-character buffer; "ok" counts only within it.
  return value.substr(0, 99).find("ok") != std::string::npos ? 0 : -1;
}

// Skips leading spaces and tabs, takes one optional sign, then digits, and stops at the first
// other character without failing: "12abc" gives 12, and "" or "-" give 0 and true.
bool ParseReplyNumber(std::string_view value, int& number) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // The bound of INT_MAX + 1 lets "-2147483648" through to the final check while keeping n far
    // from long long's limit; "2147483648" passes here and fails below.
    if (n > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) n = -n;
  if (n > INT_MAX || n < INT_MIN) return false;
  number = static_cast<int>(n);
  return true;
}

// The block must hold GetBlockLength(code) bytes. It is zeroed before parsing so that unquoted
// texts, short texts and unread scan records read as empty, and so that a failed parse leaves no
// stale bytes from earlier.
bool ParseParamBlock(int code, std::string_view body, void* block) {
  const int length = GetBlockLength(code);
  if (length == 0 || block == nullptr) return false;
  std::memset(block, 0, static_cast<size_t>(length));
  switch (code) {
    case kCmdGetNetwork:
      return Parse(kNetworkFields, body, block);
    case kCmdGetUsers:
      return Parse(kUsersFields, body, block);
    case kCmdGetDdns:
      return Parse(kDdnsFields, body, block);
    case kCmdGetFtp:
      return Parse(kFtpFields, body, block);
    case kCmdGetMail:
      return Parse(kMailFields, body, block);
    case kCmdGetMisc:
      return Parse(kMiscFields, body, block);
    case kCmdWifiScan:
      return ParseWifiScan(CgiVarReply(body), *static_cast<WifiScanBlock*>(block));
    default:
      return false;
  }
}

// record_num0 must be a positive number, else the list is empty; each entry's name and size are
// read separately, and a missing or unquoted name or a bad size leaves that entry's field at its
// default.
std::vector<RecordFileEntry> ParseRecordList(std::string_view body) {
  std::vector<RecordFileEntry> files;
  const CgiVarReply reply(body);
  std::string value;
  int count = 0;
  if (!reply.Find("record_num0", value) || !ParseReplyNumber(value, count) || count <= 0) {
    return files;
  }
  // The shortest name statement, record_name0[0]="";, takes 16 bytes; a count beyond what the
  // body could hold is a lie that would only produce empty callbacks.
  const size_t most = body.size() / 16;
  if (static_cast<size_t>(count) > most) count = static_cast<int>(most);
  files.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    RecordFileEntry& file = files[static_cast<size_t>(i)];
    const std::string index = "[" + std::to_string(i) + "]";
    bool quoted = false;
    if (reply.Find("record_name0" + index, value, &quoted) && quoted) {
      file.name = value.substr(0, kRecordNameMax);
    }
    int size = 0;
    if (reply.Find("record_size0" + index, value) && ParseReplyNumber(value, size)) {
      file.size = size;
    }
  }
  return files;
}

// Fields are range-checked one by one, not as a date: day 31 passes for any month, and mktime then
// rolls it over, e.g. February 31 becomes early March. The time is local, and tm_isdst of -1 lets
// mktime decide daylight saving.
bool RecordListSeconds(int year, int month, int day, int hour, int minute, int second,
                       int32_t& seconds) {
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  // mktime's -1 is also one second before 1970; its fields tell the two apart.
  if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31 &&
                                        tm.tm_hour == 23 && tm.tm_min == 59 && tm.tm_sec == 59)) {
    return false;
  }
  // The result must fit int32_t, so on a 64-bit time_t a date past early 2038 fails here.
  if (t < INT32_MIN || t > INT32_MAX) return false;
  seconds = static_cast<int32_t>(t);
  return true;
}

std::string RecordListRequestLine(const std::string& user, const std::string& password,
                                  int32_t start, int32_t end) {
  return RequestLine("get_record_file.cgi", user, password)
      .Number("startdate", start)
      .Number("enddate", end)
      .Done();
}

// Built without RequestLine: the credentials go as user and pwd rather than loginuse and loginpas,
// with streamid fixed at 4 and the file name escaped.
std::string PlaybackRequestLine(const std::string& user, const std::string& password,
                                const std::string& file_name, int offset) {
  return "GET /livestream.cgi?user=" + EscapeRequestValue(user) +
         "&pwd=" + EscapeRequestValue(password) +
         "&streamid=4&filename=" + EscapeRequestValue(file_name) +
         "&offset=" + std::to_string(offset) + " HTTP/1.1\r\n";
}
