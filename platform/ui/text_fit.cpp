#include "platform/ui/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/component.h"
#include "platform/ui/controls.h"
#include "platform/ui/text.h"

namespace platform::ui {

namespace {

// The clear room a person needs to see between a label's text and the control beside it, and
// between a button's caption and each side of its frame.
constexpr int kLabelGap = 8;
constexpr int kCaptionMargin = 6;

// The lines a word-wrapped label breaks each paragraph of `text` into, as it draws them.
std::vector<QStringList> WrappedParagraphs(const QFont& font, int width, const QString& text) {
  std::vector<QStringList> paragraphs;
  for (const QString& paragraph : text.split('\n')) {
    QStringList lines;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    paragraphs.push_back(lines);
  }
  return paragraphs;
}

// The room a text needs on one line per line break.
QSize LinesSize(const QFontMetrics& fm, const QString& text) {
  int width = 0;
  const QStringList lines = text.split('\n');
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
  return QSize(width, fm.lineSpacing() * int(lines.size()));
}

// A button's caption as shown: "&" marks the access key, "&&" is a literal "&".
QString ShownCaption(QString text) {
  text.replace("&&", QChar(0x1F));
  text.remove('&');
  text.replace(QChar(0x1F), '&');
  return text;
}

class Checker {
 public:
  std::vector<std::string> problems;

  void Walk(TControl& control) {
    Check(control);
    for (int i = 0; i < control.ControlCount(); ++i) Walk(*control.Controls(i));
  }

  void Report(TControl& control, const QString& text, const std::string& what) {
    problems.push_back(control.Name() + " \"" + text.toStdString() + "\": " + what);
  }

  void CheckWidth(TControl& control, const QString& text, int needed, int width) {
    if (needed > width) {
      Report(control, text,
             "needs " + std::to_string(needed) + " pixels, has " + std::to_string(width));
    }
  }

  void CheckWrapped(TControl& control, const QLabel& label, const QString& text) {
    const QFontMetrics fm = label.fontMetrics();
    const QRect room(0, 0, label.width(), 100000);
    const QRect needed = fm.boundingRect(room, Qt::TextWordWrap | label.alignment(), text);
    if (needed.height() > label.height()) {
      Report(control, text,
             "needs " + std::to_string(needed.height()) + " pixels of height, has " +
                 std::to_string(label.height()));
    }
    // A word longer than the line runs out of the label.
    CheckWidth(control, text, needed.width(), label.width());
    // A paragraph that wraps leaves more than a character or two on its last line.
    QString cleaned = text;
    cleaned.remove('\r');
    for (const QStringList& lines : WrappedParagraphs(label.font(), label.width(), cleaned)) {
      if (lines.size() < 2) continue;
      const QString last = lines.back().trimmed();
      if (last.size() <= 2) {
        Report(control, text, "leaves \"" + last.toStdString() + "\" alone on its last line");
      }
    }
  }

  // The rectangle the label's text covers, in its parent's coordinates.
  static QRect InkRect(const QLabel& label, const QString& text) {
    const QSize size = LinesSize(label.fontMetrics(), text);
    const QRect g = label.geometry();
    int left = g.left();
    if (label.alignment() & Qt::AlignRight) left = g.right() + 1 - size.width();
    if (label.alignment() & Qt::AlignHCenter) left = g.left() + (g.width() - size.width()) / 2;
    return QRect(left, g.top(), size.width(), std::min(size.height(), g.height()));
  }

  void CheckLabel(TControl& control, const QLabel& label) {
    const QString text = label.text();
    if (text.isEmpty()) return;
    if (label.wordWrap()) return CheckWrapped(control, label, text);
    const QRect ink = InkRect(label, text);
    CheckWidth(control, text, ink.width(), label.width());
    TControl* parent = control.Parent();
    if (!parent || !control.Visible()) return;
    const int room = parent->ClientWidget() ? parent->ClientWidget()->width() : parent->Width();
    if (ink.left() < 0 || ink.right() >= room) {
      Report(control, text,
             "runs out of its parent at " + std::to_string(ink.right() + 1) + " of " +
                 std::to_string(room));
    }
    // The side the text runs towards keeps clear room; a picture or box placed just before
    // a label belongs to it.
    const bool runs_left = label.alignment() & Qt::AlignRight;
    const QRect clear = ink.adjusted(runs_left ? -kLabelGap : 0, 0, runs_left ? 0 : kLabelGap, 0);
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* other = parent->Controls(i);
      if (other == &control || !other->Visible() || !other->Widget()) continue;
      const QRect beside = other->Widget()->geometry();
      if (ink.intersects(beside)) {
        Report(control, text, "runs into " + other->Name());
      } else if (clear.intersects(beside)) {
        Report(control, text, "touches " + other->Name());
      }
    }
  }

  void Check(TControl& control) {
    QWidget* w = control.Widget();
    if (!w) return;
    const QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A panel's caption is a label inside it, measured with the panel below.
      CheckLabel(control, *label);
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      const QString text = ShownCaption(check->text());
      if (text.isEmpty()) return;
      CheckWidth(control, text,
                 style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
                     fm.horizontalAdvance(text),
                 w->width());
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      const QString text = ShownCaption(radio->text());
      if (text.isEmpty()) return;
      CheckWidth(control, text,
                 style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                     style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
                     fm.horizontalAdvance(text),
                 w->width());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      const QString text = ShownCaption(push->text());
      if (text.isEmpty()) return;
      const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
      CheckWidth(control, text, fm.horizontalAdvance(text) + icon + 2 * kCaptionMargin, w->width());
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
      const QString text = ShownCaption(tool->text());
      if (text.isEmpty()) return;
      CheckWidth(control, text, fm.horizontalAdvance(text) + 2 * kCaptionMargin, w->width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      const QString text = ShownCaption(group->title());
      if (text.isEmpty()) return;
      CheckWidth(control, text, fm.horizontalAdvance(text) + 16, w->width());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Every line of a drop-down list reads whole in its box (the arrow takes its room).
      const int arrow = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w) + 10;
      for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        CheckWidth(control, text, fm.horizontalAdvance(text) + arrow, w->width());
      }
      if (const QString hint = combo->placeholderText(); !hint.isEmpty()) {
        CheckWidth(control, hint, fm.horizontalAdvance(hint) + arrow, w->width());
      }
    } else if (!control.Caption().empty() && dynamic_cast<TPanel*>(&control)) {
      // The caption has the panel's inside less the room kept for a picture.
      const QString text = ShownCaption(ToQt(control.Caption(), control.CaptionCodePage()));
      int room = w->contentsRect().width();
      if (QLayout* layout = w->layout()) {
        room -= layout->contentsMargins().left() + layout->contentsMargins().right();
      }
      CheckWidth(control, text, LinesSize(fm, text).width() + 4, room);
    }
  }
};

}  // namespace

std::vector<std::string> TextFitProblems(TControl& root) {
  Checker checker;
  checker.Walk(root);
  return checker.problems;
}

std::vector<std::string> WrappedTextFitProblems(TControl& label, const std::string& text) {
  Checker checker;
  if (auto* l = qobject_cast<QLabel*>(label.Widget())) {
    checker.CheckWrapped(label, *l, ToQt(text));
  }
  return checker.problems;
}

}  // namespace platform::ui
