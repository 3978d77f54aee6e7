// Name resolution: dotted addresses never reach the resolver, names go to the one installed.
#include "platform/net/resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/mains/harness.h"

namespace platform::net {
namespace {

TEST(Resolver, DottedAddressesResolveToThemselvesAndNamesGoToTheResolver) {
  std::vector<std::string> asked;
  SetResolver([&](const std::string& host) -> std::vector<std::string> {
    asked.push_back(host);
    if (host == "cam.local") return {"127.0.0.7", "127.0.0.8"};
    return {};
  });
  struct Case {
    const char* host;
    std::vector<std::string> addresses;
    bool asks;  // whether the resolver is consulted
  };
  const Case cases[] = {
      {"127.0.0.1", {"127.0.0.1"}, false},
      {"10.0.0.5", {"10.0.0.5"}, false},
      {"", {}, false},
      {"cam.local", {"127.0.0.7", "127.0.0.8"}, true},
      {"unknown.example", {}, true},
      {"01.2.3.4", {}, true},  // not strictly dotted: a name, so no address of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    asked.clear();
    EXPECT_EQ(ResolveHost(c.host), c.addresses);
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
  }
  testing_harness::SetUp();  // the test main's resolver again, for the tests that follow
}

TEST(Resolver, IsDottedIpv4IsStrict) {
  const std::pair<const char*, bool> cases[] = {
      {"1.2.3.4", true},    {"255.255.255.255", true}, {"0.0.0.0", true},   {"1.2.3", false},
      {"256.1.1.1", false}, {"01.2.3.4", false},       {" 1.2.3.4", false}, {"1.2.3.4 ", false},
      {"0x1.2.3.4", false}, {"1.2.3.4.5", false},      {"", false},         {"localhost", false},
  };
  for (const auto& [text, dotted] : cases) EXPECT_EQ(IsDottedIpv4(text), dotted) << text;
}

}  // namespace
}  // namespace platform::net
