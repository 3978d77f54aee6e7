// Lookups in a camera's CGI reply.
#include "platform/net/cgi_var_reply.h"

#include <gtest/gtest.h>

TEST(CgiVarReply, Lookups) {
  const std::string reply =
      "var wifi_key1_bits=1;\r\n"
      "var wifi_key1=\"k'1\";\r\n"
      "var wifi_ssid='home;net';\r\n"
      "var xddns_service=3;\n"
      "var ddns_service=11;\n"
      "var ap_ssid[0]=\"a\";\n"
      "var empty=\"\";\n"
      "var odd=1'2;\n"
      "var mail_inet_ip=1;\n"
      "var ftp_port=21;\n"
      "var ap_ssid[1] =\"spaced\";\n"
      "var ip=\"10.0.0.5\";\n"
      "var port=81;\n";
  struct Case {
    const char* key;
    bool found;
    const char* value;
    bool quoted = false;
  };
  const Case cases[] = {
      {"var wifi_key1", true, "k'1", true},  // a whole name: not wifi_key1_bits; quote kept
      {"var wifi_key1_bits", true, "1"},
      {"var wifi_ssid", true, "home;net", true},  // single quotes, ";" inside the text
      {"wifi_ssid", true, "home;net", true},      // without the "var " prefix
      {"ddns_service", true, "11"},               // not the end of another name
      {"ap_ssid[0]", true, "a", true},
      {"ap_ssid[1]", true, "spaced", true},  // blanks before "="
      {"ip", true, "10.0.0.5", true},        // not mail_inet_ip, which comes first
      {"port", true, "81"},                  // not ftp_port
      {"var empty", true, "", true},
      {"var odd", true, "12"},  // an unquoted value loses stray quotes
      {"var wifi", false, ""},
      {"service", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value = "old";
    bool quoted = !c.quoted;
    EXPECT_EQ(CgiVarReply(reply).Find(c.key, value, &quoted), c.found);
    EXPECT_EQ(value, c.found ? c.value : "old");
    if (c.found) {
      EXPECT_EQ(quoted, c.quoted);
    }
    EXPECT_EQ(GetVarValue(reply, c.key), c.value);
  }
}

TEST(CgiVarReply, TruncatedStatementsAreNotFound) {
  for (const char* reply : {"var a=\"open", "var a=\"open\"", "var a=12", "var a", "var a="}) {
    SCOPED_TRACE(reply);
    std::string value = "old";
    EXPECT_FALSE(CgiVarReply(reply).Find("var a", value));
    EXPECT_EQ(value, "old");
  }
}
