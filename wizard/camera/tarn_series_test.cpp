// The CGI side of the "DH" series driver against a raw HTTP server on loopback.
#include "wizard/camera/tarn_series.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tools.h"
#include "platform/net/net_settings.h"
#include "testing/http_server.h"
#include "testing/main_thread_hooks.h"

namespace {

using fakes::HttpRecordedRequest;
using fakes::HttpReply;
using fakes::Text;

// The get_params.cgi reply several tests share. It has text values in both quote styles, empty
// keys, a key4_bits of "x" that must read as 0, and a complete DDNS part that gives status 0.
const char kParams[] =
    "var wifi_enable=1;\r\n"
    "var wifi_ssid=\"home net\";\r\n"
    "var wifi_mode=0;\r\n"
    "var wifi_encrypt=4;\r\n"
    "var wifi_authtype=2;\r\n"
    "var wifi_defkey=1;\r\n"
    "var wifi_keyformat=1;\r\n"
    "var wifi_key1=\"k1\";\r\n"
    "var wifi_key2='k2';\r\n"
    "var wifi_key3=\"\";\r\n"
    "var wifi_key4=\"\";\r\n"
    "var wifi_key1_bits=64;\r\n"
    "var wifi_key2_bits=0;\r\n"
    "var wifi_key3_bits=0;\r\n"
    "var wifi_key4_bits=x;\r\n"
    "var wifi_wpa_psk=\"p&ss word\";\r\n"
    "var ddns_service=11;\r\n"
    "var ddns_proxy_svr=\"ddns.example\";\r\n"
    "var ddns_proxy_port=808;\r\n"
    "var ddns_user=\"cam1\";\r\n"
    "var ddns_pwd=\"dpw\";\r\n";

// Fixture: one loopback HTTP server serves as the current device's web port. Each test sets
// replies with Handle and reads back what the driver sent through Requests.
class TarnCgi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero from Start ends the test here, so the calls below never go out to a server that is
    // not listening.
    ASSERT_NE(server_.Start(), 0);
    // Answered requests never meet a time-out, however late a loaded machine runs the server;
    // a test of a time-out sets a short one with Shorten.
    TarnTimeouts t;
    t.check = t.scan = t.params = t.set_wifi = t.ddns = t.set_ddns = t.status = t.factory = 20000;
    // WifiScan's pause between its two requests drops from 200 ms to 1 ms, so scan tests do not
    // wait.
    t.scan_pause = 1;
    t.upload_connect = t.upload_total = 20000;
    tarn_.set_timeouts(t);
    device_.Kind = 9;
    device_.IP = "127.0.0.1";
    device_.HttpPort = server_.port();
    device_.Version = "48.2.0.130";
    // SetDevice stores a copy, so a test that edits a TDevInfo must hand it in again before the
    // driver sees the change.
    tarn_.SetDevice(device_);
  }
  // Clears the MapPort redirections of port 8600 made by the upload tests, so no later test
  // connects to a server from an earlier one.
  void TearDown() override { platform::net::ClearPortMap(); }

  // Sets every request time-out except scan_pause to `ms`. A test that expects a stall uses this,
  // so the stalled call ends quickly.
  void Shorten(int ms) {
    TarnTimeouts t = tarn_.timeouts();
    t.check = t.scan = t.params = t.set_wifi = t.ddns = t.set_ddns = t.status = t.factory = ms;
    t.upload_connect = t.upload_total = ms;
    tarn_.set_timeouts(t);
  }
  // The target (path and query) of each recorded request in arrival order, for checking which CGIs
  // ran and with which query.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const HttpRecordedRequest& r : server_.Requests()) targets.push_back(r.target);
    return targets;
  }

  fakes::HttpServer server_;
  // The unique_ptr constructor: the driver keeps and owns its InlineHook.
  TTarnSeries tarn_{std::make_unique<fakes::InlineHook>()};
  TDevInfo device_;
};

}  // namespace

