// Controls and lists where the form library's behaviour differs from Qt's defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/lists.h"
#include "testing/qt_input.h"

namespace {

// A control parented inside a panel that goes before it (made later, so freed first, or freed
// by hand) must keep a usable widget and be freed by its owner without a crash.
TEST(Controls, ParentThatGoesFirstLeavesItsChildrenWhole) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* group = Create<TRadioGroup>(form.get());
  group->Items().Add("DHCP");
  group->Items().Add("Static");
  group->SetItemIndex(1);
  auto* edit = Create<TEdit>(form.get());
  auto* panel = Create<TPanel>(form.get());  // made last: the owner frees it first
  panel->SetParent(form.get());
  group->SetParent(panel);
  {
    TPanel short_lived(form.get());
    edit->SetParent(&short_lived);
  }
  // A page embedded in a host that goes: the page stays, and hears nothing of it.
  TForm page(nullptr);
  int hidden = 0;
  page.OnHide = [&] { ++hidden; };
  {
    TPanel host(form.get());
    host.SetParent(form.get());
    form->Show();
    page.SetParent(&host);
    page.Show();
  }
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(page.Parent(), nullptr);
  ASSERT_NE(page.Widget(), nullptr);
  form->Hide();
  EXPECT_EQ(edit->Parent(), nullptr);
  ASSERT_NE(edit->Widget(), nullptr);
  edit->SetText("10.0.0.5");
  EXPECT_EQ(edit->Text(), "10.0.0.5");
  form.reset();  // crashed when the panel's widget took the radio buttons with it
}

TEST(Controls, ComboBoxChoosesNoLineByItself) {
  TForm form(nullptr);
  auto* list = Create<TComboBox>(&form);
  list->Items().Add("WEP");
  list->Items().Add("WPA");
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Text(), "");
  list->SetItemIndex(1);
  list->Items().Add("WPA2");
  EXPECT_EQ(list->ItemIndex(), 1) << "a chosen line stays chosen";
  list->Items().Clear();
  list->Items().Add("none");
  EXPECT_EQ(list->ItemIndex(), -1);

  auto* typed = Create<TComboBox>(&form);
  typed->SetStyle(csDropDown);
  typed->SetText("my-ssid");
  typed->Items().Add("other-ssid");
  EXPECT_EQ(typed->ItemIndex(), -1);
  EXPECT_EQ(typed->Text(), "my-ssid");
}

TEST(Controls, ComboBoxReportsEachTypedChangeOnce) {
  TForm form(nullptr);
  auto* combo = Create<TComboBox>(&form);
  int changes = 0;
  combo->OnChange = [&] { ++changes; };
  combo->SetStyle(csDropDown);
  combo->SetStyle(csDropDownList);
  combo->SetStyle(csDropDown);
  combo->SetStyle(csDropDown);
  QLineEdit* line = static_cast<QComboBox*>(combo->Widget())->lineEdit();
  ASSERT_NE(line, nullptr);
  emit line->textEdited("a");
  EXPECT_EQ(changes, 1);
}

// A list box reports the user's moves of its selection, by mouse or by key, once each, and
// never the program's.
TEST(Controls, ListBoxClickFollowsTheUsersSelection) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  auto* list = CreateControl<TListBox>(&form, &form, "list", 0, 0, 200, 200);
  for (const char* row : {"alpha", "bravo", "charlie", "delta"}) list->Items().Add(row);
  std::vector<int> clicks;  // ItemIndex at each click
  list->OnClick = [&] { clicks.push_back(list->ItemIndex()); };
  form.Show();
  auto* widget = static_cast<QListWidget*>(list->Widget());
  auto key = [&](Qt::Key k, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
  };
  auto mouse = [&](int row) {
    const QPoint at = widget->visualItemRect(widget->item(row)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, widget->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(widget->viewport(), &event);
    }
  };

  list->SetItemIndex(0);
  EXPECT_TRUE(clicks.empty()) << "the program's choice is no click";
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
  key(Qt::Key_End);
  key(Qt::Key_Down);  // already on the last row: nothing moves
  key(Qt::Key_Home);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3, 0}));
  clicks.clear();
  key(Qt::Key_C, "c");  // typing a row's first letter chooses it
  EXPECT_EQ(clicks, std::vector<int>{2});
  clicks.clear();
  mouse(1);
  EXPECT_EQ(clicks, std::vector<int>{1}) << "a click with the mouse is one click";
  clicks.clear();
  mouse(1);
  EXPECT_EQ(clicks, std::vector<int>{1}) << "clicking the chosen row again is a click too";
}

