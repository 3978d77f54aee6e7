// How forms take Return and Escape, keep an erased number field, where they appear and which
// frames keep their size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_service.h"

namespace {

// Sends only the key press, without a release. QApplication::sendEvent delivers it synchronously,
// so any click it causes has already been logged when Press returns.
void Press(QWidget* target, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
}

// A dialog as the programs make them: an edit, a memo, OK (default), Cancel (cancel, modal
// result 2) and a third button.
struct Dialog {
  // OK and Cancel sit on the panel rather than on the form, so hiding the panel also hides the
  // default button. Each button appends its own name to log, which makes the log show which
  // buttons a key pressed and in what order.
  Dialog() {
    form.SetBounds(0, 0, 300, 200);
    edit = CreateControl<TEdit>(&form, &form, "edit", 10, 10, 100, 22);
    memo = CreateControl<TMemo>(&form, &form, "memo", 10, 40, 100, 60);
    panel = CreateControl<TPanel>(&form, &form, "panel", 0, 110, 300, 90);
    ok = CreateControl<TButton>(&form, panel, "ok", 10, 10, 80, 26);
    ok->SetDefault(true);
    ok->OnClick = [this] { log += "ok;"; };
    cancel = CreateControl<TButton>(&form, panel, "cancel", 100, 10, 80, 26);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    cancel->OnClick = [this] { log += "cancel;"; };
    other = CreateControl<TButton>(&form, panel, "other", 190, 10, 80, 26);
    other->OnClick = [this] { log += "other;"; };
  }
  // Declared before the control pointers and initialised in that order, so the form exists before
  // the constructor body creates controls on it.
  TForm form{nullptr};
  TEdit* edit;
  TMemo* memo;
  TPanel* panel;
  TButton* ok;
  TButton* cancel;
  TButton* other;
  std::string log;
};

// Each case builds a fresh Dialog, so a setup that disables OK, hides the panel or swaps a handler
// never carries into the next case.
TEST(FormKeys, ReturnAndEscapePressTheDialogsButtons) {
  struct Case {
    const char* what;
    Qt::Key key;
    const char* target;  // "edit", "memo" or "other" (the control the key goes to)
    // Null for most cases; the loop checks it before calling.
    std::function<void(Dialog&)> setup;
    const char* log;
  };
  // An expected log of "" means no button ran. Because the logs are compared exactly, a case fails
  // if the default button fires as well as the focused one.
  const Case cases[] = {
      {"Return in an edit presses the default button", Qt::Key_Return, "edit", nullptr, "ok;"},
      {"keypad Enter too", Qt::Key_Enter, "edit", nullptr, "ok;"},
      {"Escape presses the cancel button", Qt::Key_Escape, "edit", nullptr, "cancel;"},
      {"a memo keeps its Return", Qt::Key_Return, "memo", nullptr, ""},
      {"Return on a focused button presses that one", Qt::Key_Return, "other", nullptr, "other;"},
      {"a disabled default button is not pressed", Qt::Key_Return, "edit",
       [](Dialog& d) { d.ok->SetEnabled(false); }, ""},
      {"a hidden default button is not pressed", Qt::Key_Return, "edit",
       [](Dialog& d) { d.panel->Hide(); }, ""},
      {"no cancel button: Escape does nothing", Qt::Key_Escape, "edit",
       [](Dialog& d) { d.cancel->SetCancel(false); }, ""},
      {"a handler that swallows the key wins", Qt::Key_Return, "edit",
       [](Dialog& d) { d.edit->OnKeyDown = [](int& key) { key = 0; }; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog d;
    if (c.setup) c.setup(d);
    d.form.Show();
    std::string target = c.target;
    QWidget* w = target == "edit"   ? d.edit->Widget()
                 : target == "memo" ? d.memo->Widget()
                                    : d.other->Widget();
    // The window is activated before the focus is set, so the focused widget is the form's active
    // one where the platform allows it.
    d.form.Widget()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    if (target == "other") {
      // Offscreen windows may never become active; the key then goes to the widget directly.
      if (QApplication::focusWidget() != w) QApplication::setActiveWindow(d.form.Widget());
      w->setFocus(Qt::OtherFocusReason);
      // ASSERT_EQ returns from the whole test, so a focus failure here also skips every later
      // case.
      ASSERT_EQ(QApplication::focusWidget(), w);
    }
    Press(w, c.key);
    EXPECT_EQ(d.log, c.log);
  }
}

// A field that feeds an action of its own presses that action on Return, or nothing; never the
// form's default button, which would go on and leave what was typed unsaved.
TEST(FormKeys, ReturnPressesWhatTheFieldNames) {
  struct Case {
    const char* what;
    // Given the dialog, a group box holding a number field, an Apply button and a speed button.
    std::function<void(Dialog&, TGroupBox*, TButton*, TSpeedButton*)> setup;
    // "spin" is the number field created inside the group below.
    const char* target;  // "edit", "spin" (inside the group) or "other"
    const char* log;
  };
  const Case cases[] = {
      {"the field's own button, not the default",
       [](Dialog& d, TGroupBox*, TButton* apply, TSpeedButton*) {
         // Apply is a plain button on the form, not the default, so "apply;" rather than "ok;"
         // shows the field's choice was used.
         d.edit->SetReturnPresses(apply);
       },
       "edit", "apply;"},
      {"a field that names nothing presses nothing",
       [](Dialog& d, TGroupBox*, TButton*, TSpeedButton*) { d.edit->SetReturnPresses(nullptr); },
       "edit", ""},
      {"a speed button",
       [](Dialog& d, TGroupBox*, TButton*, TSpeedButton* open) { d.edit->SetReturnPresses(open); },
       "edit", "open;"},
      {"a disabled named button: nothing, not the default",
       [](Dialog& d, TGroupBox*, TButton* apply, TSpeedButton*) {
         d.edit->SetReturnPresses(apply);
         apply->SetEnabled(false);
       },
       "edit", ""},
      {"a named button that has gone: nothing",
       [](Dialog& d, TGroupBox*, TButton*, TSpeedButton* open) {
         d.edit->SetReturnPresses(open);
         // The speed button is freed before Return is pressed. The expected empty log means the
         // edit neither reaches the deleted button nor falls back to OK.
         delete open;
       },
       "edit", ""},
      {"a group names it for the fields inside, its inner edit too",
       [](Dialog&, TGroupBox* group, TButton* apply, TSpeedButton*) {
         group->SetReturnPresses(apply);
       },
       "spin", "apply;"},
      {"the field's own choice comes before its group's",
       [](Dialog&, TGroupBox* group, TButton* apply, TSpeedButton* open) {
         group->SetReturnPresses(apply);
         // The group has only the spin inside it, so Controls(0) is the spin.
         group->Controls(0)->SetReturnPresses(open);
       },
       "spin", "open;"},
      {"a field outside the group keeps the default",
       [](Dialog&, TGroupBox* group, TButton* apply, TSpeedButton*) {
         group->SetReturnPresses(apply);
       },
       "edit", "ok;"},
      {"a focused button still presses itself",
       [](Dialog& d, TGroupBox*, TButton* apply, TSpeedButton*) { d.form.SetReturnPresses(apply); },
       "other", "other;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog d;
    // Apply, Open and the group are created before setup runs, so every setup can refer to them.
    // Each of their handlers logs into the same d.log as the dialog's buttons.
    auto* apply = CreateControl<TButton>(&d.form, &d.form, "apply", 120, 10, 60, 22);
    apply->OnClick = [&d] { d.log += "apply;"; };
    auto* open = CreateControl<TSpeedButton>(&d.form, &d.form, "open", 190, 10, 60, 22);
    open->OnClick = [&d] { d.log += "open;"; };
    auto* group = CreateControl<TGroupBox>(&d.form, &d.form, "group", 120, 40, 170, 60);
    auto* spin = CreateControl<TSpinEdit>(&d.form, group, "spin", 10, 20, 80, 22);
    c.setup(d, group, apply, open);
    d.form.Show();
    QApplication::setActiveWindow(d.form.Widget());
    const std::string target = c.target;
    TControl* focus = target == "edit"   ? static_cast<TControl*>(d.edit)
                      : target == "spin" ? static_cast<TControl*>(spin)
                                         : static_cast<TControl*>(d.other);
    focus->SetFocus();
    ASSERT_NE(d.form.Widget()->focusWidget(), nullptr);
    // The key goes to whatever widget holds the focus rather than to the control's own widget. For
    // the spin, that is its inner line edit, which covers the "its inner edit too" case.
    Press(d.form.Widget()->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(d.log, c.log);
  }
}

TEST(FormKeys, EscapeEndsAModalRunWithCancelAndReturnRunsOk) {
  // Each AnswerModal callback runs while ShowModal is in progress: it presses a key and returns
  // the form's ModalResult, which ShowModal is expected to return.
  platform::ui::ScriptedDialogs dialogs;
  Dialog d;
  // OK has no modal result of its own, so its click sets the form's result to mrOk. Cancel already
  // carries mrCancel.
  d.ok->OnClick = [&d] { d.form.SetModalResult(mrOk); };
  dialogs.AnswerModal([&d](TForm& form) {
    Press(d.edit->Widget(), Qt::Key_Escape);
    return form.ModalResult();
  });
  EXPECT_EQ(d.form.ShowModal(), mrCancel);
  dialogs.AnswerModal([&d](TForm& form) {
    Press(d.edit->Widget(), Qt::Key_Return);
    return form.ModalResult();
  });
  EXPECT_EQ(d.form.ShowModal(), mrOk);
}

// A page embedded in another form takes its own default button first.
TEST(FormKeys, AnEmbeddedPageHandlesItsOwnKeys) {
  Dialog host;
  TForm page(nullptr);
  page.SetBounds(0, 0, 200, 100);
  auto* edit = CreateControl<TEdit>(&page, &page, "pageEdit", 5, 5, 80, 22);
  auto* next = CreateControl<TButton>(&page, &page, "next", 5, 40, 80, 26);
  std::string log;
  next->SetDefault(true);
  next->OnClick = [&] { log += "next;"; };
  // Setting the parent embeds the page inside the host's panel, so the page's edit is a descendant
  // of the host form.
  page.SetParent(host.panel);
  page.Show();
  host.form.Show();
  Press(edit->Widget(), Qt::Key_Return);
  EXPECT_EQ(log, "next;");
  // The host's OK must not also fire: Return stops at the page's default button.
  EXPECT_EQ(host.log, "");
  Press(edit->Widget(), Qt::Key_Escape);  // the page has no cancel button: its host's answers
  EXPECT_EQ(host.log, "cancel;");
}

// A form hears each key with its modifiers before the focused control does, once, also when
// the focus sits inside a control's own widgets or the key travels up unhandled.
TEST(FormKeys, ShortCutComesFirstWithTheModifiers) {
  Dialog host;
  TForm page(nullptr);
  page.SetBounds(0, 0, 200, 100);
  auto* edit = CreateControl<TEdit>(&page, &page, "pageEdit", 5, 5, 80, 22);
  auto* spin = CreateControl<TSpinEdit>(&page, &page, "spin", 5, 30, 80, 22);
  auto* label = CreateControl<TLabel>(&page, &page, "label", 5, 60, 80, 22);
  page.SetParent(host.panel);
  page.Show();
  host.form.Show();
  std::string log;
  bool page_handles = false;
  // Logs the key code and the shift state as numbers. Whether it stops the key depends on
  // page_handles, which the last step switches on.
  page.OnShortCut = [&](int key, TShiftState shift, bool& handled) {
    log += "page:" + std::to_string(key) + "/" + std::to_string(shift) + ";";
    handled = page_handles;
  };
  // Never sets handled, so the key always continues past the host to the focused control.
  host.form.OnShortCut = [&](int key, TShiftState, bool&) {
    log += "host:" + std::to_string(key) + ";";
  };
  edit->OnKeyDown = [&](int& key) { log += "edit:" + std::to_string(key) + ";"; };

  // A release follows every press. If a handler also fired on release, its output would appear
  // twice in the log.
  const auto press = [](QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
  };
  const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  press(edit->Widget(), Qt::Key_D, all);
  // Key_D is 68. The later checks give Shift as 1 and Control as 4, so 7 is all three modifiers
  // together. The expected order is page, then host, then the edit's OnKeyDown.
  EXPECT_EQ(log, "page:68/7;host:68;edit:68;");

  log.clear();
  QLineEdit* inner = static_cast<QSpinBox*>(spin->Widget())->findChild<QLineEdit*>();
  ASSERT_NE(inner, nullptr);
  // The spin has no OnKeyDown, so only the two forms log. 65 is Key_A and 1 is Shift.
  press(inner, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(log, "page:65/1;host:65;");

  log.clear();
  press(label->Widget(), Qt::Key_B, Qt::ControlModifier);  // a label takes no key: it goes up
  EXPECT_EQ(log, "page:66/4;host:66;");
  // The log is not cleared, so the doubled entries prove each of the two presses was reported
  // exactly once.
  press(page.Widget(), Qt::Key_B, Qt::ControlModifier);  // the next press, straight to the page
  EXPECT_EQ(log, "page:66/4;host:66;page:66/4;host:66;");

  log.clear();
  // With the page now handling the key, neither the host nor the edit sees it. A 0 shift state
  // means no modifiers.
  page_handles = true;
  press(edit->Widget(), Qt::Key_D, Qt::NoModifier);
  EXPECT_EQ(log, "page:68/0;");
}

TEST(SpinEdit, AnErasedFieldStaysEmptyUntilAValueIsSet) {
  TForm form(nullptr);
  auto* spin = CreateControl<TSpinEdit>(&form, &form, "spin", 10, 10, 80, 22);
  // A value is set first, so an empty text afterwards can only come from the cleared line.
  spin->SetValue(81);
  form.Show();
  auto* box = static_cast<QSpinBox*>(spin->Widget());
  QLineEdit* line = box->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  line->clear();
  EXPECT_EQ(spin->Text(), "");
  // One focus-out event is built here and sent twice: once with the line empty and once with "90"
  // typed.
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(box, &out);  // a click elsewhere, e.g. on Apply
  EXPECT_EQ(spin->Text(), "");
  Press(box, Qt::Key_Return);
  EXPECT_EQ(spin->Text(), "");
  // Setting a value programmatically ends the empty state.
  spin->SetValue(82);
  EXPECT_EQ(spin->Text(), "82");
  // A field with a number still settles it as usual.
  line->setText("90");
  QApplication::sendEvent(box, &out);
  EXPECT_EQ(spin->Value(), 90);
  EXPECT_EQ(spin->Text(), "90");
}

TEST(FormPosition, CentredOnOwnerMainFormOrScreen) {
  TForm main(nullptr);
  main.SetBounds(100, 80, 600, 400);
  main.Show();
  // Registers a main form so that the unowned "no owner" case can fall back to it. It is unset at
  // the end of the test, because the setting is global.
  platform::ui::SetMainForm(&main);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

  struct Case {
    const char* what;
    TPosition position;
    bool owned_by_main;
    QPoint centre;
  };
  const Case cases[] = {
      {"owner centre", poOwnerFormCenter, true, QRect(100, 80, 600, 400).center()},
      {"owner centre, no owner: the main form", poOwnerFormCenter, false,
       QRect(100, 80, 600, 400).center()},
      {"main form centre", poMainFormCenter, false, QRect(100, 80, 600, 400).center()},
      {"screen centre", poScreenCenter, true, screen.center()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm dialog(c.owned_by_main ? &main : nullptr);
    dialog.SetBounds(0, 0, 200, 100);
    dialog.SetPosition(c.position);
    dialog.Show();
    // A tolerance of one pixel allows for rounding: the 200x100 dialog's own centre is also
    // computed from its inclusive right and bottom edges.
    EXPECT_LE((dialog.Widget()->geometry().center() - c.centre).manhattanLength(), 1);
  }
  {
    // No SetPosition call is made here, so the form keeps the position given in its bounds.
    SCOPED_TRACE("designed: where its bounds say");
    TForm dialog(&main);
    dialog.SetBounds(7, 9, 200, 100);
    dialog.Show();
    EXPECT_EQ(dialog.Widget()->geometry().topLeft(), QPoint(7, 9));
  }
  {
    SCOPED_TRACE("an owner near the screen's corner keeps the dialog on the screen");
    // A 100x60 owner at the corner has its centre near left + 49. Centring a 300-wide dialog there
    // would put its left edge near left - 50, off the screen, so the dialog has to be pushed back
    // inside.
    main.SetBounds(screen.left(), screen.top(), 100, 60);
    TForm dialog(&main);
    dialog.SetBounds(0, 0, 300, 200);
    dialog.SetPosition(poOwnerFormCenter);
    dialog.Show();
    const QRect g = dialog.Widget()->geometry();
    EXPECT_TRUE(screen.contains(g)) << g.x() << "," << g.y();
    EXPECT_LE((g.topLeft() - screen.topLeft()).manhattanLength(), 8);  // a window frame at most
  }
  platform::ui::SetMainForm(nullptr);
}

// A dialog's frame keeps the form's size, shown alone or modally, and offers no maximising; a
// sizeable one can be resized.
TEST(FormFrames, DialogFrameKeepsTheFormsSize) {
  // Both fixed border styles are expected to behave the same way. A main form is set for each pass
  // and cleared at its end.
  for (TFormBorderStyle style : {bsDialog, bsSingle}) {
    SCOPED_TRACE(style);
    TForm main(nullptr);
    main.SetBounds(0, 0, 640, 480);
    main.Show();
    platform::ui::SetMainForm(&main);
    TForm dialog(&main);
    dialog.SetBounds(0, 0, 300, 200);
    dialog.SetBorderStyle(style);
    QWidget* w = dialog.Widget();
    // Equal minimum and maximum sizes are what fix the frame to the form's designed size.
    EXPECT_EQ(w->minimumSize(), QSize(300, 200));
    EXPECT_EQ(w->maximumSize(), QSize(300, 200));
    // Program-driven resizing moves both limits, so the frame stays fixed at the new size.
    dialog.SetBounds(0, 0, 320, 210);  // the program may still size it
    EXPECT_EQ(w->maximumSize(), QSize(320, 210));
    EXPECT_EQ(w->size(), QSize(320, 210));
    bool fixed_while_modal = false;
    // A zero-delay timer fires only once an event loop runs, which here is ShowModal's loop. The
    // dialog's state is therefore checked while it is modal, and setting a modal result ends the
    // run.
    QTimer::singleShot(0, [&] {
      const Qt::WindowFlags flags = w->windowFlags();
      fixed_while_modal = w->isVisible() && !(flags & Qt::WindowMaximizeButtonHint) &&
                          (flags & Qt::CustomizeWindowHint) && w->minimumSize() == w->size() &&
                          w->maximumSize() == w->size();
      // The fixed size limits should hold the widget at 320x210 despite this request, which the
      // check after the modal run confirms.
      w->resize(500, 400);  // as a window manager's handle would
      dialog.SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_TRUE(fixed_while_modal);
    EXPECT_EQ(w->size(), QSize(320, 210));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    platform::ui::SetMainForm(nullptr);
  }
  // No border style is set on this form, and its resize must take effect.
  TForm sizeable(nullptr);
  sizeable.SetBounds(0, 0, 300, 200);
  sizeable.Widget()->resize(500, 400);
  EXPECT_EQ(sizeable.Widget()->size(), QSize(500, 400));
}

}  // namespace
