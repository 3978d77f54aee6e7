// ip_edit.cpp
#include "wizard/pages/ip_edit.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

std::optional<uint32_t> ParseDottedIPv4(std::string_view text) {
  if (text.size() > 15 || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  in_addr addr{};
  if (inet_pton(AF_INET, s.c_str(), &addr) != 1) return std::nullopt;
  return ntohl(addr.s_addr);
}

std::string DottedIPv4(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

namespace {

// The fields are named field0 to field3, and the TIPEdit constructor finds them again by these
// names, so the names and the count of four must stay in step. The validator admits up to three
// digits, so 300 gets through and FieldEdited lowers it.
std::unique_ptr<QWidget> MakeFrame() {
  auto frame = std::make_unique<QFrame>();
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  frame->setAutoFillBackground(true);
  frame->setBackgroundRole(QPalette::Base);
  auto* layout = new QHBoxLayout(frame.get());
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      auto* dot = new QLabel(QStringLiteral("."), frame.get());
      layout->addWidget(dot);
    }
    auto* field = new QLineEdit(frame.get());
    field->setObjectName(QStringLiteral("field%1").arg(i));
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), field));
    field->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(field, 1);
  }
  return frame;
}

// The number a field shows; an empty field counts as 0.
int FieldValue(const QLineEdit* field) {
  const QString t = field->text();
  // Because values above 255 read as 255, the casts to uint8_t in FinishField and IP() cannot
  // wrap.
  return t.isEmpty() ? 0 : std::min(t.toInt(), 255);
}

}  // namespace

// Installed on all four fields. It maps the watched object to its index and returns
// HandleFieldEvent's answer, so a true result swallows the event before the QLineEdit sees it. Any
// other object passes through untouched.
class TIPEdit::FieldFilter : public QObject {
 public:
  explicit FieldFilter(TIPEdit* owner) : owner_(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    for (int i = 0; i < 4; ++i) {
      if (watched == owner_->fields_[i]) return owner_->HandleFieldEvent(i, event);
    }
    return false;
  }

 private:
  TIPEdit* owner_;
};

TIPEdit::TIPEdit(TComponent* AOwner) : TControl(AOwner, MakeFrame()) {
  filter_ = std::make_unique<FieldFilter>(this);
  for (int i = 0; i < 4; ++i) {
    QLineEdit* field = Widget()->findChild<QLineEdit*>(QStringLiteral("field%1").arg(i));
    fields_[i] = field;
    field->installEventFilter(filter_.get());
    // textEdited fires only for user edits, not for setText, so only typing marks a field as
    // edited.
    QObject::connect(field, &QLineEdit::textEdited, [this, i] { FieldEdited(i); });
    // Clearing a field or the 255 clamp raises OnChange from here. Push silences this handler with
    // pushing_ and reports once for all four fields.
    QObject::connect(field, &QLineEdit::textChanged, [this] {
      if (!pushing_ && !creating_ && OnChange) OnChange();
    });
  }
  SetBounds(Left(), Top(), 152, 25);
  // With FFields all zero this shows "0" in each field, and creating_ keeps that from raising
  // OnChange.
  creating_ = true;
  Push();
  creating_ = false;
}

TIPEdit::~TIPEdit() {
  // filter_ is destroyed with this object, but the fields live until the base destroys the frame,
  // so the filter must be taken off them first.
  for (QLineEdit* field : fields_) {
    if (field) field->removeEventFilter(filter_.get());
  }
  // The fields go with the frame, which the base destroys; stop their signals reaching us.
  for (QLineEdit* field : fields_) {
    if (field) QObject::disconnect(field, nullptr, nullptr, nullptr);
  }
}

// This goes by the text, unlike IP(), so fields showing "0" are not blank.
bool TIPEdit::Blank() const {
  for (const QLineEdit* field : fields_) {
    if (!field->text().isEmpty()) return false;
  }
  return true;
}

uint8_t TIPEdit::Field(int index) const { return index >= 0 && index < 4 ? FFields[index] : 0; }

void TIPEdit::SetField(int index, uint8_t value) {
  // An equal value returns without Push, so no OnChange is raised.
  if (index < 0 || index >= 4 || FFields[index] == value) return;
  FFields[index] = value;
  Push();
}