// Only the URL drops port 80. GetDevice still reports the stored 80, since the record itself is
// kept as handed in.
TEST_F(TarnCgi, BaseUrlOmitsPort80) {
  EXPECT_EQ(tarn_.BaseUrl(), "http://127.0.0.1:" + std::to_string(server_.port()));
  TDevInfo d = device_;
  d.HttpPort = 80;
  tarn_.SetDevice(d);
  EXPECT_EQ(tarn_.BaseUrl(), "http://127.0.0.1");
  EXPECT_EQ(tarn_.GetDevice()->HttpPort, 80);
}

// Each row pairs a reply with CheckAuth's expected result. Only the 200 reply carrying parameters
// passes; a 200 "Auth Failed", 401, 500, a stall and a truncated body all give false.
TEST_F(TarnCgi, CheckAuthNeedsASuccessfulLogin) {
  struct Case {
    const char* what;
    HttpReply reply;
    bool ok;
  };
  HttpReply stall;
  stall.stall = true;
  HttpReply cut = Text(200, "var a=1;");
  // The body is "var a=1;" (8 bytes) but the header announces 500, so reading fails despite the
  // 200 status.
  cut.content_length = 500;  // a lie: the connection ends early
  const Case cases[] = {
      {"parameters", Text(200, kParams), true},
      {"refused login", Text(200, "Auth Failed"), false},
      {"401 page", Text(401, "Unauthorized"), false},
      {"500 page", Text(500, "oops"), false},
      {"stall", stall, false},
      {"cut body", cut, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the stall waits out its time-out; an answer never meets one, however late a loaded
    // server sends it (a refusal that timed out would pass for the wrong reason).
    Shorten(c.reply.stall ? 300 : 20000);
    server_.Handle("/get_params.cgi", c.reply);
    // The user carries spaces and the password carries &, # and a space, so the expected query
    // below can show the trimming and the percent-encoding.
    EXPECT_EQ(tarn_.CheckAuth(server_.Url(""), " admin ", "a&b#c d"), c.ok);
  }
  // Values are trimmed and percent-encoded; no authorization header goes with the query login.
  const HttpRecordedRequest first = server_.Requests().at(0);
  // The first case's request: "admin" trimmed, and & # space encoded as %26 %23 %20.
  EXPECT_EQ(first.target, "/get_params.cgi?user=admin&pwd=a%26b%23c%20d");
  EXPECT_FALSE(first.HasHeader("Authorization"));
  EXPECT_EQ(first.Header("User-Agent"), "RoRA");  // as every other request of the driver
}

// One read, a stored change, then SetWifi. The set reply holds "reboot", which leads to
// reboot.cgi; SetWifiOutcomes shows that a plain "ok" sends no reboot and gives 0.
TEST_F(TarnCgi, WifiReadOnceThenSetAndReboot) {
  server_.Handle("/get_params.cgi", Text(200, kParams));
  server_.Handle("/set_wifi.cgi", Text(200, "<meta http-equiv=refresh content='0;url=reboot'>"));
  server_.Handle("/reboot.cgi", Text(200, "ok"));

  const std::optional<TWifiParams> p = tarn_.GetWifiParams("admin", "pw");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->enable, 1);
  EXPECT_EQ(p->ssid, "home net");
  EXPECT_EQ(p->encrypt, 4);
  EXPECT_EQ(p->authtype, 2);
  EXPECT_EQ(p->key1, "k1");
  EXPECT_EQ(p->key2, "k2");
  EXPECT_EQ(p->key1_bits, 64);  // not the value of wifi_key1
  EXPECT_EQ(p->key4_bits, 0);   // not a number
  EXPECT_EQ(p->wpa_psk, "p&ss word");
  // Read once: the second call asks nothing.
  EXPECT_EQ(tarn_.GetWifiParams("admin", "pw"), p);
  // One request in all: the second GetWifiParams was answered from the record.
  EXPECT_EQ(server_.Requests().size(), 1u);

  TWifiParams changed = *p;
  changed.ssid = "new&net";
  // The padded wpa_psk arrives as "secret", so SetWifi trims values; the & in the ssid arrives as
  // %26.
  changed.wpa_psk = " secret ";
  tarn_.StoreWifiParams(changed);
  EXPECT_EQ(tarn_.SetWifi(" admin ", "pw"), 1);
  ASSERT_EQ(server_.Requests().size(), 3u);
  // Fixed fields come first (next_url, the login, channel=5), then the record in the camera's
  // order. key4_bits, read from "x" as 0, goes out as 0.
  EXPECT_EQ(server_.Requests()[1].target,
            "/set_wifi.cgi?next_url=rebootme.htm&user=admin&pwd=pw&channel=5&enable=1"
            "&ssid=new%26net&mode=0&encrypt=4&authtype=2&keyformat=1&defkey=1&key1=k1&key2=k2"
            "&key3=&key4=&key1_bits=64&key2_bits=0&key3_bits=0&key4_bits=0&wpa_psk=secret");
  // reboot.cgi's query holds no login; it goes only in the Basic Authorization header, built from
  // the trimmed user.
  const HttpRecordedRequest reboot = server_.Requests()[2];
  EXPECT_EQ(reboot.target, "/reboot.cgi?next_url=reboot.htm");
  EXPECT_EQ(reboot.Header("Authorization"), "Basic " + std::string("YWRtaW46cHc="));
}

