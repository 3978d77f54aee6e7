// Tests of the IPv4 address edit: parsing, the three views of the address, what the user types
// and the events each change raises.
#include "wizard/pages/ip_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

namespace {

// Leading zeros, spaces, hexadecimal, and too few or too many numbers are all refused.
TEST(ParseDottedIPv4, StrictDottedQuad) {
  struct Case {
    const char* text;
    std::optional<uint32_t> ip;
  };
  const Case cases[] = {
      {"192.168.1.20", 0xC0A80114u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"01.2.3.4", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"0x1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3.4\0", 0x01020304u},  // the literal stops at its NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDottedIPv4(c.text), c.ip);
  }
  // The explicit length keeps the NUL and "junk" inside the view, so the parser's NUL check
  // refuses it. The literal case above stops at its NUL instead.
  EXPECT_EQ(ParseDottedIPv4(std::string_view("1.2.3.4\0junk", 12)), std::nullopt);
  EXPECT_EQ(DottedIPv4(0xC0A80114u), "192.168.1.20");
}

// OnChange is counted, and each OnFieldChange is recorded as an (index, value) pair after checking
// that the sender is the control under test.
class IPEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    edit_ = Create<TIPEdit>(form_.get());
    edit_->SetParent(form_.get());
    edit_->OnChange = [this] { ++changes_; };
    edit_->OnFieldChange = [this](TIPEdit* sender, uint8_t field, uint8_t value) {
      EXPECT_EQ(sender, edit_);
      field_changes_.push_back({field, value});
    };
  }

  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(edit_->FieldEditor(i)->text().toStdString());
    return out;
  }
  // keys may hold only digits and '.'. The presses go through the event filter first, so '.' is
  // swallowed there, while digits reach the QLineEdit and raise textEdited.
  void Type(int field, const QString& keys) {
    for (QChar ch : keys) {
      int key = ch == '.' ? Qt::Key_Period : Qt::Key_0 + (ch.unicode() - '0');
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit_->FieldEditor(field), &press);
    }
  }
  void Focus(int field, QEvent::Type type) {
    // Sending the event does not move the application's focus widget, so HandleFieldEvent reads a
    // FocusOut as leaving the control.
    QFocusEvent e(type, Qt::TabFocusReason);  // tabbing in selects the field's text
    QApplication::sendEvent(edit_->FieldEditor(field), &e);
  }

  std::unique_ptr<TForm> form_;
  TIPEdit* edit_;
  int changes_ = 0;
  std::vector<std::pair<int, int>> field_changes_;
};

TEST_F(IPEdit, NewControl) {
  EXPECT_EQ(edit_->IPString(), "0.0.0.0");
  EXPECT_EQ(edit_->IP(), 0u);
  // Each field shows "0", not empty text.
  EXPECT_FALSE(edit_->Blank());
  EXPECT_EQ(edit_->Width(), 152);
  EXPECT_EQ(edit_->Height(), 25);
  EXPECT_EQ(changes_, 0);  // nothing is reported while the control is made
}

TEST_F(IPEdit, ThreeViewsOfOneAddress) {
  edit_->SetIPString("192.168.1.20");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"192", "168", "1", "20"}));
  EXPECT_EQ(edit_->Field0(), 192);
  EXPECT_EQ(edit_->Field3(), 20);
  EXPECT_EQ(edit_->IP(), 0xC0A80114u);
  // One change is counted for four texts, because Push reports once.
  EXPECT_EQ(changes_, 1);

  edit_->SetField3(5);
  EXPECT_EQ(edit_->IPString(), "192.168.1.5");
  EXPECT_EQ(changes_, 2);

  // The same text, the same field value, the same packed value: nothing happens.
  edit_->SetIPString("192.168.1.5");
  edit_->SetField3(5);
  edit_->SetIP(0xC0A80105u);
  EXPECT_EQ(changes_, 2);

  edit_->SetIP(0x0A000001u);
  EXPECT_EQ(edit_->IPString(), "10.0.0.1");
  EXPECT_EQ(edit_->Field1(), 0);
  EXPECT_EQ(changes_, 3);
}

