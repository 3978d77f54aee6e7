// The container, end to end: the real libzelvio.so, found only through a registry file.
#include "testing/zelvio_host/container_host.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/os/test_temp_dir.h"

namespace zelvio_host {
namespace {

TEST(ContainerHost, RegistersCreatesScriptsAndUnregistersTheControl) {
  platform::os::TestTempDir dir;
  HostReport r = RunContainer(ZELVIO_LIBRARY_PATH, dir.Join("zelvio/registry.ini"));
  std::ostringstream text;
  PrintReport(r, text);
  SCOPED_TRACE(text.str());

  EXPECT_EQ(r.registered, S_OK);
  EXPECT_EQ(r.created_by_clsid, S_OK);
  EXPECT_EQ(r.created_by_progid, S_OK);
  ASSERT_EQ(r.members.size(), 31u);
  EXPECT_EQ(r.members.front(), "PlayVideo");
  EXPECT_EQ(r.members.back(), "SdRecordFileSetPos");
  EXPECT_EQ(r.names_resolved, 31u);
  EXPECT_EQ(r.set_focus_help, "0:no focus  1:focus");
  EXPECT_EQ(r.events, (std::vector<std::string>{"MessageNotify", "OnCameraSearched"}));
  EXPECT_EQ(r.events_point, S_OK);
  EXPECT_EQ(r.advised, S_OK);
  EXPECT_EQ(r.page_title, "常规");
  EXPECT_EQ(r.page_width, 250);
  EXPECT_EQ(r.page_height, 62);
  EXPECT_EQ(r.page_text, "TODO: 将用于操作 Zelvio Control 的属性的控件放置在此对话框上。");
  EXPECT_TRUE(r.in_safe_for_initializing);
  EXPECT_TRUE(r.in_safe_for_scripting);
  EXPECT_EQ(r.c_face, S_OK);
  EXPECT_EQ(r.c_sound_state, 1);
  EXPECT_EQ(r.can_unload_after, S_OK);
  EXPECT_EQ(r.unregistered, S_OK);
  EXPECT_EQ(r.progid_after_unregister, REGDB_E_CLASSNOTREG);
}

TEST(ContainerHost, ALibraryThatIsNoServerIsRefused) {
  ServerLibrary server;
  EXPECT_FALSE(server.Open("libzelvio.so"));  // a relative path is never searched
  EXPECT_EQ(server.Register(), E_UNEXPECTED);
}

}  // namespace
}  // namespace zelvio_host