// The record belongs to one camera: another MAC, or a request to forget it, reads anew; the
// same camera handed in again keeps it.
TEST_F(TarnCgi, WifiRecordIsReadAgainForAnotherCamera) {
  server_.Handle("/get_params.cgi", Text(200, kParams));
  ASSERT_TRUE(tarn_.GetWifiParams("admin", "pw").has_value());
  // Handing in the same MAC again keeps the record: the next read still asks nothing.
  tarn_.SetDevice(device_);
  tarn_.GetWifiParams("admin", "pw");
  EXPECT_EQ(server_.Requests().size(), 1u);
  TDevInfo other = device_;
  other.Mac = "00:99:88:77:66:55";
  tarn_.SetDevice(other);
  // Handle replaces the path's reply, so each ssid checked below shows which read produced it.
  server_.Handle("/get_params.cgi", Text(200, "var wifi_ssid=\"other\";\r\n"));
  EXPECT_EQ(tarn_.GetWifiParams("admin", "pw")->ssid, "other");
  server_.Handle("/get_params.cgi", Text(200, "var wifi_ssid=\"changed\";\r\n"));
  // Without a MAC change, ForgetWifiParams alone makes the next call read again: three requests in
  // all.
  tarn_.ForgetWifiParams();
  EXPECT_EQ(tarn_.GetWifiParams("admin", "pw")->ssid, "changed");
  EXPECT_EQ(server_.Requests().size(), 3u);
}

