// The message boxes the Qt service shows: wide enough that a window manager's title bar shows
// the whole title, however short the text.
#include "platform/ui/dialog_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <string>

#include "platform/ui/text.h"

namespace {

// What a title bar takes besides its title: an icon and three buttons (minimise, maximise,
// close) of about 18 px each, plus the frame's padding, on one side; a bar that centres its
// title over the whole bar (openbox) needs that room on both sides.
constexpr int kOneSideOfTheBar = 60;

struct Shown {
  int width = 0;
  std::string text;
};

// Shows a box through the Qt service and reads it back once it is on screen.
Shown ShowBox(const std::string& text, const std::string& caption) {
  Shown shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    shown.width = box->width();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      shown.text = platform::ui::FromQt(label->text());
    }
    box->accept();
  });
  poll.start(10);
  platform::ui::MessageBox(text, caption, platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  return shown;
}

TEST(MessageBox, WideEnoughForItsTitle) {
  struct Case {
    const char* text;
    const char* caption;
  };
  const Case cases[] = {
      {"Upgrade success!", "Information"},
      {"OK", "Informacja"},
      {"Upgrade failed!", "A title much longer than the text of the box"},
      {"A text longer than its title, which the box wraps at its own width: a line or two of "
       "words that go on and on while the title stays short.",
       "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const Shown shown = ShowBox(c.text, c.caption);
    EXPECT_EQ(shown.text, c.text);
    QFont bold = QApplication::font("QMessageBox");
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(c.caption));
    EXPECT_GE(shown.width, title + 2 * kOneSideOfTheBar) << shown.width;
  }
}

}  // namespace
