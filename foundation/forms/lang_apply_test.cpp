// Message boxes from text keys, a language's font, and applying a language file to a form: every
// kind of control, the order of the kind table, fonts, errors, and a screenshot of a form in
// simplified Chinese.
#include "foundation/forms/lang_apply.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "foundation/str_res.h"
#include "foundation/str_res_test_fixture.h"
#include "platform/os/code_page.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/lists.h"
#include "platform/ui/screenshot.h"

namespace {

using LangApply = LanguageFolder;

// Creates a component owned by `form` and gives it its name. Only controls are also parented to
// the form, and they get a caption only when one is passed. Other components get just a name.
template <class T>
T* Make(TForm& form, const char* name, const char* caption = nullptr) {
  T* c = Create<T>(&form);
  c->SetName(name);
  if constexpr (std::is_base_of_v<TControl, T>) {
    c->SetParent(&form);
    if (caption) c->SetCaption(caption);
  }
  return c;
}

// The [StrRes] section is where MsgBox looks up both the text key and the caption key. "$n" in a
// stored value reaches the box as CR LF, so "Really$nquit?" shows as two lines.
TEST_F(LangApply, MsgBoxShowsTextAndCaptionOfTheKeys) {
  WriteLanguage("en",
                "[StrRes]\r\nIDS_CONFIRM=Confirm\r\nIDS_SURE=Really$nquit?\r\nIDS_ERROR=Error\r\n");
  platform::ui::ScriptedDialogs dialogs;
  // The scripted dialogs record every message shown. The scripted answer is what the first MsgBox
  // returns, and the flags reach the dialog unchanged.
  dialogs.AnswerMessage(platform::ui::IDYES);
  EXPECT_EQ(StrRes::MsgBox("IDS_SURE", "IDS_CONFIRM", 4 | 32 | 256), 6);
  // A text key that is absent from the file still shows a box, with an empty text, rather than
  // raising an error. This call returns 1.
  EXPECT_EQ(StrRes::MsgBox("IDS_NONE", "IDS_ERROR", 16), 1);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text, "Really\r\nquit?");
  EXPECT_EQ(dialogs.messages[0].caption, "Confirm");
  EXPECT_EQ(dialogs.messages[0].flags, 4 | 32 | 256);
  EXPECT_EQ(dialogs.messages[1].text, "");  // a missing text shows empty, no error
  EXPECT_EQ(dialogs.messages[1].Icon(), 16);
}

// Each row holds a language code and the size before the call, then the face, charset and size
// that SetLanguageFont must leave. For example, "cn" raises 8 to 9 but leaves 12 alone, and "pl"
// and "en" both end at size 8. "CN" in capitals ends exactly like "en", so language codes are
// matched with case.
TEST(StrResFont, LanguageRows) {
  struct Case {
    const char* code;
    int size_before;
    const char* face;
    int charset;
    int size_after;
  };
  const Case cases[] = {
      {"cn", 12, "\xCB\xCE\xCC\xE5", 134, 12},
      {"cn", 8, "\xCB\xCE\xCC\xE5", 134, 9},
      {"b5", 8, "PMingLiU", 136, 9},
      {"jp", 9, "MS Mincho", 128, 9},
      {"pl", 9, "Tahoma", 1, 8},
      {"en", 8, "Tahoma", 1, 8},
      {"CN", 9, "Tahoma", 1, 8},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message, because the same code repeats for every case.
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.size_before));
    TFont font;
    font.SetName("Arial");
    // The font starts with a face and charset that no row produces, so every row must overwrite
    // both.
    font.SetCharset(238);
    font.SetSize(c.size_before);
    int changes = 0;
    // Counts the owner's change notifications, showing how many times the font is handed over per
    // call.
    font.OnChange = [&] { ++changes; };
    StrRes::SetLanguageFont(c.code, font);
    EXPECT_EQ(font.Name(), c.face);
    EXPECT_EQ(font.Charset(), c.charset);
    EXPECT_EQ(font.Size(), c.size_after);
    // The owner takes the new font once, also when it is the font it had.
    EXPECT_EQ(changes, 1);
    // The second call sets values identical to what the font already holds, yet it still notifies.
    StrRes::SetLanguageFont(c.code, font);
    EXPECT_EQ(changes, 2);
  }
}