TEST_F(IPEdit, FieldIndexOutsideTheFourIsIgnored) {
  edit_->SetIPString("1.2.3.4");
  // Indexes below 0 and above 3 are ignored both when reading and when writing.
  for (int index : {-1, 4, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(edit_->Field(index), 0);
    edit_->SetField(index, 9);
    EXPECT_EQ(edit_->IPString(), "1.2.3.4");
  }
}

TEST_F(IPEdit, BadTextShowsAllOnes) {
  for (const char* bad : {"1.2.3", "300.1.1.1", "", "camera"}) {
    SCOPED_TRACE(bad);
    // Setting a valid address first makes the bad text differ from the shown text; otherwise, from
    // the second round on, SetIPString would return early.
    edit_->SetIPString("1.2.3.4");
    edit_->SetIPString(bad);
    EXPECT_EQ(edit_->IPString(), "255.255.255.255");
  }
}

TEST_F(IPEdit, TypingMovesOnAndReportsFields) {
  Focus(0, QEvent::FocusIn);
  // "1" and "0" are typed, then '.' finishes field 0, which records (0, 10) and moves the focus to
  // field 1.
  Type(0, "10.");
  EXPECT_EQ(edit_->FieldEditor(0)->text(), "10");
  EXPECT_EQ(edit_->Field0(), 10);
  // At "300" FieldEdited sets "255" and the cursor ends at 3. The field is then full, so the focus
  // moves to field 2 and (1, 255) is recorded. The '.' that follows finds nothing left to finish.
  Type(1, "300");  // above 255: becomes 255
  EXPECT_EQ(edit_->FieldEditor(1)->text(), "255");
  Type(1, ".");
  ASSERT_EQ(field_changes_.size(), 2u);
  EXPECT_EQ(field_changes_[0], (std::pair<int, int>{0, 10}));
  EXPECT_EQ(field_changes_[1], (std::pair<int, int>{1, 255}));
  // At least two changes: every keystroke and the clamp each raise textChanged.
  EXPECT_GE(changes_, 2);
  EXPECT_EQ(edit_->IPString(), "10.255.0.0");
}

// The program setting its last address again restores it over what the user typed (a camera
// shown again, or a second camera with the same factory address).
TEST_F(IPEdit, SettingTheLastAddressAgainUndoesTyping) {
  edit_->SetIPString("192.168.1.20");
  Focus(3, QEvent::FocusIn);
  Type(3, "99");
  // This stores 99 in FFields but leaves FIP at 0xC0A80114, so the next SetIP finds the shown
  // address different and pushes.
  Focus(3, QEvent::FocusOut);
  ASSERT_EQ(edit_->IPString(), "192.168.1.99");
  edit_->SetIPString("192.168.1.20");
  EXPECT_EQ(edit_->IPString(), "192.168.1.20");
  EXPECT_EQ(edit_->Field3(), 20);
  // The cursor is at the end after Push, so this shows "207". IP() then differs from FIP, and
  // SetIP restores 20.
  Type(3, "7");  // typed, not yet reported
  edit_->SetIP(0xC0A80114u);
  EXPECT_EQ(edit_->IPString(), "192.168.1.20");
}

TEST_F(IPEdit, BlankWhenEveryFieldIsCleared) {
  edit_->SetIPString("1.2.3.4");
  for (int i = 0; i < 3; ++i) edit_->FieldEditor(i)->clear();
  EXPECT_FALSE(edit_->Blank());
  edit_->FieldEditor(3)->clear();
  EXPECT_TRUE(edit_->Blank());
  EXPECT_EQ(edit_->IP(), 0u);
}

TEST_F(IPEdit, EnterAndExitOnceForTheWholeControl) {
  int enters = 0, exits = 0;
  edit_->OnEnter = [&] { ++enters; };
  edit_->OnExit = [&] { ++exits; };
  // The first FocusIn raises OnEnter. The FocusOut raises OnExit because the focus widget is not
  // inside the frame, and the FocusIn on field 2 enters again.
  Focus(0, QEvent::FocusIn);
  Focus(0, QEvent::FocusOut);  // the focus went nowhere inside the control
  Focus(2, QEvent::FocusIn);
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(exits, 1);
}

TEST_F(IPEdit, KeepsItsOwnFont) {
  const QFont before = edit_->FieldEditor(0)->font();
  // ApplyFont is empty in TIPEdit, so these settings never reach the fields.
  edit_->Font().SetName("SimSun");
  edit_->Font().SetSize(20);
  EXPECT_EQ(edit_->FieldEditor(0)->font(), before);
}

}  // namespace
