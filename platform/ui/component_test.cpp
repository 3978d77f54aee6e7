// Ownership, parent tree, texts and events of the form layer.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>

#include "platform/os/code_page.h"
#include "platform/ui/controls.h"
#include "platform/ui/text.h"

namespace {

TEST(Component, OwnerListsInCreationOrderAndFreesWhatItMade) {
  int destroyed = 0;
  struct Counted : TLabel {
    Counted(TComponent* o, int* n) : TLabel(o), n_(n) {}
    ~Counted() override { ++*n_; }
    int* n_;
  };
  {
    TForm form(nullptr);
    auto* panel = Create<TPanel>(&form);
    panel->SetParent(&form);
    auto* inner = Create<Counted>(&form, &destroyed);
    inner->SetParent(panel);  // parented by the panel, owned by the form
    inner->SetName("Label1");
    ASSERT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(0), panel);
    EXPECT_EQ(form.Components(1), inner);
    EXPECT_EQ(form.FindComponent("label1"), inner);
    EXPECT_EQ(panel->ControlCount(), 1);
    EXPECT_EQ(inner->Widget()->parentWidget(), panel->Widget());
    {
      TLabel on_stack(&form);  // not made by Create: leaves the list when it goes
      EXPECT_EQ(form.ComponentCount(), 3);
    }
    EXPECT_EQ(form.ComponentCount(), 2);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Component, TextsConvertAtTheWidgetEdgeOnly) {
  platform::ui::SetTextCodePage(936);
  TForm form(nullptr);
  auto* label = Create<TLabel>(&form);
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // "中文" in code page 936
  label->SetCaption(gbk);
  EXPECT_EQ(label->Caption(), gbk);
  EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(), QString::fromUtf8("中文"));
  auto* edit = Create<TEdit>(&form);
  static_cast<QLineEdit*>(edit->Widget())->setText(QString::fromUtf8("摄像机"));
  EXPECT_EQ(edit->Text(), platform::os::Utf8ToCodePage("摄像机", 936));
  platform::ui::SetTextCodePage(1252);
}

// A button whose font names a character set shows its caption in that set's code page, in
// whatever language the program runs.
TEST(Component, ButtonCaptionFollowsItsFontsCharacterSet) {
  platform::ui::SetTextCodePage(20127);
  TForm form(nullptr);
  auto* button = Create<TButton>(&form);
  const std::string gbk = "\xCE\xD2\xD6\xAA\xB5\xC0\xC1\xCB";  // "我知道了" in code page 936
  button->SetCaption(gbk);
  button->Font().SetCharset(134);
  EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), QString::fromUtf8("我知道了"));
  EXPECT_EQ(button->Caption(), gbk);
  button->Font().SetCharset(1);
  button->SetCaption("&OK");
  EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), QString("&OK"));
  platform::ui::SetTextCodePage(1252);
}

// Assign hands a whole font to a control at once: every property, one change, the control's own
// OnChange kept. A font of the default character set follows the program's code page, so the
// same font given again still redraws the caption in the code page now in force.
TEST(Component, FontAssignAppliesEveryPropertyOnce) {
  platform::ui::SetTextCodePage(20127);
  TForm form(nullptr);
  auto* button = Create<TButton>(&form);
  const std::string gbk = "\xCE\xD2\xD6\xAA\xB5\xC0\xC1\xCB";  // "我知道了" in code page 936
  button->SetCaption(gbk);
  int changes = 0;
  button->Font().OnChange = [&, apply = button->Font().OnChange] {
    ++changes;
    apply();
  };
  TFont wanted;
  wanted.SetName("\xCB\xCE\xCC\xE5");  // SimSun in code page 936
  wanted.SetCharset(134);
  wanted.SetSize(12);
  wanted.SetBold(true);
  wanted.SetUnderline(true);
  button->Font().Assign(wanted);
  EXPECT_EQ(changes, 1);
  const QFont shown = button->Widget()->font();
  EXPECT_EQ(shown.family(), QString::fromUtf8("宋体"));
  EXPECT_EQ(shown.pointSize(), 12);
  EXPECT_TRUE(shown.bold());
  EXPECT_TRUE(shown.underline());
  EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), QString::fromUtf8("我知道了"));

  wanted.SetCharset(1);
  button->Font().Assign(wanted);
  EXPECT_EQ(changes, 2);
  platform::ui::SetTextCodePage(936);
  button->Font().Assign(wanted);  // nothing differs, yet the code page did
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), QString::fromUtf8("我知道了"));
  EXPECT_EQ(button->Caption(), gbk);
  platform::ui::SetTextCodePage(1252);
}

