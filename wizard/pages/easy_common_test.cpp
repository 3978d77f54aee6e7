// Tests of steps 1 and 2: Back and Next along the step graph, the help links' boards with
// their language texts (opened from the keyboard), and the hand cursor over the page while the
// mouse is on a link.
#include "wizard/pages/easy_common.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

#include "platform/ui/dialog_service.h"
#include "testing/qt_input.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/link_source.h"
#include "wizard/pages/q_info.h"

namespace {

using platform::ui::ScriptedDialogs;

class ConnectSteps : public easytest::EasyPages {};

TEST_F(ConnectSteps, WalkTheStepsAndReadTheirHelp) {
  MakeHost();
  RegisterLinkSourcePage();
  RegisterEsyLinePage();
  RegisterStubPage("TfrmEsy_DevList", "stubDevList");
  auto* step1 = dynamic_cast<TfrmLinkSource*>(host_->ShowPage("TfrmLinkSource"));
  ASSERT_NE(step1, nullptr);

  step1->Buttons.btnNext->Click();
  auto* step2 = dynamic_cast<TfrmEsy_Line*>(Shown());
  ASSERT_NE(step2, nullptr);
  EXPECT_EQ(step2->Caption(), "Step 2: Connect the network cable");
  step2->Buttons.btnJNext->Click();
  EXPECT_EQ(Shown()->Name(), "stubDevList");
  host_->ShowPage("TfrmEsy_Line");
  step2->Buttons.BtnJPre->Click();
  EXPECT_EQ(Shown(), step1);

  struct Case {
    TEasyConnectStep* step;
    TTeLabel* link;
    const char* text_start;
  };
  const Case cases[] = {
      {step1, step1->Label4, "After the IP camera is connected to power."},
      {step2, step2->Label3, "After the IP camera is connected. Indicator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_start);
    ScriptedDialogs dialogs;
    std::string text;
    dialogs.AnswerModal([&](TForm& form) {
      text = dynamic_cast<TFrmQInfo&>(form).InfoText();
      return mrOk;
    });
    // A link as the footer's are, opened from the keyboard.
    EXPECT_TRUE(c.link->IsLink());
    EXPECT_TRUE(c.link->Widget()->focusPolicy() & Qt::TabFocus);
    testutil::SendKey(c.link->Widget(), Qt::Key_Space);
    EXPECT_EQ(dialogs.modal_forms.size(), 1u);
    EXPECT_EQ(text.rfind(c.text_start, 0), 0u);
    // "$n" of the language file became a line break.
    EXPECT_NE(text.find("check:\r\n1. "), std::string::npos);

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(c.link->Widget(), &enter);
    EXPECT_EQ(c.step->Widget()->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.link->Widget(), &leave);
    EXPECT_EQ(c.step->Widget()->cursor().shape(), Qt::ArrowCursor);
  }
}

}  // namespace