// Each row gives the set and reboot replies and the password, then SetWifi's result, the request
// count and whether the reboot carried Authorization.
TEST_F(TarnCgi, SetWifiOutcomes) {
  struct Case {
    const char* what;
    HttpReply set_reply;
    HttpReply reboot_reply;
    std::string password;
    int result;
    size_t requests;
    bool authorization;
  };
  HttpReply stall;
  stall.stall = true;
  // From the rows: a set reply without "reboot" gives 0 and no reboot request. A reboot answered
  // with any status, even 401, gives 1, and a stalled one gives 2. An empty password sends the
  // reboot without Authorization.
  const Case cases[] = {
      {"ok without reboot", Text(200, "ok"), Text(200, ""), "pw", 0, 1, false},
      {"reboot answered", Text(200, "reboot"), Text(401, ""), "pw", 1, 2, true},
      {"reboot silent", Text(200, "reboot"), stall, "pw", 2, 2, true},
      {"no password: no authorization", Text(200, "reboot"), Text(200, ""), "", 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The silent reboot waits out the time-out both requests share, so the answered set request
    // before it must come within that time: 2 s, where a loaded server's delay does not reach.
    // Answered cases never meet their time-out.
    const bool silent = c.reboot_reply.stall;
    Shorten(silent ? 2000 : 20000);
    // A server per case, so Requests counts only this case's calls.
    fakes::HttpServer server;
    ASSERT_NE(server.Start(), 0);
    TDevInfo d = device_;
    d.HttpPort = server.port();
    tarn_.SetDevice(d);
    // An empty record is stored, so SetWifi has something to send without reading get_params.cgi.
    tarn_.StoreWifiParams(TWifiParams{});
    server.Handle("/set_wifi.cgi", c.set_reply);
    server.Handle("/reboot.cgi", c.reboot_reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tarn_.SetWifi("admin", c.password), c.result);
    if (silent) {
      // The 15 s bound is below the fixture's 20 s time-out, so passing shows the 2 s time-out was
      // used.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
    // Waits up to 10 s for the expected count, in case the server records a request after SetWifi
    // has returned.
    server.WaitForRequests(c.requests, 10000);
    ASSERT_EQ(server.Requests().size(), c.requests);
    if (c.requests == 2) {
      EXPECT_EQ(server.Requests()[1].HasHeader("Authorization"), c.authorization);
    }
  }
}

// The cameras write a text value in single or in double quotes; each network's values are read
// in the quotes they came in, whatever the other quote inside.
TEST(TarnScanResult, TextsInEitherQuote) {
  // Each row builds a one-network reply around its ssid and dbm0 lines. The caption checks both
  // values at once; Mac and Signal2 check lines written in the other quote.
  struct Case {
    const char* what;
    std::string ssid_line;
    std::string dbm_line;
    std::string caption;
  };
  // From the rows: spaces inside the quotes are trimmed from ssid and dbm0, and the other quote
  // character inside a value stays. An unclosed quote gives an empty value, hence "()".
  const Case cases[] = {
      {"as the cameras write them", "var ap_ssid[0] =\"Home\";", "var ap_dbm0[0]='-40';",
       "Home(-40)"},
      {"signal in double quotes", "var ap_ssid[0]=\"Home\";", "var ap_dbm0[0]=\" -40 \";",
       "Home(-40)"},
      {"name in single quotes", "var ap_ssid[0]=' Home ';", "var ap_dbm0[0]='-40';", "Home(-40)"},
      {"a single quote inside double quotes", "var ap_ssid[0]=\"Bob's\";",
       "var ap_dbm0[0]='-40';", "Bob's(-40)"},
      {"double quotes inside single quotes", "var ap_ssid[0]='Say \"hi\"';",
       "var ap_dbm0[0]='-40';", "Say \"hi\"(-40)"},
      {"an unclosed quote reads nothing", "var ap_ssid[0]=\"Home;", "var ap_dbm0[0]='-40;",
       "()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TWiFiRecord> records = TTarnSeries::ParseScanResult(
        "var ap_number=1;\r\n" + c.ssid_line + "\r\nvar ap_mac[0]='02:00:00:00:00:01';\r\n" +
        c.dbm_line + "\r\nvar ap_dbm1[0]=\"61\";\r\n");
    // ap_number=1 sets the count, so exactly one record comes back.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(TarnWiFiCaption(records[0]), c.caption);
    EXPECT_EQ(records[0].Mac, "02:00:00:00:00:01");
    EXPECT_EQ(records[0].Signal2, "61");
  }
}

// A 200 "Auth Failed" reply is not a parameter reply, so nothing is returned, yet an empty record
// is kept.
TEST_F(TarnCgi, WifiParamsWithoutParameters) {
  server_.Handle("/get_params.cgi", Text(200, "Auth Failed"));
  EXPECT_FALSE(tarn_.GetWifiParams("admin", "pw").has_value());
  // The empty record stays and is what later calls return.
  EXPECT_EQ(tarn_.GetWifiParams("admin", "pw"), TWifiParams{});
  EXPECT_EQ(server_.Requests().size(), 1u);
  // A new driver has neither a device nor a record. SetWifi returns 0 and sends nothing.
  TTarnSeries fresh(std::make_unique<fakes::InlineHook>());
  EXPECT_EQ(fresh.SetWifi("admin", "pw"), 0);  // no record, no device: nothing sent
}

TEST_F(TarnCgi, WifiScan) {
  server_.Handle("/wifi_scan.cgi", Text(200, "ok"));
  // ap_number=2 bounds the records: index 5 lies beyond it and index x is not a number, so both
  // "skipped" lines are ignored. Index 1 has only ssid and dbm0; its other fields keep their
  // defaults.
  server_.Handle("/get_wifi_scan_result.cgi", Text(200,
                                                   "var ap_number=2;\r\n"
                                                   "var ap_ssid[0]=\" first \";\r\n"
                                                   "var ap_mac[0]=\"00:11:22:33:44:55\";\r\n"
                                                   "var ap_security[0]=3;\r\n"
                                                   "var ap_dbm0[0]=' 70 ';\r\n"
                                                   "var ap_dbm1[0]=' 60';\r\n"
                                                   "var ap_mode[0]=1;\r\n"
                                                   "var ap_ssid[1]=\"second\";\r\n"
                                                   "var ap_dbm0[1]='40';\r\n"
                                                   "var ap_ssid[5]=\"skipped\";\r\n"
                                                   "var ap_ssid[x]=\"skipped\";\r\n"));
  // The list starts with a stale entry, showing WifiScan empties it before filling it.
  std::vector<TWiFiRecord> list(1);
  list[0].SSID = "stale";
  ASSERT_EQ(tarn_.WifiScan(" admin ", "p w", list), 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(TarnWiFiCaption(list[0]), "first(70)");
  EXPECT_EQ(TarnWiFiCaption(list[1]), "second(40)");
  const TWiFiRecord* first = &list[0];
  EXPECT_EQ(first->Mac, "00:11:22:33:44:55");
  EXPECT_EQ(first->Security, 3);
  // Signal2 keeps its leading space, while SSID and Signal of the same network were trimmed.
  EXPECT_EQ(first->Signal2, " 60");
  EXPECT_EQ(first->Mode, 1);
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/wifi_scan.cgi?user=admin&pwd=p%20w",
                                      "/get_wifi_scan_result.cgi?user=admin&pwd=p%20w"}));
  // The scan names the port, also 80.
  EXPECT_EQ(server_.Requests()[0].Header("Host"), "127.0.0.1:" + std::to_string(server_.port()));

  // A non-numeric ap_number counts as zero networks. The result is 0 and the list is emptied,
  // which is not the failure value -1.
  server_.Handle("/get_wifi_scan_result.cgi", Text(200, "var ap_number=two;\r\n"));
  EXPECT_EQ(tarn_.WifiScan("admin", "pw", list), 0);
  EXPECT_TRUE(list.empty());
  // wifi_scan.cgi answering "busy" instead of "ok" fails the whole scan with -1.
  server_.Handle("/wifi_scan.cgi", Text(200, "busy"));
  EXPECT_EQ(tarn_.WifiScan("admin", "pw", list), -1);
}

