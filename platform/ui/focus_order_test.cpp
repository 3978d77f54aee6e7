// Where the keyboard focus goes: Tab through a window in reading order whatever order its
// controls were made in (a page embedded in the middle before the footer made first), and the
// first focus when a form is shown.
#include "platform/ui/focus_order.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "testing/qt_input.h"

namespace {

// The window's focused control by name ("" for none, the form's name when the focus rests on
// a form itself).
std::string FocusName(TForm& window) {
  const QWidget* focus = window.Widget()->focusWidget();
  if (!focus) return "";
  std::vector<TControl*> all{&window};
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->Widget() == focus) return all[i]->Name();
    for (int k = 0; k < all[i]->ControlCount(); ++k) all.push_back(all[i]->Controls(k));
  }
  return "?";
}

// A key as a user presses it: to the window's focused widget, through the application.
void Press(TForm& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = window.Widget()->focusWidget();
  if (!target) target = window.Widget();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(target, &event);
  }
}

// A window as the wizard's: a header, the content panel in the middle and the footer with its
// links, made first; then a page, made afterwards and put into the content panel, whose
// controls are made in no particular order.
struct Window {
  Window() {
    window.SetName("window");
    window.SetBounds(0, 0, 400, 300);
    content = CreateControl<TPanel>(&window, &window, "content", 0, 20, 400, 240);
    footer = CreateControl<TPanel>(&window, &window, "footer", 0, 260, 400, 40);
    for (const char* name : {"linkB", "linkA"}) {
      TLabel* link =
          CreateControl<TLabel>(&window, footer, name, name[4] == 'A' ? 10 : 100, 10, 80, 16);
      link->MakeLink();
    }
    page = Create<TForm>(&window);
    page->SetName("page");
    page->SetBounds(0, 0, 400, 240);
    // Made out of order: the button of the lower row first, a field's button one pixel higher
    // than the field, a hidden and a disabled edit.
    apply = CreateControl<TButton>(page, page, "apply", 300, 150, 80, 26);
    back = CreateControl<TButton>(page, page, "back", 200, 200, 80, 26);
    next = CreateControl<TButton>(page, page, "next", 300, 200, 80, 26);
    next->SetDefault(true);
    next->OnClick = [this] { log += "next;"; };
    back->OnClick = [this] { log += "back;"; };
    help = CreateControl<TLabel>(page, page, "help", 10, 10, 200, 16);
    help->MakeLink();
    open = CreateControl<TButton>(page, page, "open", 300, 39, 80, 24);
    url = CreateControl<TEdit>(page, page, "url", 10, 40, 280, 22);
    auto* hidden = CreateControl<TEdit>(page, page, "hidden", 10, 70, 100, 22);
    hidden->Hide();
    auto* disabled = CreateControl<TEdit>(page, page, "disabled", 10, 100, 100, 22);
    disabled->SetEnabled(false);
    box = CreateControl<TPanel>(page, page, "box", 10, 130, 200, 60);
    inner = CreateControl<TEdit>(page, box, "inner", 10, 10, 100, 22);
    window.Show();
    page->SetParent(content);
    page->Show();
  }
  TForm window{nullptr};
  TPanel* content;
  TPanel* footer;
  TForm* page;
  TButton* apply;
  TButton* back;
  TButton* next;
  TLabel* help;
  TButton* open;
  TEdit* url;
  TPanel* box;
  TEdit* inner;
  std::string log;
};

TEST(FocusOrder, TabFollowsThePageThenTheFooterInReadingOrder) {
  Window w;
  const std::vector<std::string> order = {"help", "url",  "open",  "inner", "apply",
                                          "back", "next", "linkA", "linkB"};
  w.help->SetFocus();
  for (size_t i = 1; i <= order.size(); ++i) {
    Press(w.window, Qt::Key_Tab);
    EXPECT_EQ(FocusName(w.window), order[i % order.size()]) << "Tab " << i;
  }
  for (size_t i = order.size(); i-- > 0;) {
    Press(w.window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusName(w.window), order[i]) << "Shift+Tab to " << order[i];
  }
}