TEST_F(LangApply, EveryKindGetsItsKeys) {
  // The form's name picks the section "Form_frmEsy_SetIP". The key "label1" matches the control
  // "Label1", so control names are looked up without regard to case. The key "edName.Caption" is
  // present but must not touch the edit.
  WriteLanguage("en",
                "[Form_frmEsy_SetIP]\r\n"
                "Caption=Step 4: Setting IP Address\r\n"
                "label1.Caption=Two$nlines\r\n"
                "btnNext.Caption=&Next\r\nbtnNext.Hint=Go on\r\n"
                "TeButton1.Caption=Skinned\r\nTeButton1.Hint=Skinned hint\r\n"
                "chk.Caption=Check\r\nchk.Hint=not for a plain check box\r\n"
                "TeGroupBox1.Caption=Camera list\r\n"
                "grp.Caption=Modes\r\ngrp.Items0.Caption=Open System\r\n"
                "tgrp.Items1.Caption=Skinned two\r\n"
                "cmbAuthMode.Items0.Caption=Open System\r\ncmbAuthMode.Items1.Caption=Share Key\r\n"
                "lst.Items0.Caption=first\r\n"
                "ListView1.Columns0.Caption=IP\r\nListView1.Columns2.Caption=MAC\r\n"
                "grid.Columns1.Caption=Port\r\n"
                "TreeView1.Items0.Text=Root\r\nTreeView1.Items1.Text=Child A\r\n"
                "TreeView1.Items2.Text=Grandchild\r\nTreeView1.Items3.Text=Child B\r\n"
                "img.Hint=Logo\r\n"
                "mnuExit.Caption=Exit\r\n"
                "item1.Caption=Item caption\r\nitem1.Hint=Item hint\r\n"
                "SaveDialog1.Filter=Text (*.txt)|*.txt\r\n"
                "edName.Caption=must stay\r\n");
  TForm form(nullptr);
  form.SetName("frmEsy_SetIP");
  form.SetCaption("design");
  // The design captions differ from the file's values, so each check below shows whether a key was
  // applied.
  auto* label = Make<TLabel>(form, "Label1", "Label1");
  auto* next = Make<TButton>(form, "btnNext", "Next");
  auto* te_button = Make<TTeButton>(form, "TeButton1", "b");
  auto* chk = Make<TCheckBox>(form, "chk", "c");
  auto* te_group = Make<TTeGroupBox>(form, "TeGroupBox1", "g");
  auto* grp = Make<TRadioGroup>(form, "grp", "r");
  // The radio group gets two lines while the file names only Items0, so the second line shows that
  // an index without a key keeps its design text.
  grp->Items().Add("one");
  grp->Items().Add("two");
  auto* tgrp = Make<TTeRadioGroup>(form, "tgrp", "tr");
  tgrp->Items().Add("one");
  tgrp->Items().Add("two");
  auto* combo = Make<TTeSComboBox>(form, "cmbAuthMode");
  combo->Items().Add("open");
  combo->Items().Add("shared");
  auto* lst = Make<TCheckListBox>(form, "lst");
  lst->Items().Add("x");
  // Three columns against keys for Columns0 and Columns2 show that column titles are numbered from
  // 0 and that a gap is left alone.
  auto* lv = Make<TTeListView>(form, "ListView1");
  lv->AddColumn("c0");
  lv->AddColumn("c1");
  lv->AddColumn("c2");
  auto* grid = Make<TDBGrid>(form, "grid");
  grid->AddColumn("t0");
  grid->AddColumn("t1");
  // Tree nodes are numbered across all levels in the order they were added: root 0, a 1, aa 2, b
  // 3. That is how "TreeView1.Items2.Text" reaches the grandchild.
  auto* tree = Make<TTreeView>(form, "TreeView1");
  TTreeNode* root = tree->AddChild(nullptr, "r");
  TTreeNode* a = tree->AddChild(root, "a");
  tree->AddChild(a, "aa");
  tree->AddChild(root, "b");
  auto* img = Make<TImage>(form, "img");
  auto* menu = Make<TMenuItem>(form, "mnuExit");
  menu->SetCaption("E&xit");
  auto* item = Make<TTeItem>(form, "item1");
  auto* save = Make<TSaveDialog>(form, "SaveDialog1");
  // The design filter differs from the stored one, so the check shows the whole Filter text being
  // replaced, including the part after "|".
  save->Filter = "*.txt|*.txt";
  auto* edit = Make<TEdit>(form, "edName", "kept");

  // An empty section means the section name is taken from the form's name.
  StrRes::ApplyLanguage(&form, "");

  EXPECT_EQ(form.Caption(), "Step 4: Setting IP Address");
  EXPECT_EQ(label->Caption(), "Two\r\nlines");
  // The "&" of a stored value is kept as written.
  EXPECT_EQ(next->Caption(), "&Next");
  EXPECT_EQ(next->Hint(), "Go on");
  EXPECT_EQ(te_button->Caption(), "Skinned");
  EXPECT_EQ(te_button->Hint(), "Skinned hint");
  EXPECT_EQ(chk->Caption(), "Check");
  EXPECT_EQ(chk->Hint(), "");  // the plain check box row has no hint action
  EXPECT_EQ(te_group->Caption(), "Camera list");
  EXPECT_EQ(grp->Caption(), "Modes");
  EXPECT_EQ(grp->Items().Strings(0), "Open System");
  // Items1 has no key, so the design line "two" stays.
  EXPECT_EQ(grp->Items().Strings(1), "two");
  EXPECT_EQ(tgrp->Items().Strings(1), "Skinned two");
  EXPECT_EQ(combo->Items().Strings(0), "Open System");
  EXPECT_EQ(combo->Items().Strings(1), "Share Key");
  EXPECT_EQ(lst->Items().Strings(0), "first");
  EXPECT_EQ(lv->ColumnCaption(0), "IP");
  EXPECT_EQ(lv->ColumnCaption(1), "c1");  // no key: kept
  EXPECT_EQ(lv->ColumnCaption(2), "MAC");
  EXPECT_EQ(grid->ColumnTitle(1), "Port");
  EXPECT_EQ(tree->Nodes(0)->Text(), "Root");
  EXPECT_EQ(tree->Nodes(1)->Text(), "Child A");
  EXPECT_EQ(tree->Nodes(2)->Text(), "Grandchild");
  EXPECT_EQ(tree->Nodes(3)->Text(), "Child B");
  EXPECT_EQ(img->Hint(), "Logo");
  EXPECT_EQ(menu->Caption(), "Exit");
  EXPECT_EQ(item->Caption(), "Item caption");
  EXPECT_EQ(item->Hint(), "Item hint");
  EXPECT_EQ(save->Filter, "Text (*.txt)|*.txt");
  EXPECT_EQ(edit->Text(), "kept");  // edits match no row

  // A second pass changes nothing more.
  StrRes::ApplyLanguage(&form, "");
  EXPECT_EQ(label->Caption(), "Two\r\nlines");
  EXPECT_EQ(tree->Nodes(2)->Text(), "Grandchild");
}

