// Lookups in a camera's CGI reply.
#include "wizard/devices/cgi_var_reply.h"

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
      "var odd=1'2;\n";
  struct Case {
    const char* key;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"var wifi_key1", true, "k'1"},  // a whole name: not wifi_key1_bits; inner quote kept
      {"var wifi_key1_bits", true, "1"},
      {"var wifi_ssid", true, "home;net"},  // single quotes, ";" inside the text
      {"wifi_ssid", true, "home;net"},      // without the "var " prefix
      {"ddns_service", true, "11"},         // not the end of another name
      {"ap_ssid[0]", true, "a"},
      {"var empty", true, ""},
      {"var odd", true, "12"},  // an unquoted value loses stray quotes
      {"var wifi", false, ""},
      {"service", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value = "old";
    EXPECT_EQ(CgiVarReply(reply).Find(c.key, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : "old");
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