// A control taken out of the Tab order (a read-only box that only reports) is passed over by Tab
// and by a page's first focus; put back, Tab stops at it again.
TEST(FocusOrder, AControlOutOfTheTabOrder) {
  Window w;
  w.url->SetTabStop(false);
  w.help->SetFocus();
  Press(w.window, Qt::Key_Tab);
  EXPECT_EQ(FocusName(w.window), "open");
  w.page->Hide();
  w.page->Show();
  EXPECT_EQ(FocusName(w.window), "open");  // the first control that Tab stops at
  w.url->SetTabStop(true);
  w.help->SetFocus();
  Press(w.window, Qt::Key_Tab);
  EXPECT_EQ(FocusName(w.window), "url");
}

TEST(FocusOrder, FirstFocusWhenAFormIsShown) {
  struct Case {
    const char* what;
    bool active_next;  // the page names Next as its active control
    bool next_hidden;  // Next is hidden when the page is shown
    const char* focus;
    const char* after_return;  // what Return then presses
  };
  const Case cases[] = {
      {"the active control", true, false, "next", "next;"},
      {"the first control, never a link", false, false, "url", "next;"},
      {"the active control hidden: the page itself", true, true, "page", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.back->SetFocus();  // where the user was before the page was shown again
    w.page->Hide();
    if (c.active_next) w.page->SetActiveControl(w.next);
    w.next->SetVisible(!c.next_hidden);
    w.page->Show();
    EXPECT_EQ(FocusName(w.window), c.focus);
    Press(w.window, Qt::Key_Return);
    EXPECT_EQ(w.log, c.after_return);
  }
}

TEST(FocusOrder, AWindowShownFocusesItsFirstControlNotALink) {
  TForm dialog(nullptr);
  dialog.SetName("dialog");
  dialog.SetBounds(0, 0, 300, 200);
  auto* link = CreateControl<TLabel>(&dialog, &dialog, "link", 10, 10, 100, 16);
  link->MakeLink();
  CreateControl<TEdit>(&dialog, &dialog, "user", 10, 40, 100, 22);
  dialog.Show();
  EXPECT_EQ(FocusName(dialog), "user");
  // Shown again, the window keeps the control the user left it on.
  Press(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(FocusName(dialog), "link");
  dialog.Hide();
  dialog.Show();
  EXPECT_EQ(FocusName(dialog), "link");
}

TEST(FocusOrder, ReadingOrderRows) {
  TForm form(nullptr);
  struct Box {
    const char* name;
    int left, top, width, height;
  };
  // A tall list beside a column of fields, a button a pixel above its field's row, a wide row
  // below.
  const Box boxes[] = {{"below", 10, 300, 100, 26}, {"key", 300, 72, 180, 22},
                       {"list", 10, 44, 250, 268},  {"ssid", 300, 44, 180, 22},
                       {"btn", 490, 43, 60, 24},    {"check", 10, 16, 18, 18}};
  std::vector<TControl*> controls;
  for (const Box& b : boxes) {
    controls.push_back(
        CreateControl<TButton>(&form, &form, b.name, b.left, b.top, b.width, b.height));
  }
  std::vector<std::string> names;
  for (TControl* c : platform::ui::ReadingOrder(controls)) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"check", "list", "ssid", "btn", "key", "below"}));

  // A tall tree on the left; on its right a language box above a panel: the box first.
  std::vector<TControl*> menu = {CreateControl<TButton>(&form, &form, "panel", 261, 80, 373, 351),
                                 CreateControl<TButton>(&form, &form, "language", 490, 54, 145, 22),
                                 CreateControl<TButton>(&form, &form, "tree", 0, 53, 260, 380)};
  names.clear();
  for (TControl* c : platform::ui::ReadingOrder(menu)) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"tree", "language", "panel"}));
}

}  // namespace