// Which of font, caption, hint and lines each kind receives, every key being in the file.
TEST_F(LangApply, EachKindGetsExactlyTheActionsOfItsRow) {
  // Each row gives a kind, a factory that creates it on a form, and whether its font, caption,
  // hint and first list line are expected to change.
  struct Case {
    const char* kind;
    std::function<TControl*(TForm&)> make;
    bool font, caption, hint, items;
  };
  // Turns a null pointer of some control type into a factory for that type. The pointer only
  // carries the type and is never used.
  auto make = [](auto* tag) {
    return [](TForm& f) -> TControl* { return Create<std::remove_pointer_t<decltype(tag)>>(&f); };
  };
  const Case cases[] = {
      {"TStatusBar", make((TStatusBar*)nullptr), true, false, false, false},
      {"TTeStatusBar", make((TTeStatusBar*)nullptr), true, false, false, false},
      {"TTeFileListBox", make((TTeFileListBox*)nullptr), true, false, false, false},
      {"TTePanel", make((TTePanel*)nullptr), false, false, true, false},
      {"TTeLabel", make((TTeLabel*)nullptr), true, true, false, false},
      {"TTeCheckBox", make((TTeCheckBox*)nullptr), true, true, true, false},
      {"TTeButton", make((TTeButton*)nullptr), true, true, true, false},
      {"TTeSpeedButton", make((TTeSpeedButton*)nullptr), true, true, true, false},
      {"TTeRadioButton", make((TTeRadioButton*)nullptr), true, true, true, false},
      {"TTeTabSheet", make((TTeTabSheet*)nullptr), true, true, false, false},
      {"TTeRadioGroup", make((TTeRadioGroup*)nullptr), true, true, false, true},
      {"TTeGroupBox", make((TTeGroupBox*)nullptr), true, true, false, false},
      {"TTeComboBox", make((TTeComboBox*)nullptr), true, false, false, true},
      {"TPanel", make((TPanel*)nullptr), true, true, false, false},
      {"TLabel", make((TLabel*)nullptr), true, true, false, false},
      {"TCheckBox", make((TCheckBox*)nullptr), true, true, false, false},
      {"TButton", make((TButton*)nullptr), true, true, true, false},
      {"TBitBtn", make((TBitBtn*)nullptr), true, true, true, false},
      {"TToolBar", make((TToolBar*)nullptr), true, false, false, false},
      {"TToolButton", make((TToolButton*)nullptr), false, true, true, false},
      {"TImage", make((TImage*)nullptr), false, false, true, false},
      {"TSpeedButton", make((TSpeedButton*)nullptr), true, true, true, false},
      {"TRadioButton", make((TRadioButton*)nullptr), true, true, true, false},
      {"TTabSheet", make((TTabSheet*)nullptr), true, true, false, false},
      {"TGroupBox", make((TGroupBox*)nullptr), true, true, false, false},
      {"TRadioGroup", make((TRadioGroup*)nullptr), true, true, false, true},
      {"TCheckListBox", make((TCheckListBox*)nullptr), true, false, false, true},
      {"TListBox", make((TListBox*)nullptr), true, false, false, true},
      {"TComboBox", make((TComboBox*)nullptr), true, false, false, true},
      {"TTeSComboBox", make((TTeSComboBox*)nullptr), true, false, false, true},
      {"TJetButton", make((TJetButton*)nullptr), true, true, true, false},
      {"TJetCheckbox", make((TJetCheckbox*)nullptr), true, true, true, false},
      {"TEdit", make((TEdit*)nullptr), false, false, false, false},
      {"TMemo", make((TMemo*)nullptr), false, false, false, false},
  };
  // One file holds every key for the control "c" on form "frm". A value that is not applied
  // therefore shows a missing action for that kind, not a missing key.
  WriteLanguage("en", "[Form_frm]\r\nc.Caption=NEW\r\nc.Hint=NEW\r\nc.Items0.Caption=NEW\r\n");
  // Twice: the second round meets every kind again, its row already found.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + " round " + std::to_string(round));
      TForm form(nullptr);
      form.SetName("frm");
      // A fresh form is built for every row and round, so nothing applied to one kind can leak
      // into the next.
      TControl* control = c.make(form);
      control->SetName("c");
      control->SetCaption("old");
      control->SetHint("old");
      // Size 9 differs from the 8 that the "en" language font gives, so a changed size proves the
      // font action ran.
      control->Font().SetSize(9);
      TStrings* items = nullptr;
      // Only these kinds are given a line to check, and dynamic_cast also matches their
      // descendants.
      if (auto* x = dynamic_cast<TRadioGroup*>(control)) items = &x->Items();
      if (auto* x = dynamic_cast<TTeRadioGroup*>(control)) items = &x->Items();
      if (auto* x = dynamic_cast<TComboBox*>(control)) items = &x->Items();
      if (auto* x = dynamic_cast<TListBox*>(control)) items = &x->Items();
      if (items) items->Add("old");
      StrRes::ApplyLanguage(&form, "");
      // The font action is seen only through its size, going from 9 to 8.
      EXPECT_EQ(control->Font().Size() == 8, c.font);
      if (!dynamic_cast<TComboBox*>(control) && !dynamic_cast<TEdit*>(control) &&
          !dynamic_cast<TMemo*>(control)) {
        EXPECT_EQ(control->Caption() == "NEW", c.caption);  // these show a line, not a caption
      }
      EXPECT_EQ(control->Hint() == "NEW", c.hint);
      if (items) {
        // Only the first line is compared, since the file holds only Items0.
        EXPECT_EQ(items->Strings(0) == "NEW", c.items);
      }
    }
}

