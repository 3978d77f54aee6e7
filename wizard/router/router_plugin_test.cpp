// Calling a plug-in: what it is handed, where its reply is read from, and every way the call
// fails with code 6.
#include "wizard/router/router_plugin.h"

#include <gtest/gtest.h>

#include "platform/os/test_temp_dir.h"
#include "wizard/router/router_plugin_abi.h"
#include "wizard/router/router_test_util.h"

namespace {

using routertest::FakePlugin;

// A reply with a declaration and attributes, so that an echoed request cannot pass for it.
const std::string kList =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><PortForwards Count=\"0\" MaxCount=\"8\"/>";

class RouterPlugin : public ::testing::Test {
 protected:
  platform::os::TestTempDir dir_;
  FakePlugin plugin_{FAKE_ROUTER_PATH, dir_.Join("tplink.so")};
};

TEST_F(RouterPlugin, HandsOverLoginWithNullForEmptyTextsAndUnloadsAfterEachCall) {
  plugin_.GetReply(kList);
  // A read's old text must not reach the plug-in; it is replaced by the reply.
  std::string xml = "ignored for a read";
  EXPECT_EQ(GetPortForward(plugin_.path(), "192.168.1.1", "admin", "", xml), 0);
  EXPECT_EQ(xml, kList);
  std::string request = "<PortForwards/>";
  EXPECT_EQ(SetPortForward(plugin_.path(), "", "admin", "secret", request), 0);
  EXPECT_EQ(request, "<PortForwards/>");  // the echo

  const auto calls = plugin_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].fields.at("call"), "GetPortForward");
  EXPECT_EQ(calls[0].fields.at("ip"), "192.168.1.1");
  EXPECT_EQ(calls[0].fields.at("user"), "admin");
  EXPECT_EQ(calls[0].fields.at("pwd"), "(null)");
  EXPECT_EQ(calls[0].fields.at("request"), "0");
  EXPECT_EQ(calls[1].fields.at("ip"), "(null)");
  EXPECT_EQ(calls[1].fields.at("pwd"), "secret");
  EXPECT_EQ(plugin_.Request("SetPortForward"), "<PortForwards/>");
  // Loaded afresh for each call: nothing of the first call was left in memory.
  EXPECT_EQ(calls[0].fields.at("loads"), "1");
  EXPECT_EQ(calls[1].fields.at("loads"), "1");
}

// Where the reply is read from, and that it is read also when the code is not 0.
TEST_F(RouterPlugin, ReadsTheReplyWhereverThePluginPutsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> control;
    bool is_get;
    uint8_t code;
    std::string reply;
  };
  const std::string request = "<PortForwards Count=\"0\" MaxCount=\"8\"/>";
  const Case cases[] = {
      {"read into the buffer", {}, true, 0, kList},
      {"read, own text", {"get.to=own"}, true, 0, kList},
      {"read, buffer untouched", {"get.to=untouched"}, true, 0, ""},
      {"read refused, reply still read", {"get.code=1"}, true, 1, kList},
      {"write, buffer untouched: the request itself", {"set.to=untouched"}, false, 0, request},
      {"write, own text", {"set.to=own", "set.reply=file"}, false, 0, kList},
      {"write, odd code", {"set.code=200"}, false, 200, request},
      {"write, buffer filled without a zero",
       {"set.to=overflow"},
       false,
       0,
       std::string(kRouterExchangeBytes, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The control file is replaced and both reply files are written again on every pass, so no
    // case inherits an earlier case's setup.
    plugin_.Control(c.control);
    plugin_.GetReply(kList);
    plugin_.SetReplyFile(kList);
    // A write starts with its request in the buffer. A plug-in that leaves the buffer alone hands
    // that request back as the reply, and the overflow case shows that exactly
    // kRouterExchangeBytes bytes are read when no zero ends them.
    std::string xml = c.is_get ? "" : request;
    const uint8_t code = c.is_get ? GetPortForward(plugin_.path(), "10.0.0.1", "u", "p", xml)
                                  : SetPortForward(plugin_.path(), "10.0.0.1", "u", "p", xml);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(xml, c.reply);
  }
}

// Every failure here must come back as kPluginProgramError without any code of a plug-in running.
TEST_F(RouterPlugin, FailsWithProgramErrorWithoutCallingWhatIsNotThere) {
  FakePlugin no_get(FAKE_ROUTER_NO_GET_PATH, dir_.Join("noget.so"));
  FakePlugin no_set(FAKE_ROUTER_NO_SET_PATH, dir_.Join("noset.so"));
  // A file that exists but cannot be loaded as a library.
  routertest::WriteFile(dir_.Join("broken.so"), "not a library");
  struct Case {
    const char* what;
    std::string library;
    const char* export_name;
    std::string request;
  };
  const Case cases[] = {
      {"export missing (read)", no_get.path(), "GetPortForward", ""},
      {"export missing (write)", no_set.path(), "SetPortForward", "<a/>"},
      {"no such file", dir_.Join("missing.so"), "GetPortForward", ""},
      {"not a library", dir_.Join("broken.so"), "GetPortForward", ""},
      {"relative path", "tplink.so", "GetPortForward", ""},
      {"request one byte too long", plugin_.path(), "SetPortForward",
       std::string(kRouterExchangeBytes, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string xml = c.request;
    // CallPlugin is called directly, so each export name is tried against each library.
    EXPECT_EQ(CallPlugin(c.library, c.export_name, "10.0.0.1", "u", "p", xml), kPluginProgramError);
  }
  // plugin_ is named only in the too-long case, so an empty log proves the length is checked
  // before anything is loaded.
  EXPECT_TRUE(plugin_.Calls().empty());  // the long request never reached the plug-in
  // The longest request that fits is handed over whole.
  std::string longest(kRouterExchangeBytes - 1, 'r');
  EXPECT_EQ(SetPortForward(plugin_.path(), "10.0.0.1", "u", "p", longest), 0);
  EXPECT_EQ(plugin_.Request("SetPortForward").size(), kRouterExchangeBytes - 1);
}

// Codes without a text of their own, such as 5, 8 and 255, share IDS_GETROUTER_ERROR; 0 is not
// asked for, since the dialog shows no message for it.
TEST(RouterPluginMessages, EachCodeHasItsText) {
  const std::pair<int, const char*> cases[] = {
      {1, "IDS_INVALID_USER"},    {2, "IDS_SELECT_ROUTER"},   {3, "IDS_GETDATA_ERROR"},
      {4, "IDS_DATA_ERROR"},      {5, "IDS_GETROUTER_ERROR"}, {6, "IDS_PROGRAM_ERROR"},
      {7, "IDS_PARAMETER_ERROR"}, {8, "IDS_GETROUTER_ERROR"}, {255, "IDS_GETROUTER_ERROR"},
  };
  for (const auto& [code, key] : cases) {
    EXPECT_STREQ(PluginMessageKey(static_cast<uint8_t>(code)), key) << code;
  }
}

}  // namespace