TEST(TarnScan, HostileCountsAndLines) {
  // A negative count reads no network, even though an ssid line follows.
  EXPECT_EQ(TTarnSeries::ParseScanResult("var ap_number=-3;\nvar ap_ssid[0]=\"a\";").size(), 0u);
  // The largest int as count: the parser caps the list at 1024 records. Index 0's ssid lacks a
  // closing quote and stays empty.
  const auto many = TTarnSeries::ParseScanResult("var ap_number=2147483647;\nvar ap_ssid[0]=\"a");
  EXPECT_EQ(many.size(), 1024u);
  EXPECT_EQ(many[0].SSID, "");  // no closing quote
  // "var ap_number" with no "=" gives no records.
  EXPECT_TRUE(TTarnSeries::ParseScanResult("var ap_number").empty());
}

TEST_F(TarnCgi, DdnsStatuses) {
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  // The rows run through the TDdnsParams status codes from a complete reply down to one without
  // parameters. Status 6 is tested at the end with the server stopped.
  const Case cases[] = {
      {"set up", kParams, 0},
      {"no DDNS user",
       "var ddns_service=11;var ddns_proxy_svr=\"s\";var ddns_proxy_port=808;var ddns_user=\"\";",
       4},
      {"empty server", "var ddns_service=11;var ddns_proxy_svr=\"\";var ddns_proxy_port=808;", 3},
      {"port 0", "var ddns_service=11;var ddns_proxy_svr=\"s\";var ddns_proxy_port=\"0\";", 3},
      {"other service", "var ddns_service=7;var ddns_proxy_svr=\"s\";", 2},
      {"no service", "var wifi_enable=1;", 1},
      {"not parameters", "Auth Failed", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Handle("/get_params.cgi", Text(200, c.body));
    // With useCache false, every case reads its own reply instead of the record kept from the
    // previous case.
    EXPECT_EQ(tarn_.GetDDNS("admin", "p w", false).status, c.status);
  }
  // The DDNS read sends the login as given, not trimmed.
  EXPECT_EQ(server_.Requests()[0].target, "/get_params.cgi?user=admin&pwd=p%20w");

  server_.Handle("/get_params.cgi", Text(200, kParams));
  const TDdnsParams r = tarn_.GetDDNS("admin", "pw", false);
  EXPECT_EQ(r.server, "ddns.example");
  EXPECT_EQ(r.port, "808");
  EXPECT_EQ(r.user, "cam1");
  EXPECT_EQ(r.password, "dpw");
  const size_t before = server_.Requests().size();
  // useCache true with a record present returns it, and the request count stays the same.
  EXPECT_EQ(tarn_.GetDDNS("admin", "pw", true).user, "cam1");  // from the cache
  EXPECT_EQ(server_.Requests().size(), before);

  // With the server stopped the request cannot connect, which gives status 6 rather than 5.
  server_.Stop();
  EXPECT_EQ(tarn_.GetDDNS("admin", "pw", false).status, 6);
}

TEST_F(TarnCgi, SetDdnsAndDefaults) {
  // Without a stored DDNS record, SetDDNS returns 2 and no request is sent.
  EXPECT_EQ(tarn_.SetDDNS("admin", "pw"), 2);  // no record yet: nothing sent
  EXPECT_TRUE(server_.Requests().empty());
  TDdnsParams r;
  r.user = " cam&1 ";
  r.password = "d pw";
  r.server = "ddns.example";
  r.port = "808";
  tarn_.StoreDDNS(r);
  server_.Handle("/set_ddns.cgi", Text(200, "ok"));
  EXPECT_EQ(tarn_.SetDDNS(" admin ", "pw"), 0);
  // service is fixed at 11, and host and restart_dyndns go out empty. The DDNS user " cam&1 " is
  // trimmed and encoded as cam%261, and the login follows last as loginuse/loginpas, trimmed.
  EXPECT_EQ(server_.Requests().back().target,
            "/set_ddns.cgi?service=11&user=cam%261&pwd=d%20pw&host=&proxy_svr=ddns.example"
            "&proxy_port=808&restart_dyndns=&loginuse=admin&loginpas=pw");
  server_.Handle("/set_ddns.cgi", Text(200, "failed"));
  // A reply without "ok" counts as an answer that refused: 1, not 2.
  EXPECT_EQ(tarn_.SetDDNS("admin", "pw"), 1);

  server_.Handle("/set_default.cgi", Text(200, "OK"));
  // "OK" in upper case is accepted. The query begins with "?&" and carries only the login.
  EXPECT_TRUE(tarn_.SetDefault("admin", "pw"));
  EXPECT_EQ(server_.Requests().back().target, "/set_default.cgi?&loginuse=admin&loginpas=pw");
  server_.Handle("/set_default.cgi", Text(200, "no"));
  EXPECT_FALSE(tarn_.SetDefault("admin", "pw"));
}

TEST_F(TarnCgi, FactoryParameters) {
  server_.Handle("/set_factory_param.cgi", Text(200, ""));
  server_.Handle("/set_default.cgi", Text(200, "ok"));
  server_.Handle("/reboot.cgi", Text(200, ""));
  TDevInfo settings = device_;
  // An upper-case MAC without separators goes out as lower-case pairs joined by ":" (%3A once
  // encoded), and the WiFi MAC the same way.
  settings.Mac = "001A2B3C4D5E";
  // Firmware at or above 48.2.0.121: the factory defaults follow.
  EXPECT_TRUE(tarn_.SetFactoryParam("admin", "pw", device_, settings, "AABBCCDDEEFF"));
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{
                "/set_factory_param.cgi?user=admin&pwd=pw&mac=00%3A1a%3A2b%3A3c%3A4d%3A5e"
                "&wifimac=aa%3Abb%3Acc%3Add%3Aee%3Aff&heartbeat=180",
                "/set_default.cgi?&loginuse=admin&loginpas=pw"}));
  // Older firmware with the same address: a reboot, whose outcome does not matter.
  TDevInfo old = device_;
  old.Version = "48.2.0.100";
  tarn_.SetDevice(old);
  // The older firmware's reboot answers 500, and SetFactoryParam still returns true.
  server_.Handle("/reboot.cgi", Text(500, ""));
  EXPECT_TRUE(tarn_.SetFactoryParam("admin", "pw", old, settings, ""));
  EXPECT_EQ(Targets().back(), "/reboot.cgi?loginuse=admin&loginpas=pw");

  // Pairs of digits, whatever separators the record's MAC text carries.
  struct Case {
    const char* mac;
    const char* pairs;
  };
  // Colons and hyphens are dropped before pairing. An odd digit count leaves the last digit alone,
  // as in "5".
  for (const Case& c : {Case{"001A2B3C4D5", "00:1a:2b:3c:4d:5"},
                        Case{"00:A0:2B:3C:4D:5E", "00:a0:2b:3c:4d:5e"},
                        Case{"00-A0-2B-3C-4D-5E", "00:a0:2b:3c:4d:5e"}}) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(TTarnSeries::MacPairsText(c.mac), c.pairs);
  }
}