TEST_F(LangApply, SkinnedPanelGetsOnlyItsHintAndSectionCanBeGiven) {
  WriteLanguage("en",
                "[Form_Other]\r\nplSkin.Caption=no\r\nplSkin.Hint=skin hint\r\n"
                "plPlain.Caption=plain caption\r\nplPlain.Hint=no\r\n");
  TForm form(nullptr);
  form.SetName("frmMain");
  // The skinned panel is given caption, hint and size 9. The file has keys for its caption and
  // hint, so only the hint action should apply.
  auto* skin = Make<TTePanel>(form, "plSkin", "skin");
  skin->Font().SetSize(9);
  auto* plain = Make<TPanel>(form, "plPlain", "plain");
  plain->Font().SetSize(9);
  // The given section "Other" selects [Form_Other] even though the form is named "frmMain".
  StrRes::ApplyLanguage(&form, "Other");
  EXPECT_EQ(skin->Caption(), "skin");
  EXPECT_EQ(skin->Hint(), "skin hint");
  EXPECT_EQ(skin->Font().Size(), 9);  // no font action for a skinned panel
  EXPECT_EQ(plain->Caption(), "plain caption");
  // The plain panel has no hint action, so "plPlain.Hint=no" is ignored and the hint stays at its
  // empty default.
  EXPECT_EQ(plain->Hint(), "");
  EXPECT_EQ(plain->Font().Size(), 8);
}

