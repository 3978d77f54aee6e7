// Whether a keyboard user sees where the focus is: the focused control is marked, clearly, from
// the moment its window is shown, with or without a style sheet; a focused button never looks
// like the default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/lists.h"
#include "testing/qt_pump.h"

namespace {

// A style sheet as a skin writes one: its own button and box faces and frames.
constexpr const char* kSkin =
    "QWidget { background-color: #e8e4dc; }"
    "QPushButton { background-color: #d0d8e8; border: 1px solid #506070; padding: 3px; }"
    "QComboBox, QListWidget, QTreeWidget { border: 1px solid #506070; background: white; }";

struct Sheet {
  const char* what;
  const char* sheet;
};
const Sheet kSheets[] = {{"the style's own look", ""}, {"a skin", kSkin}};

// Shows `window` and waits until its focus is where the program put it.
void ShowActive(TForm& window) {
  window.Show();
  window.Widget()->activateWindow();
  ASSERT_TRUE(
      testutil::PumpQtUntil([&] { return QApplication::activeWindow() == window.Widget(); }));
  testutil::PumpQtUntil([] { return false; }, 20);  // the repaints that follow
}

// What the window shows around `control`, a few pixels past its edges.
QImage Around(TForm& window, TControl* control) {
  const QRect r = control->Widget()->geometry();
  QRect area(control->Widget()->mapTo(window.Widget(), QPoint(0, 0)), r.size());
  return window.Widget()
      ->grab(area.adjusted(-6, -6, 6, 6))
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Pixels that changed clearly between two pictures of one place (a pale tint does not count).
int ClearlyChanged(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      if (d >= 64) ++changed;
    }
  }
  return changed;
}

// A clear mark changes at least as many pixels as go round the control once.
bool ClearlyMarked(const QImage& focused, const QImage& unfocused, TControl* control) {
  return ClearlyChanged(focused, unfocused) >= 2 * (control->Width() + control->Height());
}

void PressTab(TForm& window) {
  QWidget* target = window.Widget()->focusWidget();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target ? target : window.Widget(), &event);
  }
}

// A wizard's footer: Start, the default button, and ">>" beside it, alike in size and caption
// so that only their state tells them apart.
TEST(FocusMark, TheFocusedButtonLooksNeitherUnfocusedNorDefault) {
  for (const Sheet& s : kSheets) {
    for (const bool by_tab : {false, true}) {
      SCOPED_TRACE(std::string(s.what) + (by_tab ? ", by Tab" : ", by the program"));
      TForm window(nullptr);
      window.SetBounds(0, 0, 300, 120);
      window.Widget()->setStyleSheet(s.sheet);
      TButton* start = CreateControl<TButton>(&window, &window, "start", 40, 40, 90, 28);
      TButton* next = CreateControl<TButton>(&window, &window, "next", 170, 40, 90, 28);
      start->SetCaption("Go");
      next->SetCaption("Go");
      start->SetDefault(true);
      window.SetActiveControl(start);
      ShowActive(window);
      ASSERT_TRUE(start->Focused());

      const QImage start_focused = Around(window, start);
      const QImage next_unfocused = Around(window, next);
      if (by_tab) {
        PressTab(window);
      } else {
        next->SetFocus();
      }
      testutil::PumpQtUntil([] { return false; }, 20);
      ASSERT_TRUE(next->Focused());
      const QImage start_unfocused = Around(window, start);
      const QImage next_focused = Around(window, next);

      EXPECT_TRUE(ClearlyMarked(start_focused, start_unfocused, start))
          << "Start looks the same with and without the focus";
      EXPECT_TRUE(ClearlyMarked(next_focused, next_unfocused, next))
          << "\">>\" looks the same with and without the focus";
      EXPECT_TRUE(ClearlyMarked(next_focused, start_unfocused, next))
          << "the focused button looks like the default button";
    }
  }
}

