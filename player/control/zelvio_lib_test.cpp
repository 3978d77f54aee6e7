// The control's identity: the type library's tables against the hand-written IDL of the
// control's interfaces, and the identity numbers hosts rely on.
#include "player/control/zelvio_lib.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/os/paths.h"

namespace zelvio {
namespace {

// The test fails rather than skips when ZV_SOURCE_DIR is unset. The printed IDL must match the
// golden file byte for byte, so any edit to a table needs the file updated too.
TEST(ZelvioLib, TablesMatchTheInterfaceDefinition) {
  const char* source = getenv("ZV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::optional<std::string> golden =
      platform::os::ReadFileBytes(std::string(source) + "/player/control/testdata/zelvio_lib.idl");
  ASSERT_TRUE(golden);
  EXPECT_EQ(platform::com::PrintIdl(kZelvioLib), *golden);
}

TEST(ZelvioLib, IdentityNumbers) {
  using platform::com::GuidToString;
  EXPECT_EQ(GuidToString(LIBID_ZelvioLib), "{2303B2D8-A932-4BD2-BBA6-593F227156BE}");
  EXPECT_EQ(GuidToString(DIID__DZelvio), "{418FD8C4-22F3-40BB-A2E9-5F0C96AC37BD}");
  EXPECT_EQ(GuidToString(DIID__DZelvioEvents), "{5BB67E72-DF1B-4FDA-8745-972B19C92AA3}");
  EXPECT_EQ(GuidToString(CLSID_Zelvio), "{91D47772-CF16-44B1-95C0-AE6C91284640}");
  EXPECT_EQ(GuidToString(CLSID_ZelvioPropPage), "{4BE7F4D9-BDB0-4638-A7B8-80AA361A1EC0}");
  EXPECT_EQ(GuidToString(CATID_SafeForInitializing), "{7DD95802-9882-11CF-9FA9-00AA006C42C4}");
  EXPECT_EQ(GuidToString(CATID_SafeForScripting), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
  // The counts guard against an entry added to or dropped from the tables without the enums
  // changing as well.
  EXPECT_EQ(k_DZelvio.members.size(), 31u);
  EXPECT_EQ(k_DZelvioEvents.members.size(), 2u);
  EXPECT_EQ(kZelvioCoClass.type_flags, TYPEFLAG_FCANCREATE);
  // The dispatchable flag is not given in the table's initializer, so this checks what
  // InterfaceInfo supplies by default.
  EXPECT_EQ(k_DZelvio.type_flags, TYPEFLAG_FDISPATCHABLE);
  // Only SetFocus carries a help string.
  for (const auto& m : k_DZelvio.members) {
    // In a failure, the trace names the member that broke the rule.
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.help != nullptr, m.dispid == dispidSetFocus);
  }
}

}  // namespace
}  // namespace zelvio
