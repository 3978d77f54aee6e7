// The application's error display: an exception that leaves a control's event handler is
// shown in an error box and the program goes on; a direct call still sees it.
#include "platform/ui/app_errors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>
#include <stdexcept>

#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_service.h"

namespace {

using platform::ui::ScriptedDialogs;

// Turns the event loop until `done` holds (or a generous limit passes, which fails the test).
bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void Boom() { throw std::runtime_error("obtain the list failed"); }

// Each way the event loop reaches a handler: a button's click signal, a mouse event through
// the control's event filter, a change signal, a timer tick.
TEST(AppErrors, HandlerExceptionFromTheEventLoopIsShownAndTheProgramGoesOn) {
  struct Case {
    const char* what;
    std::function<void(TForm&)> arm_and_fire;
  };
  const Case cases[] = {
      {"button click signal",
       [](TForm& form) {
         auto* b = Create<TButton>(&form);
         b->OnClick = Boom;
         static_cast<QPushButton*>(b->Widget())->click();
       }},
      {"mouse press through the event filter",
       [](TForm& form) {
         auto* p = Create<TPanel>(&form);
         p->OnMouseDown = [](TMouseButton, int, int) { Boom(); };
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(p->Widget(), &press);
       }},
      {"edit change signal",
       [](TForm& form) {
         auto* e = Create<TEdit>(&form);
         e->OnChange = Boom;
         e->SetText("x");
       }},
      {"timer tick",
       [](TForm& form) {
         auto* t = Create<TTimer>(&form);
         t->SetInterval(1);
         t->OnTimer = [t] {
           t->SetEnabled(false);
           Boom();
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDialogs dialogs;
    TForm form(nullptr);
    c.arm_and_fire(form);
    ASSERT_TRUE(ProcessUntil([&] { return !dialogs.messages.empty(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "obtain the list failed");
    EXPECT_EQ(dialogs.messages[0].caption, platform::os::ProgramName());
    EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
    EXPECT_EQ(dialogs.messages[0].Buttons(), platform::ui::MB_OK);
  }
}

TEST(AppErrors, DirectCallsStillSeeTheExceptionAndNonStandardOnesAreShownToo) {
  ScriptedDialogs dialogs;
  TForm form(nullptr);
  auto* b = Create<TButton>(&form);
  b->OnClick = Boom;
  EXPECT_THROW(b->Click(), std::runtime_error);
  EXPECT_TRUE(dialogs.messages.empty());

  b->OnClick = [] { throw 42; };
  static_cast<QPushButton*>(b->Widget())->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_FALSE(dialogs.messages[0].text.empty());
}

// A picture button is a push button with a picture: it keeps the button's modal result and
// click, and a picture that cannot be read leaves the caption alone.
TEST(Controls, BitBtnShowsItsGlyphAndActsAsAButton) {
  platform::os::TestTempDir dir;
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(QString::fromStdString(dir.Join("ok.bmp"))));

  TForm form(nullptr);
  auto* b = Create<TBitBtn>(&form);
  b->SetParent(&form);
  b->SetCaption("&OK");
  b->SetModalResult(mrOk);
  EXPECT_FALSE(b->HasGlyph());
  EXPECT_TRUE(b->LoadGlyph(dir.Join("ok.bmp")));
  EXPECT_TRUE(b->HasGlyph());
  EXPECT_FALSE(b->LoadGlyph(dir.Join("missing.bmp")));
  EXPECT_FALSE(b->HasGlyph());
  EXPECT_NE(dynamic_cast<TButton*>(b), nullptr);

  int clicks = 0;
  b->OnClick = [&] { ++clicks; };
  static_cast<QPushButton*>(b->Widget())->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form.ModalResult(), mrOk);
}

}  // namespace
