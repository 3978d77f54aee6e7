// Tests of the restart countdown, ticked by hand inside a scripted modal run: how each result
// comes about (camera back, time out, cancel with its question), when the camera is looked
// for, and the blinking hint.
#include "wizard/pages/countdown.h"

#include <gtest/gtest.h>

#include "platform/ui/dialog_service.h"
#include "wizard/pages/easy_test_util.h"

namespace {

using easytest::Camera;
using platform::ui::ScriptedDialogs;

class Countdown : public easytest::EasyPages {};

// One second of a shown countdown: Timer1 once, Timer2 ten times, while it is still running.
void Second(TfrmCountdown& form) {
  form.Timer1Timer();
  for (int i = 0; i < 10 && form.ModalResult() == mrNone; ++i) form.Timer2Timer();
}

TEST_F(Countdown, Results) {
  struct Case {
    const char* what;
    int seconds;
    int back_after;          // the camera enters the list after this many seconds; -1 never
    int cancel_at;           // Cancel pressed after this many seconds; -1 never
    std::vector<int> answers;  // to the cancel question
    int result;
    int remaining_at_end;
    int questions;
  };
  const Case cases[] = {
      {"back after 10 s of 60: found at the first tick past 31 s", 60, 10, -1, {}, 0, 29, 0},
      {"30 s never finds the camera", 30, 0, -1, {}, 2, 0, 0},
      {"time out asks nothing", 40, -1, -1, {}, 2, 0, 0},
      {"cancel, No, then cancel, Yes", 60, -1, 5, {platform::ui::IDNO, platform::ui::IDYES}, 1,
       55, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeHost();
    ScriptedDialogs dialogs;
    for (int answer : c.answers) dialogs.AnswerMessage(answer);
    int remaining = -1;
    dialogs.AnswerModal([&](TForm& form) {
      auto& countdown = dynamic_cast<TfrmCountdown&>(form);
      EXPECT_EQ(countdown.lblTime->Caption(), std::to_string(c.seconds));
      for (int s = 1; s <= c.seconds + 1 && form.ModalResult() == mrNone; ++s) {
        if (s - 1 == c.back_after) {
          adv_->Passes().AddOrUpdateDevice(Camera(9, "00:00:00:00:00:0A", "192.168.0.21"));
        }
        Second(countdown);
        if (s == c.cancel_at) {
          countdown.btnCancel->Click();
          if (form.ModalResult() == mrNone) countdown.btnCancel->Click();
        }
      }
      remaining = countdown.Remaining();
      return mrNone;
    });
    EXPECT_EQ(RunCountdown(session_.get(), c.seconds, "00:00:00:00:00:0A", "", ""), c.result);
    EXPECT_EQ(remaining, c.remaining_at_end);
    EXPECT_EQ(static_cast<int>(dialogs.messages.size()), c.questions);
    for (const auto& m : dialogs.messages) {
      EXPECT_EQ(m.caption, "Confirmation");
      EXPECT_EQ(m.flags, platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION |
                             platform::ui::MB_DEFBUTTON2);
    }
    TearDown();
    SetUp();
  }
}

// A camera found by its IP when the MAC differs; the window's close box asks as Cancel does.
TEST_F(Countdown, FoundByIpAndTheCloseBoxAsks) {
  MakeHost();
  adv_->Passes().AddOrUpdateDevice(Camera(9, "00:00:00:00:00:0B", "192.168.0.77"));
  ScriptedDialogs dialogs;
  dialogs.AnswerMessage(platform::ui::IDNO);
  dialogs.AnswerModal([&](TForm& form) {
    auto& countdown = dynamic_cast<TfrmCountdown&>(form);
    form.Close();  // answered No: still running
    EXPECT_EQ(form.ModalResult(), mrNone);
    for (int s = 0; s < 32 && form.ModalResult() == mrNone; ++s) Second(countdown);
    return mrNone;
  });
  EXPECT_EQ(RunCountdown(session_.get(), 60, "00:00:00:00:00:0A", "192.168.0.77", ""), 0);
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// Only a given hint blinks: window-text colour on odd seconds (the first one shown of 60 is
// 59), red on even ones.
TEST_F(Countdown, GivenHintBlinks) {
  MakeHost();
  for (const char* hint : {"", "Wait for the camera"}) {
    SCOPED_TRACE(hint);
    ScriptedDialogs dialogs;
    std::vector<TColor> colours;
    std::string text;
    dialogs.AnswerModal([&](TForm& form) {
      auto& countdown = dynamic_cast<TfrmCountdown&>(form);
      text = countdown.lblHint->Caption();
      for (int s = 0; s < 2; ++s) {
        countdown.Timer1Timer();
        colours.push_back(countdown.lblHint->Font().Color());
      }
      return mrCancel;
    });
    RunCountdown(session_.get(), 60, "", "", hint);
    if (*hint == 0) {
      EXPECT_EQ(text, "The camera is restarting...");
      EXPECT_EQ(colours, (std::vector<TColor>{0, 0}));
    } else {
      EXPECT_EQ(text, hint);
      EXPECT_EQ(colours, (std::vector<TColor>{clWindowText, 0x000000FF}));
    }
  }
}

}  // namespace
