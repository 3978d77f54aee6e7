// Qt's own texts follow the programs' language: message-box buttons and the file dialog's
// labels are translated from Qt's translation files, and English removes them again. The file
// dialog shows each filter as the form names it.
#include "platform/ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"

namespace {

using platform::ui::UseQtTranslations;

std::string CancelText() {
  QMessageBox box;
  return box.addButton(QMessageBox::Cancel)->text().toStdString();
}

TEST(QtTranslations, FollowTheLanguage) {
  struct Case {
    const char* code;
    const char* cancel;   // the message box's Cancel button
    const char* look_in;  // the file dialog's "Look in:" label
  };
  const Case cases[] = {
      {"pl", "Anuluj", "Szukaj w:"},
      {"cn", "\xE5\x8F\x96\xE6\xB6\x88", nullptr},  // 取消
      {"b5", "\xE5\x8F\x96\xE6\xB6\x88", nullptr},
      {"en", "&Cancel", "Look in:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_TRUE(UseQtTranslations(c.code));
    const std::string cancel = CancelText();
    // Qt may add or drop the mnemonic's "&" (and, in Chinese, "(&C)"); the word is what counts.
    EXPECT_NE(cancel.find(std::string(c.cancel).substr(std::string(c.cancel)[0] == '&')),
              std::string::npos)
        << cancel;
    const std::string look_in =
        QCoreApplication::translate("QFileDialog", "Look in:").toStdString();
    if (c.look_in) {
      EXPECT_EQ(look_in, c.look_in);
    } else {
      EXPECT_NE(look_in, "Look in:");
    }
  }
  EXPECT_FALSE(UseQtTranslations("xx"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
}

// The filter reads as the form gives it ("*.txt", "Text files"), not with Qt's pattern list
// added ("*.txt (*.txt)"); the form's filter index is the one chosen.
TEST(FileDialog, FiltersReadAsTheFormGivesThem) {
  struct Case {
    const char* filter;
    int index;
    std::vector<std::string> shown;
    const char* chosen;
  };
  const Case cases[] = {
      {"*.txt|*.txt", 1, {"*.txt"}, "*.txt"},
      {"Text files|*.txt|All files|*.*", 2, {"Text files", "All files"}, "All files"},
      {"Firmware|*.bin;*.pk2", 1, {"Firmware"}, "Firmware"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    platform::ui::FileDialogRequest request;
    request.filter = c.filter;
    request.filter_index = c.index;
    QFileDialog dialog;
    platform::ui::PrepareFileDialog(dialog, request);
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < types->count(); ++i) shown.push_back(types->itemText(i).toStdString());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(types->currentText().toStdString(), c.chosen);
  }
}

}  // namespace