// Tab into a list with no row chosen marks the first row but chooses none; the first arrow
// chooses that marked row, not the one after it.
TEST(Controls, ListBoxFirstArrowAfterTabChoosesTheMarkedRow) {
  for (Qt::Key arrow : {Qt::Key_Down, Qt::Key_Up}) {
    SCOPED_TRACE(arrow == Qt::Key_Down ? "Down" : "Up");
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 240);
    auto* edit = CreateControl<TEdit>(&form, &form, "edit", 0, 0, 200, 22);
    auto* list = CreateControl<TListBox>(&form, &form, "list", 0, 30, 200, 200);
    for (const char* row : {"alpha", "bravo", "charlie"}) list->Items().Add(row);
    std::vector<int> clicks;
    list->OnClick = [&] { clicks.push_back(list->ItemIndex()); };
    form.Show();
    QApplication::setActiveWindow(form.Widget());
    edit->SetFocus();
    testutil::SendKey(edit->Widget(), Qt::Key_Tab);
    ASSERT_TRUE(list->Focused());
    EXPECT_EQ(list->ItemIndex(), -1) << "coming in chooses nothing";
    testutil::SendKey(list->Widget(), arrow);
    EXPECT_EQ(clicks, std::vector<int>{0});
    EXPECT_EQ(list->ItemIndex(), 0);
    testutil::SendKey(list->Widget(), Qt::Key_Down);
    EXPECT_EQ(clicks, (std::vector<int>{0, 1})) << "then the arrows move on as before";
  }
}