// The close query decides for Close and for the window's close box; a refused close leaves
// a modal run going and runs no OnClose.
TEST(Component, CloseQueryCanKeepTheFormOpen) {
  platform::ui::ScriptedDialogs dialogs;
  TForm dlg(nullptr);
  bool allow = false;
  int asked = 0;
  int closed = 0;
  dlg.OnCloseQuery = [&](bool& can_close) {
    ++asked;
    can_close = allow;
  };
  dlg.OnClose = [&] { ++closed; };
  dialogs.AnswerModal([&](TForm& form) {
    form.Close();
    EXPECT_EQ(form.ModalResult(), mrNone);
    QCloseEvent box;
    QCoreApplication::sendEvent(form.Widget(), &box);
    EXPECT_EQ(form.ModalResult(), mrNone);
    allow = true;
    form.Close();
    return mrNone;
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(closed, 1);
}

TEST(Component, ButtonWithModalResultEndsTheModalForm) {
  platform::ui::ScriptedDialogs dialogs;
  TForm dlg(nullptr);
  dlg.SetName("frmAuthInput");
  auto* ok = Create<TButton>(&dlg);
  ok->SetParent(&dlg);
  ok->SetModalResult(mrOk);
  int clicks = 0;
  ok->OnClick = [&] { ++clicks; };
  dialogs.AnswerModal([&](TForm&) {
    ok->Click();
    return mrNone;
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(dialogs.modal_forms, std::vector<std::string>{"frmAuthInput"});
  EXPECT_FALSE(dlg.Modal());
  // Unscripted: cancelled, and counted so a test can notice.
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(dialogs.unscripted, 1);
}

TEST(Component, ComboAndRadioGroupItemsCarryData) {
  TForm form(nullptr);
  auto* bak = Create<TComboBox>(&form);
  bak->Items().AddObject("PPPoE", 0);
  bak->Items().AddObject("DHCP", 1);
  bak->Items().AddObject("Static", 2);
  auto* combo = Create<TComboBox>(&form);
  combo->Items().Assign(bak->Items());
  combo->Items().Delete(0);
  combo->SetItemIndex(1);
  EXPECT_EQ(*combo->Items().Data<int>(combo->ItemIndex()), 2);
  EXPECT_EQ(combo->Text(), "Static");
  EXPECT_THROW(combo->Items().Strings(5), std::out_of_range);

  auto* group = Create<TRadioGroup>(&form);
  int clicks = 0;
  group->OnClick = [&] { ++clicks; };
  group->Items().Add("a");
  group->Items().Add("b");
  group->SetItemIndex(1);
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  group->Items().SetStrings(0, "A");
  EXPECT_EQ(group->Items().Strings(0), "A");
  EXPECT_EQ(group->ItemIndex(), 1);
}

TEST(Component, FileDialogsAndMessageBoxesAreScripted) {
  platform::ui::ScriptedDialogs dialogs;
  TForm form(nullptr);
  auto* save = Create<TSaveDialog>(&form);
  save->Filter = "*.txt|*.txt";
  dialogs.AnswerFile("/tmp/list.txt");
  ASSERT_TRUE(save->Execute());
  EXPECT_EQ(save->FileName, "/tmp/list.txt");
  EXPECT_TRUE(dialogs.file_dialogs[0].save);
  EXPECT_FALSE(save->Execute());  // nothing queued: cancelled

  dialogs.AnswerMessage(platform::ui::IDYES);
  EXPECT_EQ(platform::ui::MessageBox("Sure?", "Confirm", 4 | 32), platform::ui::IDYES);
  EXPECT_EQ(platform::ui::MessageBox("Oops", "Error", 16), platform::ui::IDOK);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, "Oops");
  EXPECT_EQ(dialogs.messages[1].caption, "Error");
  EXPECT_EQ(dialogs.messages[1].Icon(), platform::ui::MB_ICONERROR);
}

TEST(Component, QtFilterFromFormLibraryFilter) {
  EXPECT_EQ(platform::ui::QtFilter("Text|*.txt;*.log|All|*.*"), "Text (*.txt *.log);;All (*)");
  EXPECT_EQ(platform::ui::QtFilter("*.txt|*.txt"), "*.txt (*.txt)");
}

}  // namespace
