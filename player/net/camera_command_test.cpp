// The camera commands' request lines, byte for byte, and the reply parsers: set results,
// settings blocks, the WiFi scan, the SD-card listing and its dates.
#include "player/net/camera_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/net/device_host_test_util.h"

namespace {

using testutil::PutText;

// Copies a parameter block into a record the way a queued write carries it. `length` is the whole
// block size, and the bytes after it stay zero from CommandRecord's initializer. The block must
// fit in kCommandDataSize.
template <typename Block>
CommandRecord Record(int code, const Block& block) {
  CommandRecord record;
  record.code = code;
  record.length = sizeof block;
  std::memcpy(record.data, &block, sizeof block);
  return record;
}

// A record with only a code and length 0. Get, control and reboot codes build their request lines
// from the code alone.
CommandRecord Bare(int code) {
  CommandRecord record;
  record.code = code;
  return record;
}

TEST(CameraCommand, RequestLines) {
  NetworkBlock net{};
  PutText(net.ip, "192.168.1.20");
  PutText(net.mask, "255.255.255.0");
  PutText(net.gateway, "192.168.1.1");
  PutText(net.dns1, "8.8.8.8");
  PutText(net.dns2, "");
  net.dhcp = 0;
  net.port = 8081;
  UsersBlock users{};
  PutText(users.user1, "admin");
  PutText(users.pwd1, "p&w d");  // must not become a parameter or end the line
  PutText(users.user2, "guest");
  DdnsBlock ddns{};
  ddns.service = 3;
  PutText(ddns.user, "u");
  PutText(ddns.pwd, "p");
  PutText(ddns.host, "cam.example.net");
  ddns.mode = 1;
  ddns.proxy_port = 80;
  FtpBlock ftp{};
  PutText(ftp.svr, "ftp.example.net");
  PutText(ftp.dir, "/up#1");
  ftp.port = 21;
  ftp.mode = 1;
  ftp.upload_interval = 60;
  MailBlock mail{};
  PutText(mail.svr, "smtp.example.net");
  PutText(mail.sender, "cam@example.net");
  PutText(mail.receiver1, "me@example.net");
  mail.inet_ip = 1;
  mail.port = 25;
  mail.ssl = 2;
  MiscBlock misc{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  WifiBlock wifi{};
  wifi.enable = 1;
  PutText(wifi.ssid, "home\r\nnet");
  wifi.mode = 0;
  wifi.authtype = 2;
  wifi.encrypt = 1;
  wifi.keyformat = 0;
  wifi.defkey = 1;
  PutText(wifi.key1, "k1");
  wifi.key1_bits = 64;
  PutText(wifi.wpa_psk, "secret");

  // CommandRequestLine is called below with "admin" and "12&34". Every expected line therefore
  // carries the password escaped: "&" becomes %26, so it cannot start a new parameter.
  const std::string login = "?loginuse=admin&loginpas=12%2634";  // the password is "12&34"
  struct Case {
    const char* what;
    CommandRecord record;
    std::string line;
  };
  // Both control codes go to decoder_control.cgi with the code as given. Codes 0x2100 and 8 give
  // "" because they send nothing. The network and mail reads share get_params.cgi. set_users sends
  // all names before all passwords, so pwd1 "p&w d" arrives as p%26w%20d. The CR LF in the SSID
  // becomes %0D%0A and "#" becomes %23, while "@", "/" and "." pass unchanged. For misc, the
  // values 2 and 3 in the block's second and third fields appear nowhere in the line.
  const Case cases[] = {
      {"pan/tilt", Bare(2), "GET decoder_control.cgi" + login + "&command=2 HTTP/1.1\r\n"},
      {"control 93", Bare(93), "GET decoder_control.cgi" + login + "&command=93 HTTP/1.1\r\n"},
      {"set network", Record(kCmdSetNetwork, net),
       "GET set_network.cgi" + login +
           "&ipaddr=192.168.1.20&mask=255.255.255.0&gateway=192.168.1.1&dns1=8.8.8.8&dns2="
           "&dhcp=0&port=8081 HTTP/1.1\r\n"},
      {"get network", Bare(kCmdGetNetwork), "GET get_params.cgi" + login + " HTTP/1.1\r\n"},
      {"get mail", Bare(kCmdGetMail), "GET get_params.cgi" + login + " HTTP/1.1\r\n"},
      {"set users", Record(kCmdSetUsers, users),
       "GET set_users.cgi" + login +
           "&user1=admin&user2=guest&user3=&pwd1=p%26w%20d&pwd2=&pwd3= HTTP/1.1\r\n"},
      {"set ddns", Record(kCmdSetDdns, ddns),
       "GET set_ddns.cgi" + login +
           "&service=3&user=u&pwd=p&host=cam.example.net&proxy_svr=&proxy_port=80&ddns_mode=1"
           " HTTP/1.1\r\n"},
      {"set ftp", Record(kCmdSetFtp, ftp),
       "GET set_ftp.cgi" + login +
           "&svr=ftp.example.net&port=21&user=&pwd=&dir=/up%231&mode=1&upload_interval=60"
           " HTTP/1.1\r\n"},
      {"set mail", Record(kCmdSetMail, mail),
       "GET set_mail.cgi" + login +
           "&sender=cam@example.net&receiver1=me@example.net&receiver2=&receiver3=&receiver4="
           "&ssl=2&svr=smtp.example.net&smtpport=25&user=&pwd= HTTP/1.1\r\n"},
      {"set misc", Record(kCmdSetMisc, misc),
       "GET set_misc.cgi" + login +
           "&ptz_patrol_rate=5&ptz_patrol_up_rate=6&ptz_patrol_down_rate=7"
           "&ptz_patrol_left_rate=8&ptz_patrol_right_rate=9&ptz_dispreset=10&ptz_preset=11"
           "&led_mode=1&ptz_run_times=4 HTTP/1.1\r\n"},
      {"get misc", Bare(kCmdGetMisc), "GET get_misc.cgi" + login + " HTTP/1.1\r\n"},
      {"set wifi", Record(kCmdSetWifi, wifi),
       "GET set_wifi.cgi" + login +
           "&enable=1&ssid=home%0D%0Anet&mode=0&encrypt=1&authtype=2&keyformat=0&defkey=1"
           "&key1=k1&key2=&key3=&key4=&key1_bits=64&key2_bits=0&key3_bits=0&key4_bits=0"
           "&wpa_psk=secret HTTP/1.1\r\n"},
      {"wifi scan", Bare(kCmdWifiScan), "GET get_wifi_scan_result.cgi" + login + " HTTP/1.1\r\n"},
      {"reboot", Bare(kCmdReboot), "GET reboot.cgi" + login + " HTTP/1.1\r\n"},
      {"unknown code", Bare(0x2100), ""},
      {"code 8 is no control code", Bare(8), ""},
  };
  // The case label is traced so a mismatch names the command whose line differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CommandRequestLine(c.record, "admin", "12&34"), c.line);
  }
}

// Texts that fill their fields still reach the camera whole, and a field without a NUL is read
// only up to its end.
TEST(CameraCommand, LongValuesAreSentWhole) {
  // The 128 'S' fill the whole SSID field with no NUL. The expected "&ssid=" + 128 'S' + "&mode="
  // shows the read stops at the field's end. The 339 'P' leave the pre-shared key its final NUL.
  WifiBlock wifi{};
  std::memset(wifi.ssid, 'S', sizeof wifi.ssid);  // no NUL at all
  std::memset(wifi.wpa_psk, 'P', sizeof wifi.wpa_psk - 1);
  const std::string line = CommandRequestLine(Record(kCmdSetWifi, wifi), "admin", "123456789012");
  EXPECT_NE(line.find("&ssid=" + std::string(128, 'S') + "&mode="), std::string::npos);
  EXPECT_NE(line.find("&wpa_psk=" + std::string(339, 'P') + " HTTP/1.1\r\n"), std::string::npos);
  // The line is longer than 511 bytes, and both long values above were still found in it whole.
  EXPECT_GT(line.size(), 511u);

  // A 504-character file name still reaches the end of the line intact, with the offset appended
  // as &offset= after it.
  const std::string play =
      PlaybackRequestLine("admin", "123456789012", std::string(500, 'f') + ".avi", 1048576);
  EXPECT_TRUE(play.ends_with(std::string(500, 'f') + ".avi&offset=1048576 HTTP/1.1\r\n"));
}

TEST(CameraCommand, SetResult) {
  struct Case {
    const char* body;
    int result;
  };
  // "ok" counts anywhere inside a quoted result value, as in "ok, rebooting". In the last case,
  // the seven "0123456789" runs plus 29 more digits put 99 characters before "ok". Since only the
  // first 99 characters are read, the result is -1.
  const Case cases[] = {
      {"var result=\"ok\";\r\n", 0},
      {"var result='ok';", 0},
      {"var result=\"ok, rebooting\";", 0},
      {"var result=ok;", -1},  // unquoted
      {"var result=\"error\";", -1},
      {"var result=\"ok", -1},       // cut
      {"var myresult=\"ok\";", -1},  // another name
      {"Auth Failed\r\n", -1},
      {"", -1},
      {"var result=\"0123456789012345678901234567890123456789012345678901234567890123456789"
       "01234567890123456789012345678ok\";",
       -1},  // "ok" beyond the 99 characters read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ParseSetResultBody(c.body), c.result);
  }
}

// mail_inet_ip and ftp_port come before ip and port, so a parser matching names by their ending
// would take 1 and 21. user1_pwd holds a ";" inside quotes, which must not end the statement. mask
// is single-quoted.
const char kParams[] =
    "var mail_inet_ip=1;\r\n"
    "var ftp_port=21;\r\n"
    "var ip=\"192.168.1.20\";\r\n"
    "var mask='255.255.255.0';\r\n"
    "var gateway=\"192.168.1.1\";\r\n"
    "var dns1=\"8.8.8.8\";\r\n"
    "var dns2=\"\";\r\n"
    "var dhcpen=0;\r\n"
    "var port=8081;\r\n"
    "var user1_name=\"admin\";\r\n"
    "var user1_pwd=\"a;b\";\r\n"
    "var user2_name=\"\";\r\n"
    "var user2_pwd=\"\";\r\n"
    "var user3_name=\"\";\r\n"
    "var user3_pwd=\"\";\r\n";

// `net` starts uninitialized. The expected reserved 0 comes from ParseParamBlock clearing the
// block before it fills it.
TEST(CameraCommand, NetworkBlockTakesWholeNames) {
  NetworkBlock net;
  ASSERT_TRUE(ParseParamBlock(kCmdGetNetwork, kParams, &net));
  EXPECT_STREQ(net.ip, "192.168.1.20");  // not mail_inet_ip's 1
  EXPECT_STREQ(net.mask, "255.255.255.0");
  EXPECT_STREQ(net.dns2, "");
  EXPECT_EQ(net.dhcp, 0);
  EXPECT_EQ(net.port, 8081);  // not ftp_port's 21
  EXPECT_EQ(net.reserved, 0);

  UsersBlock users;
  ASSERT_TRUE(ParseParamBlock(kCmdGetUsers, kParams, &users));
  EXPECT_STREQ(users.user1, "admin");
  EXPECT_STREQ(users.pwd1, "a;b");
}

TEST(CameraCommand, BlocksWithMissingOrBrokenVariablesAreNotReported) {
  const std::string ddns =
      "var ddns_service=3;\nvar ddns_user=\"u\";\nvar ddns_pwd=\"p\";\n"
      "var ddns_host=\"h\";\nvar ddns_proxy_svr=\"\";\nvar ddns_mode=1;\n";
  struct Case {
    const char* what;
    int code;
    std::string body;
    bool reported;
  };
  // Each block variable is required. A statement cut before its ";" counts as missing. 2147483648
  // is one past INT_MAX and fails, while -2147483648 is INT_MIN and fits. ddns_proxy_port_x does
  // not match ddns_proxy_port. A set code has no block to report.
  const Case cases[] = {
      {"complete", kCmdGetDdns, ddns + "var ddns_proxy_port=80;\n", true},
      {"no proxy port", kCmdGetDdns, ddns, false},
      {"proxy port cut", kCmdGetDdns, ddns + "var ddns_proxy_port=80", false},
      {"proxy port beyond int", kCmdGetDdns, ddns + "var ddns_proxy_port=2147483648;\n", false},
      {"proxy port negative", kCmdGetDdns, ddns + "var ddns_proxy_port=-2147483648;\n", true},
      {"a longer name only", kCmdGetDdns, ddns + "var ddns_proxy_port_x=80;\n", false},
      {"refused login", kCmdGetNetwork, "Auth Failed\r\n", false},
      {"not a get code", kCmdSetDdns, ddns + "var ddns_proxy_port=80;\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DdnsBlock block;
    NetworkBlock spare;
    // The network case writes into a NetworkBlock, so the parser fills a block of the size that
    // code reports.
    void* out = c.code == kCmdGetNetwork ? static_cast<void*>(&spare) : &block;
    EXPECT_EQ(ParseParamBlock(c.code, c.body, out), c.reported);
  }
}

TEST(CameraCommand, FieldValues) {
  const std::string long_text(100, 'x');
  // ftp_svr's 100 'x' become 63 'x' plus a NUL in a 64-byte field. An unquoted text reads as
  // empty. The value " 21x" gives 21: the leading blank is passed over and the "x" is dropped.
  // "abc" has no digits and gives 0. The blank before "=" in the last name still matches.
  const std::string body = "var ftp_svr=\"" + long_text +
                           "\";\n"                  // longer than its 64 bytes
                           "var ftp_user=plain;\n"  // unquoted text: empty
                           "var ftp_pwd=\"p\";\nvar ftp_dir=\"/d\";\n"
                           "var ftp_port=\" 21x\";\n"         // leading digits of the value
                           "var ftp_mode=abc;\n"              // no digits: 0
                           "var ftp_upload_interval =-7;\n";  // blank before "="
  FtpBlock ftp;
  ASSERT_TRUE(ParseParamBlock(kCmdGetFtp, body, &ftp));
  EXPECT_EQ(std::string(ftp.svr), std::string(63, 'x'));
  EXPECT_STREQ(ftp.user, "");
  EXPECT_STREQ(ftp.dir, "/d");
  EXPECT_EQ(ftp.port, 21);
  EXPECT_EQ(ftp.mode, 0);
  EXPECT_EQ(ftp.upload_interval, -7);

  // The statements are split by ";" alone, with no line breaks.
  const std::string misc_body =
      "var led_mode=1;var ptz_center_onstart=2;var ptruntimes=3;var ptz_patrol_rate=4;"
      "var ptz_patrol_up_rate=5;var ptz_patrol_down_rate=6;var ptz_patrol_left_rate=7;"
      "var ptz_patrol_right_rate=8;var ptz_disppreset=9;var preset_onstart=10;";
  MiscBlock misc;
  ASSERT_TRUE(ParseParamBlock(kCmdGetMisc, misc_body, &misc));
  // The third field is 0 because no variable fills it. ptruntimes' 3 lands in the fourth field,
  // and the patrol rates and presets follow in order.
  const MiscBlock want{1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(std::memcmp(&misc, &want, sizeof misc), 0);
}

TEST(CameraCommand, WifiScan) {
  // Record 0 is complete, record 1 has only a MAC and record 2 only an SSID. The blanks around "="
  // vary on purpose.
  const std::string three =
      "var ap_ssid[0] =\"first\";\nvar ap_mac[0]=\"00:11:22:33:44:55\";\n"
      "var ap_security[0]=3;\nvar ap_dbm0[0]=\"-40\";\nvar ap_dbm1[0]=\"60\";\n"
      "var ap_mode[0]=1;\n"
      "var ap_mac[1]=\"66:77:88:99:AA:BB\";\n"  // no SSID for record 1
      "var ap_ssid[2]=\"third\";\n";            // no blank before "="
  struct Case {
    const char* what;
    std::string body;
    bool reported;
  };
  // A count of 0 or no count reports nothing. A count of -1 reports a block with every record left
  // cleared.
  const Case cases[] = {
      {"three", "var ap_number=3;\n" + three, true},
      {"none", "var ap_number=0;\n" + three, false},
      {"no count", three, false},
      {"negative", "var ap_number=-1;\n" + three, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto block = std::make_unique<WifiScanBlock>();
    ASSERT_EQ(ParseParamBlock(kCmdWifiScan, c.body, block.get()), c.reported);
    if (!c.reported) continue;
    // Only the "three" case fills records. For the negative case, every field checked must be
    // empty or zero.
    const bool filled = std::string(c.what) == "three";
    EXPECT_STREQ(block->records[0].ssid, filled ? "first" : "");
    EXPECT_EQ(block->records[0].security, filled ? 3 : 0);
    EXPECT_STREQ(block->records[0].dbm0, filled ? "-40" : "");
    EXPECT_EQ(block->records[0].mode, filled ? 1 : 0);
    EXPECT_STREQ(block->records[1].ssid, "");
    EXPECT_STREQ(block->records[1].mac, filled ? "66:77:88:99:AA:BB" : "");
    EXPECT_STREQ(block->records[2].ssid, filled ? "third" : "");
  }
}

TEST(CameraCommand, RecordListing) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::pair<std::string, int>> files;
  };
  const std::string two =
      "var record_name0[0]=\"20240102083015_010.avi\";\nvar record_size0[0]=1048576;\n"
      "var record_name0[1]=\"20240102090000_010.avi\";\nvar record_size0[1]=2048;\n";
  // A count of 3 with two names gives a third entry with an empty name and size 0. A count that
  // does not fit an int gives no files, the same as a missing one.
  const Case cases[] = {
      {"two files",
       "var record_num0=2;\n" + two,
       {{"20240102083015_010.avi", 1048576}, {"20240102090000_010.avi", 2048}}},
      {"count above the names",
       "var record_num0=3;\n" + two,
       {{"20240102083015_010.avi", 1048576}, {"20240102090000_010.avi", 2048}, {"", 0}}},
      {"no count", two, {}},
      {"negative count", "var record_num0=-5;\n" + two, {}},
      {"count beyond int", "var record_num0=99999999999;\n" + two, {}},
      {"name cut to 255",
       "var record_num0=1;\nvar record_name0[0]=\"" + std::string(300, 'n') +
           "\";\nvar record_size0[0]=5;\n",
       {{std::string(255, 'n'), 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RecordFileEntry> files = ParseRecordList(c.body);
    ASSERT_EQ(files.size(), c.files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].name, c.files[i].first);
      EXPECT_EQ(files[i].size, c.files[i].second);
    }
  }
  // A count far beyond the reply gives no more files than its bytes could name.
  const std::string huge = "var record_num0=2000000000;\n" + two;
  const std::vector<RecordFileEntry> files = ParseRecordList(huge);
  ASSERT_EQ(files.size(), huge.size() / 16);
  EXPECT_EQ(files[1].name, "20240102090000_010.avi");
  EXPECT_EQ(files.back().name, "");
}

// Local calendar times, with the zone pinned to one that changes to summer time on the last
// Sunday of March at 02:00.
TEST(CameraCommand, RecordListDates) {
  // TZ is saved and copied, because setenv below may overwrite the string getenv returned. The
  // process environment is restored at the end.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  struct Case {
    int y, mo, d, h, mi, s;
    bool valid;
    int32_t seconds;
  };
  // 2024-01-01 00:00 at UTC+1 is 2023-12-31 23:00 UTC, which is 1704063600. Local 02:00 to 02:59
  // on 2024-03-31 does not exist, so 03:00:00 follows 01:59:59 by one second. 1970-01-01 01:00
  // local is epoch 0. 2038-01-19 04:14:07 local is 03:14:07 UTC, which is INT32_MAX, so one second
  // later fails.
  const Case cases[] = {
      {2024, 1, 1, 0, 0, 0, true, 1704063600},     // winter: UTC+1
      {2024, 3, 31, 1, 59, 59, true, 1711846799},  // the last second before the change
      {2024, 3, 31, 3, 0, 0, true, 1711846800},    // one second later
      {2024, 7, 1, 0, 0, 0, true, 1719784800},     // summer: UTC+2
      {1970, 1, 1, 1, 0, 0, true, 0},
      {2038, 1, 19, 4, 14, 7, true, INT32_MAX},
      {2038, 1, 19, 4, 14, 8, false, 0},  // beyond 32 bits
      {1899, 12, 31, 0, 0, 0, false, 0},
      {2024, 0, 1, 0, 0, 0, false, 0},
      {2024, 13, 1, 0, 0, 0, false, 0},
      {2024, 1, 32, 0, 0, 0, false, 0},
      {2024, 1, 1, 24, 0, 0, false, 0},
      {2024, 1, 1, 0, 60, 0, false, 0},
      {2024, 1, 1, 0, 0, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d) +
                 " " + std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" +
                 std::to_string(c.s));
    // `seconds` is compared only for valid cases.
    int32_t seconds = -1;
    EXPECT_EQ(RecordListSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s, seconds), c.valid);
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
  // Restores TZ, or removes it if it was unset, and calls tzset so later tests see the original
  // zone.
  if (old_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
