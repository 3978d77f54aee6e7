// The wizard's dialogs have a fixed layout: each keeps its size under a window manager (no
// resize handle, no maximise button), while the main window's frame stays its own.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "foundation/str_res.h"
#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/port_forward.h"
#include "wizard/pages/upgrade_soft.h"
#include "wizard/router/router_test_util.h"

namespace {

// Each case builds a dialog with null owners. The check passes only if the dialog's minimum and
// maximum size both equal its form size and it has no maximise hint.
TEST(DialogFrames, FixedLayoutDialogsKeepTheirSize) {
  platform::os::TestTempDir dir;
  platform::os::SetProgramFileForTesting(dir.Join("quorvin"));
  routertest::InstallOneRouter(FAKE_ROUTER_PATH, dir.Join(""));  // no download when made
  // ZV_SOURCE_DIR must be set, because the English strings are read from the source tree's
  // language folder.
  StrRes::LangDir = std::string(std::getenv("ZV_SOURCE_DIR")) + "/wizard/shell/lang/";
  StrRes::SetLanguage("en");
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TForm>()> make;
  };
  const Case cases[] = {
      {"login", [] { return std::make_unique<TfrmAuthInput>(nullptr); }},
      {"upgrade", [] { return std::make_unique<TfrmUpgradeSoft>(nullptr); }},
      {"port mapping", [] { return std::make_unique<TfrmPortForward>(nullptr); }},
      {"countdown", [] { return std::make_unique<TfrmCountdown>(nullptr, nullptr); }},
      {"DDNS settings", [] { return std::make_unique<TfrmEsy_SetDDNS>(nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    // Each failure message from this iteration names the case, so a failing dialog can be told
    // apart.
    SCOPED_TRACE(c.what);
    std::unique_ptr<TForm> form = c.make();
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    QWidget* w = form->Widget();
    const QSize size(form->Width(), form->Height());
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_EQ(w->maximumSize(), size);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // This asks for 200 more width and 100 more height; with minimum equal to maximum, the size
    // must stay as it was.
    w->resize(size.width() + 200, size.height() + 100);
    EXPECT_EQ(w->size(), size);
  }
  // Resets the shared language, language folder and program file, so later tests in the process
  // don't inherit this test's settings.
  StrRes::SetCurLangForTesting("en");
  StrRes::LangDir.clear();
  platform::os::SetProgramFileForTesting("");
}

}  // namespace