uint32_t TIPEdit::IP() const {
  uint32_t ip = 0;
  // This reads the shown texts rather than FFields, so it includes typing that has not been
  // finished yet. Example: "10", "255", "" and "" give 0x0AFF0000.
  for (const QLineEdit* field : fields_) ip = (ip << 8) | static_cast<uint32_t>(FieldValue(field));
  return ip;
}

void TIPEdit::SetIP(uint32_t value) {
  // Typing changes what is shown but not FIP: setting the last pushed address again must
  // still put it back over what the user typed.
  if (value == FIP && value == IP()) return;
  // Byte i is value >> (24 - 8i), and the cast keeps its low 8 bits. Example: 0x0A000001 gives 10,
  // 0, 0 and 1.
  for (int i = 0; i < 4; ++i) FFields[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  Push();
}

std::string TIPEdit::IPString() const { return DottedIPv4(IP()); }

void TIPEdit::SetIPString(const std::string& text) {
  if (text == IPString()) return;
  // Text that does not parse becomes 0xFFFFFFFF, which is shown as 255.255.255.255.
  SetIP(ParseDottedIPv4(text).value_or(0xFFFFFFFFu));
}

void TIPEdit::Push() {
  FIP = 0;
  for (uint8_t b : FFields) FIP = (FIP << 8) | b;
  bool changed = false;
  pushing_ = true;
  for (int i = 0; i < 4; ++i) {
    const QString text = QString::number(FFields[i]);
    if (fields_[i]->text() != text) {
      fields_[i]->setText(text);
      changed = true;
    }
    // The shown text now matches FFields, so a later FocusOut raises no OnFieldChange for this
    // field.
    edited_[i] = false;
  }
  pushing_ = false;
  if (changed && !creating_ && OnChange) OnChange();
}

void TIPEdit::FieldEdited(int index) {
  QLineEdit* field = fields_[index];
  edited_[index] = true;
  // setText raises textChanged but not textEdited, so this method does not run again for the
  // clamp.
  if (!field->text().isEmpty() && field->text().toInt() > 255) {
    field->setText(QStringLiteral("255"));  // textChanged reports it
  }
  // A full field moves on, as the system control does.
  if (field->text().size() == 3 && index < 3 && field->cursorPosition() == 3) {
    fields_[index + 1]->setFocus(Qt::TabFocusReason);
    fields_[index + 1]->selectAll();
    // If the focus move already sent FocusOut, FinishField ran there and this call finds edited_
    // false. Either way the field is reported once.
    FinishField(index);
  }
}

void TIPEdit::FinishField(int index) {
  // Focus passing through a field that was not typed into raises nothing. Only FFields is updated
  // here, not FIP, and SetIP relies on that.
  if (!edited_[index]) return;
  edited_[index] = false;
  const uint8_t value = static_cast<uint8_t>(FieldValue(fields_[index]));
  FFields[index] = value;
  if (OnFieldChange) OnFieldChange(this, static_cast<uint8_t>(index), value);
}

bool TIPEdit::HandleFieldEvent(int index, void* raw) {
  auto* event = static_cast<QEvent*>(raw);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Period || key->key() == Qt::Key_Enter ||
          key->key() == Qt::Key_Return) {
        FinishField(index);
        if (key->key() == Qt::Key_Period) {
          // An empty field keeps the focus, so "." cannot skip a field that was left empty.
          if (index < 3 && !fields_[index]->text().isEmpty()) {
            fields_[index + 1]->setFocus(Qt::TabFocusReason);
            fields_[index + 1]->selectAll();
          }
          return true;  // a dot is never part of a number
        }
      }
      break;
    }
    case QEvent::FocusIn:
      // has_focus_ makes OnEnter fire only when the focus comes from outside the control, not when
      // it moves between fields.
      if (!has_focus_) {
        has_focus_ = true;
        if (OnEnter) OnEnter();
      }
      break;
    case QEvent::FocusOut: {
      FinishField(index);
      QWidget* now = QApplication::focusWidget();
      // The control counts as left when the focus is now on no widget, on this same field, or
      // outside the frame.
      const bool inside = now && now != fields_[index] && Widget() && Widget()->isAncestorOf(now);
      if (!inside && has_focus_) {
        has_focus_ = false;
        if (OnExit) OnExit();
      }
      break;
    }
    default:
      break;
  }
  return false;
}