namespace {

// Writes `bytes` to a file in the temp directory, named with the process id, and returns its path.
// Callers remove the file at the end of their test.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tarn_series_test_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

}  // namespace

TEST_F(TarnCgi, UploadsGoByVersionToTheBaseOrPort8600) {
  fakes::HttpServer upgrade_port;  // the camera's port 8600, moved
  ASSERT_NE(upgrade_port.Start(), 0);
  // The driver's connections to port 8600 reach upgrade_port instead; TearDown removes the
  // mapping.
  platform::net::MapPort(8600, upgrade_port.port());
  // The file holds NUL bytes, so the part check below shows it is sent byte for byte.
  const std::string firmware = std::string("PK\x03\x04", 4) + std::string(3000, '\0') + "end";
  const std::string file = WriteFile("fw.pk2", firmware);
  server_.HandleOther([](const HttpRecordedRequest&) { return Text(200, "ok"); });
  upgrade_port.HandleOther([](const HttpRecordedRequest&) { return Text(200, "ok"); });

  struct Case {
    const char* version;
    bool to_8600;
  };
  // Byte-wise text order: "9.0.0.1" is not below "84.2.0.121", "100.0.0.1" is.
  for (const Case& c : {Case{"9.0.0.1", true}, Case{"100.0.0.1", false}}) {
    SCOPED_TRACE(c.version);
    TDevInfo d = device_;
    d.Version = c.version;
    tarn_.SetDevice(d);
    EXPECT_EQ(tarn_.UpgradeFirmware(server_.Url(""), " admin ", "p&w", file),
              TUpgradeResult::kDone);
    const HttpRecordedRequest r = (c.to_8600 ? upgrade_port : server_).Requests().back();
    EXPECT_EQ(r.method, "POST");
    // Unlike the other calls, the upload query keeps the user's spaces (%20admin%20), while & in
    // the password is encoded as %26.
    EXPECT_EQ(r.target, "/upgrade_firmware.cgi?loginuse=%20admin%20&loginpas=p%26w");
    EXPECT_EQ(r.Header("Authorization"), "Basic " + std::string("YWRtaW46cCZ3"));
    EXPECT_EQ(r.Header("Accept-Encoding"), "gzip,deflate");
    const auto parts = fakes::ParseMultipart(r.Header("Content-Type"), r.body);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].content_type, "application/x-zip-compressed");
    EXPECT_EQ(parts[0].data, firmware);
  }

  // Without a current device the version comes from get_Status.cgi.
  TTarnSeries fresh(std::make_unique<fakes::InlineHook>());
  fresh.set_timeouts(tarn_.timeouts());
  server_.Handle("/get_Status.cgi", Text(200, "var sys_ver=\"84.2.0.200\";"));
  EXPECT_EQ(fresh.UpgradeWeb(server_.Url(""), "admin", "pw", file), TUpgradeResult::kDone);
  EXPECT_EQ(upgrade_port.Requests().back().target, "/upgrade_htmls.cgi?loginuse=admin&loginpas=pw");
  // The version read sends the login as user/pwd, while the upload uses loginuse/loginpas.
  EXPECT_EQ(server_.Requests().back().target, "/get_Status.cgi?user=admin&pwd=pw");

  // A refused upload and a missing file fail.
  upgrade_port.HandleOther([](const HttpRecordedRequest&) { return Text(401, "no"); });
  EXPECT_EQ(fresh.UpgradeWeb(server_.Url(""), "admin", "pw", file), TUpgradeResult::kFailed);
  EXPECT_EQ(fresh.UpgradeWeb(server_.Url(""), "admin", "pw", file + ".missing"),
            TUpgradeResult::kFailed);
  std::filesystem::remove(file);
}

