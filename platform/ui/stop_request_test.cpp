// Stop requests: the real message boxes, modal forms and file dialogs (offscreen) end when the
// program is asked to stop, however deep they are nested, and later ones answer at once; the
// signal reaches the main thread through its loop.
#include "platform/ui/stop_request.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/dialog_service.h"

namespace {

using namespace platform::ui;

class StopRequest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStopForTesting(); }
  void TearDown() override { ResetStopForTesting(); }
};

// A box that nobody answers ends when the stop comes, with the answer of a cancel, and so does
// the modal form it was shown from; the stop work runs once, after them.
TEST_F(StopRequest, EndsNestedModalLoopsAndLaterOnesAnswerAtOnce) {
  std::vector<std::string> seen;
  SetStopWork([&] { seen.push_back("work"); });
  TForm form(nullptr);
  form.SetName("frmOuter");
  int box_answer = 0;
  QTimer::singleShot(0, [&] {
    // Inside the form's loop: a box, and the stop while it is up.
    QTimer::singleShot(50, [&] {
      seen.push_back("stop");
      RequestStop();
      RequestStop();  // a second signal changes nothing
    });
    box_answer = MessageBox("Unable to write to /x", "Error", MB_OKCANCEL | MB_ICONERROR);
    seen.push_back("box");
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(box_answer, IDCANCEL);
  EXPECT_EQ(seen, (std::vector<std::string>{"stop", "work", "box"}));
  EXPECT_TRUE(StopRequested());

  // Later dialogs show nothing and answer as cancelled.
  EXPECT_EQ(MessageBox("Save?", "Question", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox("Done", "Information", MB_OK), IDOK);
  TForm later(nullptr);
  EXPECT_EQ(later.ShowModal(), mrCancel);
  FileDialogRequest request;
  request.title = "Open";
  EXPECT_EQ(Dialogs().FileDialog(request), std::nullopt);
  EXPECT_EQ(seen.size(), 3u);
}

// A file dialog runs its own loop: it ends too.
TEST_F(StopRequest, EndsAFileDialog) {
  QTimer::singleShot(100, [] { RequestStop(); });
  FileDialogRequest request;
  request.title = "Open";
  request.filter = "All|*.*";
  EXPECT_EQ(Dialogs().FileDialog(request), std::nullopt);
  EXPECT_TRUE(StopRequested());
}

// SIGTERM, raised while a box is up, reaches the main thread through the loop of the box.
TEST_F(StopRequest, SigtermEndsTheBoxThatIsUp) {
  ASSERT_TRUE(InstallStopSignals());
  int works = 0;
  SetStopWork([&] { ++works; });
  QTimer::singleShot(50, [] { raise(SIGTERM); });
  EXPECT_EQ(MessageBox("Unable to write to /x", "Error", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_TRUE(StopRequested());
  EXPECT_EQ(works, 1);
  ResetStopForTesting();
  QTimer::singleShot(50, [] { raise(SIGINT); });
  EXPECT_EQ(MessageBox("Again", "Error", MB_YESNO), IDNO);
  EXPECT_TRUE(StopRequested());
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