// A window just shown marks the control that took the focus, before any key is pressed, for
// each kind of control a window may open on.
TEST(FocusMark, AWindowJustShownMarksItsFocus) {
  struct Case {
    const char* what;
    std::function<TControl*(TForm&)> make;  // the control that takes the focus at show
  };
  const Case cases[] = {
      {"button",
       [](TForm& w) {
         auto* b = CreateControl<TButton>(&w, &w, "cancel", 100, 60, 90, 28);
         b->SetCaption("Cancel");
         return b;
       }},
      {"combo box",
       [](TForm& w) {
         auto* c = CreateControl<TComboBox>(&w, &w, "card", 60, 60, 180, 24);
         c->SetStyle(csDropDownList);
         c->Items().Add("eth0");
         c->SetItemIndex(0);
         return c;
       }},
      {"list view with a chosen row",
       [](TForm& w) {
         auto* l = CreateControl<TListView>(&w, &w, "cameras", 40, 40, 220, 100);
         l->AddColumn("IP", 200);
         for (const char* ip : {"10.0.0.5", "10.0.0.6"}) l->AddItem()->SetCaption(ip);
         l->SetItemIndex(0);
         return l;
       }},
      {"list box",
       [](TForm& w) {
         auto* l = CreateControl<TListBox>(&w, &w, "nets", 40, 40, 220, 100);
         l->Items().Add("Home");
         l->SetItemIndex(0);
         return l;
       }},
      {"check box",
       [](TForm& w) {
         auto* c = CreateControl<TCheckBox>(&w, &w, "wifi", 60, 60, 160, 20);
         c->SetCaption("Using Wireless Lan");
         return c;
       }},
      {"link",
       [](TForm& w) {
         auto* l = CreateControl<TLabel>(&w, &w, "adv", 60, 60, 80, 16);
         l->SetCaption("Advance");
         l->MakeLink();
         return l;
       }},
  };
  for (const Sheet& s : kSheets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with " + s.what);
      TForm window(nullptr);
      window.SetBounds(0, 0, 300, 200);
      window.Widget()->setStyleSheet(s.sheet);
      TControl* control = c.make(window);
      TButton* other = CreateControl<TButton>(&window, &window, "other", 200, 160, 80, 26);
      window.SetActiveControl(control);
      ShowActive(window);
      ASSERT_TRUE(control->Focused());
      const QImage focused = Around(window, control);
      other->SetFocus();
      testutil::PumpQtUntil([] { return false; }, 20);
      ASSERT_TRUE(other->Focused());
      EXPECT_TRUE(ClearlyMarked(focused, Around(window, control), control));
    }
  }
}

// The mark follows the focus and leaves no trace: a control looks as before once the focus has
// gone, and the mark goes with a control that is hidden while it has the focus.
TEST(FocusMark, TheMarkFollowsTheFocusAndLeavesNoTrace) {
  TForm window(nullptr);
  window.SetBounds(0, 0, 300, 200);
  TEdit* edit = CreateControl<TEdit>(&window, &window, "edit", 40, 40, 120, 22);
  TButton* ok = CreateControl<TButton>(&window, &window, "ok", 40, 100, 80, 26);
  TButton* cancel = CreateControl<TButton>(&window, &window, "cancel", 160, 100, 80, 26);
  window.SetActiveControl(edit);
  ShowActive(window);
  const QImage ok_before = Around(window, ok);
  ok->SetFocus();
  testutil::PumpQtUntil([] { return false; }, 20);
  ASSERT_TRUE(ClearlyMarked(Around(window, ok), ok_before, ok));
  cancel->SetFocus();
  testutil::PumpQtUntil([] { return false; }, 20);
  EXPECT_EQ(ClearlyChanged(Around(window, ok), ok_before), 0);

  // Hidden while it has the focus: no ring stays where the controls stood.
  cancel->Hide();
  ok->Hide();
  edit->Hide();
  testutil::PumpQtUntil([] { return false; }, 20);
  QImage plain = window.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb face = plain.pixel(5, 5);
  int other = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) other += plain.pixel(x, y) != face;
  }
  EXPECT_EQ(other, 0) << "a ring stayed on an empty window";
}

}  // namespace