// The camera's CGIs answer a refused login with an "Auth Failed" page under status 200: that is
// no upload. Refused at the version read, the file is not sent at all.
TEST_F(TarnCgi, AuthFailedIsARefusedLogin) {
  fakes::HttpServer upgrade_port;  // the camera's port 8600, moved
  ASSERT_NE(upgrade_port.Start(), 0);
  platform::net::MapPort(8600, upgrade_port.port());
  const std::string file = WriteFile("fw.bin", "PK\x03\x04 firmware");
  const char* kRefusal = "<html><body>Auth Failed</body></html>";
  struct Case {
    const char* what;
    const char* status_reply;  // nullptr: a current device, no version read
    const char* upload_reply;
    TUpgradeResult result;
    int uploads;
  };
  // A null status_reply means the case sets a current device, so no version read happens. uploads
  // counts the POSTs that reached either server.
  const Case cases[] = {
      {"upload refused, device known", nullptr, kRefusal, TUpgradeResult::kLoginRefused, 1},
      {"version read refused", kRefusal, "ok", TUpgradeResult::kLoginRefused, 0},
      {"upload refused after the version read", "var sys_ver=\"48.2.0.1\";", kRefusal,
       TUpgradeResult::kLoginRefused, 1},
      {"taken", "var sys_ver=\"48.2.0.1\";", "ok", TUpgradeResult::kDone, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::HttpServer camera;
    ASSERT_NE(camera.Start(), 0);
    if (c.status_reply) camera.Handle("/get_Status.cgi", Text(200, c.status_reply));
    const std::string upload_reply = c.upload_reply;
    camera.HandleOther(
        [upload_reply](const HttpRecordedRequest&) { return Text(200, upload_reply); });
    upgrade_port.HandleOther(
        [upload_reply](const HttpRecordedRequest&) { return Text(200, upload_reply); });
    // A new driver per case, so no device or version carries over from an earlier case.
    TTarnSeries tarn(std::make_unique<fakes::InlineHook>());
    tarn.set_timeouts(tarn_.timeouts());
    if (!c.status_reply) {
      TDevInfo d = device_;
      d.IP = "127.0.0.1";
      d.HttpPort = camera.port();
      d.Version = "48.2.0.1";
      tarn.SetDevice(d);
    }
    EXPECT_EQ(tarn.UpgradeFirmware(camera.Url(""), "admin", "wrong", file), c.result);
    int uploads = 0;
    // POSTs are counted on both servers, since the version decides which one receives the upload.
    for (const HttpRecordedRequest& r : camera.Requests()) uploads += r.method == "POST";
    for (const HttpRecordedRequest& r : upgrade_port.Requests()) uploads += r.method == "POST";
    EXPECT_EQ(uploads, c.uploads);
  }
  std::filesystem::remove(file);
}

// One thread reads the camera through GetDDNS while the main thread calls SetDevice and stores
// records, so the driver's lock guards every access to its records.
TEST_F(TarnCgi, RecordsAreSafeToReadFromAnotherThread) {
  server_.Handle("/get_params.cgi", Text(200, kParams));
  std::thread check([&] {
    for (int i = 0; i < 20; ++i) tarn_.GetDDNS("admin", "pw", false);
  });
  for (int i = 0; i < 200; ++i) {
    tarn_.SetDevice(device_);
    // The cycle the header asks of callers: take a copy with GetDDNS and put it back with
    // StoreDDNS.
    tarn_.StoreDDNS(tarn_.GetDDNS("admin", "pw", true));
  }
  check.join();
  // Status 0 at the end shows the record survived the concurrent reads and stores whole.
  EXPECT_EQ(tarn_.GetDDNS("admin", "pw", true).status, 0);
}
