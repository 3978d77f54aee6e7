// Controls and lists where the form library's behaviour differs from Qt's defaults.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/lists.h"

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