// Removing rows (a camera aged out) never moves the selection to another camera.
TEST(Lists, DeletingRowsKeepsTheSelectionWhereItWas) {
  struct Case {
    const char* what;
    int selected;  // row selected before, -1 none
    int deleted;
    const char* selected_after;  // caption, "" none
  };
  const Case cases[] = {
      {"the selected row goes", 1, 1, ""},
      {"a row before it goes", 2, 0, "c"},
      {"a row after it goes", 0, 2, "a"},
      {"nothing selected", -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm form(nullptr);
    auto* view = Create<TListView>(&form);
    view->AddColumn("IP");
    for (const char* caption : {"a", "b", "c"}) view->AddItem()->SetCaption(caption);
    view->SetItemIndex(c.selected);
    std::vector<std::pair<std::string, bool>> events;
    view->OnSelectItem = [&](TListItem* item, bool on) {
      events.emplace_back(item->Caption(), on);
    };
    view->DeleteItem(c.deleted);
    ASSERT_EQ(view->ItemCount(), 2);
    TListItem* now = view->Selected();
    EXPECT_EQ(now ? now->Caption() : "", c.selected_after);
    EXPECT_TRUE(events.empty()) << "no row became selected or deselected";
  }
}

// Inserting and moving single rows (a camera found, or renamed into another place) keeps the
// rows and the widget's own order in step, and the selection on its camera, without events.
TEST(Lists, InsertingAndMovingRowsKeepTheSelectionOnItsRow) {
  struct Case {
    const char* what;
    int from, to;
    const char* order_after;  // captions
  };
  const Case cases[] = {
      {"forward", 0, 3, "bcda"},
      {"backward", 3, 1, "adbc"},
      {"the selected row itself", 1, 3, "acdb"},
      {"out of range: nothing", 0, 4, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm form(nullptr);
    auto* view = Create<TListView>(&form);
    view->AddColumn("IP");
    for (const char* caption : {"a", "c"}) view->AddItem()->SetCaption(caption);
    view->InsertItem(1)->SetCaption("b");
    view->InsertItem(99)->SetCaption("d");
    view->SetItemIndex(1);  // "b"
    std::vector<std::pair<std::string, bool>> events;
    view->OnSelectItem = [&](TListItem* item, bool on) {
      events.emplace_back(item->Caption(), on);
    };
    view->MoveItem(c.from, c.to);
    std::string order;
    for (int i = 0; i < view->ItemCount(); ++i) {
      order += view->Items(i)->Caption();
      EXPECT_EQ(view->Items(i)->Index(), i) << "the widget's own order";
    }
    EXPECT_EQ(order, c.order_after);
    ASSERT_NE(view->Selected(), nullptr);
    EXPECT_EQ(view->Selected()->Caption(), "b");
    EXPECT_TRUE(events.empty());
  }
}

}  // namespace

// A link label is reached by Tab and runs its click from the keyboard as from the mouse; a
// plain label takes no focus and no key.
TEST(Controls, LinkLabelRunsItsClickFromTheKeyboard) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 100);
  auto* link = CreateControl<TLabel>(&form, &form, "link", 10, 10, 100, 16);
  auto* plain = CreateControl<TLabel>(&form, &form, "plain", 10, 40, 100, 16);
  int link_clicks = 0, plain_clicks = 0;
  link->OnClick = [&] { ++link_clicks; };
  plain->OnClick = [&] { ++plain_clicks; };
  link->SetCaption("Help");
  link->MakeLink();
  plain->SetCaption("Text");

  EXPECT_TRUE(link->IsLink());
  EXPECT_TRUE(link->Font().Underline());
  EXPECT_EQ(link->Widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(link->Widget()->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(plain->Widget()->focusPolicy(), Qt::NoFocus);

  using testutil::SendKey;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) SendKey(link->Widget(), key);
  SendKey(link->Widget(), Qt::Key_A);
  QKeyEvent ctrl_return(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
  QApplication::sendEvent(link->Widget(), &ctrl_return);
  EXPECT_EQ(link_clicks, 3);
  SendKey(plain->Widget(), Qt::Key_Return);
  SendKey(plain->Widget(), Qt::Key_Space);
  EXPECT_EQ(plain_clicks, 0);
}

// Replacing a memo line keeps the others; past the end it appends; a CR LF inside a line
// breaks it as the memo shows it.
TEST(Controls, MemoReplacesOneLine) {
  TForm form(nullptr);
  auto* memo = CreateControl<TMemo>(&form, &form, "memo", 0, 0, 100, 60);
  memo->SetLine(0, "first");  // empty memo: appended
  memo->AddLine("second");
  memo->AddLine("third");
  memo->SetLine(1, "two");
  memo->SetLine(2, "three\r\nfour");
  memo->SetLine(9, "five");
  EXPECT_EQ(memo->Caption(), "first\r\ntwo\r\nthree\r\nfour\r\nfive");
  EXPECT_EQ(memo->LineCount(), 5);
}

namespace {

// Whether a picture drawn at twice the size is more than the small one blown up: somewhere
// two neighbouring pixels of one 2x2 block differ.
bool HasFineDetail(const QImage& big) {
  for (int y = 0; y + 1 < big.height(); y += 2) {
    for (int x = 0; x + 1 < big.width(); x += 2) {
      const QRgb p = big.pixel(x, y);
      if (big.pixel(x + 1, y) != p || big.pixel(x, y + 1) != p) return true;
    }
  }
  return false;
}

// A drawing given to a picture or a button is drawn from its vectors: at a display scale of 2
// it has detail a blown-up small picture cannot have; bytes that are no drawing change nothing.
TEST(Controls, SvgDrawingsStaySharpAtScaleTwo) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
      "<circle cx='5' cy='5' r='4' fill='#1f6fb5'/><path d='M 10 1 L 19 9' stroke='#000'/></svg>";
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 100);
  auto* image = CreateControl<TImage>(&form, &form, "Image1", 0, 0, 40, 40);
  EXPECT_FALSE(image->HasPicture());
  EXPECT_FALSE(image->LoadFromSvg("not a drawing"));
  EXPECT_FALSE(image->HasPicture());
  ASSERT_TRUE(image->LoadFromSvg(svg));
  EXPECT_TRUE(image->HasPicture());
  QPixmap pix(80, 80);
  pix.setDevicePixelRatio(2);
  pix.fill(Qt::white);
  image->Widget()->render(&pix, QPoint(), QRegion(), QWidget::DrawChildren);
  const QImage big = pix.toImage();
  EXPECT_TRUE(HasFineDetail(big));
  // Fitted with its proportions kept: 40 x 20, centred, so the top and bottom rows stay empty.
  EXPECT_EQ(big.pixel(40, 2), qRgb(255, 255, 255));
  EXPECT_NE(big.pixel(20, 40), qRgb(255, 255, 255));
  image->SetAutoSize(true);
  EXPECT_EQ(image->Width(), 20);
  EXPECT_EQ(image->Height(), 10);
  image->Clear();
  EXPECT_FALSE(image->HasPicture());

  auto* button = CreateControl<TBitBtn>(&form, &form, "BitBtn1", 0, 50, 80, 26);
  EXPECT_FALSE(button->LoadGlyphSvg("<svg"));
  EXPECT_FALSE(button->HasGlyph());
  ASSERT_TRUE(button->LoadGlyphSvg(svg));
  EXPECT_TRUE(button->HasGlyph());
  const QIcon icon = static_cast<QPushButton*>(button->Widget())->icon();
  const QPixmap glyph = icon.pixmap(QSize(16, 16), 2.0);
  EXPECT_EQ(glyph.width(), 32);
  EXPECT_TRUE(HasFineDetail(glyph.toImage()));
}

}  // namespace