TEST_F(LangApply, ChineseFontsAndTextsBytesAsStored) {
  // "第四步：设置IP地址" and "简体中文" in code page 936.
  const std::string step4 = "\xB5\xDA\xCB\xC4\xB2\xBD\xA3\xBA\xC9\xE8\xD6\xC3IP\xB5\xD8\xD6\xB7";
  const std::string name = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";
  WriteLanguage("cn",
                "[Form_frmEsy_SetIP]\r\nCaption=" + step4 + "\r\nLabel1.Caption=" + name + "\r\n");
  // Switches CurLang to "cn", so that language's file and font row are used.
  StrRes::SetLanguage("cn");
  ASSERT_EQ(StrRes::CurLang, "cn");
  TForm form(nullptr);
  form.SetName("frmEsy_SetIP");
  // Controls start at Tahoma 8, as the untouched edit shows. The "cn" row takes this label from 8
  // to 9 and leaves the 12-point label at 12.
  auto* label = Make<TLabel>(form, "Label1", "Label1");
  auto* edit = Make<TEdit>(form, "edIP", "1.2.3.4");
  auto* big = Make<TLabel>(form, "lblBig", "big");
  big->Font().SetSize(12);
  StrRes::ApplyLanguage(&form, "");
  EXPECT_EQ(form.Caption(), step4);
  EXPECT_EQ(label->Caption(), name);
  // The control keeps the code-page bytes, while its widget shows them converted to Unicode.
  EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(), QString::fromUtf8("简体中文"));
  EXPECT_EQ(label->Font().Name(), "\xCB\xCE\xCC\xE5");
  EXPECT_EQ(label->Font().Charset(), 134);
  EXPECT_EQ(label->Font().Size(), 9);
  EXPECT_EQ(big->Font().Size(), 12);
  EXPECT_EQ(edit->Font().Size(), 8);  // no row: font kept
  EXPECT_EQ(edit->Font().Name(), "Tahoma");
  // The widget's font family is likewise the stored face name converted to Unicode.
  EXPECT_EQ(label->Widget()->font().family(), QString::fromUtf8("宋体"));
}

// A caption that cannot be set: the pass stops there, quietly, and the lock is free again.
struct FailingLabel : TLabel {
  using TLabel::TLabel;
  // Throws on every caption set. Make is given no caption for this control, so creating it does
  // not throw.
  void SetCaption(const std::string&) override { throw std::runtime_error("refused"); }
};

