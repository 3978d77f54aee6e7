// ip_edit.h
//
// TIPEdit: the IPv4 address edit of the advanced page. Four number fields of 0 to 255 in one
// frame, read and written as four bytes, as one packed 32-bit value (first number in the top
// byte) and as dotted text. Typing "." or a third digit moves on to the next field; a number
// above 255 becomes 255.
//
// Dotted text is parsed strictly (inet_pton): exactly four decimal numbers of 0 to 255 without
// leading zeros, nothing before or after. Anything else reads as 255.255.255.255, the value the
// classic parser gives for bad input.
//
// Events: OnChange whenever the shown address changes (typed or set, but not while the control
// is being made), OnFieldChange when the user has finished editing one field (the focus left it
// or Return was pressed), OnEnter and OnExit when the focus comes into or leaves the control.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/component.h"

class QLineEdit;
class TIPEdit;

using TFieldChangeEvent = std::function<void(TIPEdit* Sender, uint8_t OldField, uint8_t Value)>;

// The address of strict dotted text, packed first number first; nullopt when it is not one.
std::optional<uint32_t> ParseDottedIPv4(std::string_view text);
// The packed address as dotted text.
std::string DottedIPv4(uint32_t ip);

class TIPEdit : public TControl {
 public:
  explicit TIPEdit(TComponent* AOwner);
  ~TIPEdit() override;

  // All four fields are empty (the user cleared them).
  bool Blank() const;

  // The stored byte of field 0 to 3 (0 for any other index).
  uint8_t Field(int index) const;
  // Stores the byte and shows the address when it differs; other indexes are ignored.
  void SetField(int index, uint8_t value);
  uint8_t Field0() const { return Field(0); }
  uint8_t Field1() const { return Field(1); }
  uint8_t Field2() const { return Field(2); }
  uint8_t Field3() const { return Field(3); }
  void SetField0(uint8_t v) { SetField(0, v); }
  void SetField1(uint8_t v) { SetField(1, v); }
  void SetField2(uint8_t v) { SetField(2, v); }
  void SetField3(uint8_t v) { SetField(3, v); }

  // The address shown now (an empty field counts as 0).
  uint32_t IP() const;
  // Shows `value` unless it is the address last set by the program and still shown.
  void SetIP(uint32_t value);
  std::string IPString() const;
  // Parses the text (see above) and sets IP, unless it equals the text shown.
  void SetIPString(const std::string& text);

  std::function<void()> OnChange;
  TFieldChangeEvent OnFieldChange;

  // The field editors, for tests that type into them.
  QLineEdit* FieldEditor(int index) const { return fields_.at(index); }

 protected:
  // The control keeps its own font, whatever the form's language sets.
  void ApplyFont() override {}

 private:
  class FieldFilter;
  void Push();
  void FieldEdited(int index);
  void FinishField(int index);
  bool HandleFieldEvent(int index, void* event);  // QEvent*

  std::array<QLineEdit*, 4> fields_{};
  std::array<bool, 4> edited_{};  // typed into since the field's last notification
  uint32_t FIP = 0;               // the address last pushed to the fields
  std::array<uint8_t, 4> FFields{};
  bool creating_ = false;
  bool pushing_ = false;
  bool has_focus_ = false;
  std::unique_ptr<FieldFilter> filter_;
};