TEST_F(LangApply, AFailingControlEndsThePassWithTheLockReleased) {
  // Controls are created in key order. The pass sets "before", stops at "bad", and never reaches
  // "after".
  WriteLanguage("en", "[Form_frm]\r\nbefore.Caption=B\r\nbad.Caption=X\r\nafter.Caption=A\r\n");
  TForm form(nullptr);
  form.SetName("frm");
  auto* before = Make<TLabel>(form, "before", "b");
  Make<FailingLabel>(form, "bad");
  auto* after = Make<TLabel>(form, "after", "a");
  StrRes::ApplyLanguage(&form, "");
  EXPECT_EQ(before->Caption(), "B");
  EXPECT_EQ(after->Caption(), "a");
  // The lock is tried from another thread, because a lock already held by this thread cannot be
  // tested reliably from it. Success means the failed pass released the lock.
  std::atomic<bool> locked{false};
  std::thread other([&] {
    locked = StrRes::FormLock.try_lock();
    if (locked) StrRes::FormLock.unlock();
  });
  other.join();
  EXPECT_TRUE(locked);
}

TEST_F(LangApply, MissingFileKeepsDesignTexts) {
  // No language file is written here, so every read falls back to the current text.
  TForm form(nullptr);
  form.SetName("frmSel_Mode");
  form.SetCaption("Welcome");
  auto* label = Make<TLabel>(form, "Label1", "design");
  StrRes::ApplyLanguage(&form, "");
  EXPECT_EQ(form.Caption(), "Welcome");
  EXPECT_EQ(label->Caption(), "design");
  ASSERT_NE(StrRes::LangIni, nullptr);  // opened (empty) and kept for the welcome page
}

// Renders a small page in simplified Chinese to a PNG for a person to look at.
TEST_F(LangApply, ChineseFormScreenshot) {
  // Converts UTF-8 literals to code page 936 bytes, the form a "cn" language file holds.
  auto gbk = [](const char* utf8) { return platform::os::Utf8ToCodePage(utf8, 936); };
  WriteLanguage("cn", "[Form_frmEsy_SetIP]\r\nCaption=" + gbk("第四步：设置IP地址") +
                          "\r\nLabel1.Caption=" + gbk("请选择要设置的摄像机") +
                          "\r\nbtnNext.Caption=" + gbk("下一步") + "\r\nchkDhcp.Caption=" +
                          gbk("自动获取IP地址") + "\r\nListView1.Columns0.Caption=" + gbk("名称") +
                          "\r\nListView1.Columns1.Caption=" + gbk("IP地址") + "\r\n");
  StrRes::SetLanguage("cn");
  TForm form(nullptr);
  form.SetName("frmEsy_SetIP");
  // Fixed bounds make the screenshot exactly 360 pixels wide, which is checked after it is read
  // back.
  form.SetBounds(0, 0, 360, 220);
  auto* label = Make<TLabel>(form, "Label1", "Select");
  label->SetBounds(12, 12, 300, 20);
  auto* chk = Make<TCheckBox>(form, "chkDhcp", "DHCP");
  chk->SetBounds(12, 40, 300, 22);
  auto* lv = Make<TListView>(form, "ListView1");
  lv->SetBounds(12, 68, 330, 100);
  lv->AddColumn("Name", 150);
  lv->AddColumn("IP", 150);
  TListItem* row = lv->AddItem();
  // No key names the list row, so its text is set directly in code-page bytes to show such text in
  // the list.
  row->SetCaption(gbk("客厅摄像机"));
  row->AddSubItem("192.168.1.20");
  auto* next = Make<TButton>(form, "btnNext", "Next");
  next->SetBounds(262, 180, 80, 26);
  StrRes::ApplyLanguage(&form, "");

  // The PNG goes into the fixture's folder and is read back to prove it is a real image.
  const std::string png = dir_ + "frmEsy_SetIP.png";
  ASSERT_TRUE(platform::ui::SaveScreenshot(form, png));
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 360);
  // Keep a copy in the build tree for a person to look at.
  if (const char* bin = getenv("ZV_BINARY_DIR")) {
    // The copy is saved only when ZV_BINARY_DIR is set, and a failed save is not checked.
    image.save(QString::fromStdString(std::string(bin) + "/foundation/frmEsy_SetIP_cn.png"));
  }
}

}  // namespace
