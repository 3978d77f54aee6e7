// Qt's own texts follow the programs' language: message-box buttons and the file dialog's
// labels are translated from Qt's translation files, and English removes them again. The file
// dialog shows each filter as the form names it, says what it does in its title, and lists
// sizes, types and dates in the language, in columns wide enough for them.
#include "platform/ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QVariant>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/os/test_temp_dir.h"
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

// A file's size reads in the language, its word in the form the number takes; from 1 KiB on,
// Qt's units.
TEST(FileDialog, SizesInTheLanguage) {
  struct Case {
    const char* code;
    qint64 bytes;
    const char* text;  // UTF-8
  };
  const Case cases[] = {
      {"en", 1, "1 byte"},
      {"en", 3, "3 bytes"},
      {"en", 1023, "1,023 bytes"},
      {"en", 3000, "2.93 KiB"},
      {"cn", 3, "3 \xE5\xAD\x97\xE8\x8A\x82"},                 // 字节
      {"b5", 3, "3 \xE4\xBD\x8D\xE5\x85\x83\xE7\xB5\x84"},  // 位元組
      {"b5", 1, "1 \xE4\xBD\x8D\xE5\x85\x83\xE7\xB5\x84"},
      {"pl", 1, "1 bajt"},
      {"pl", 3, "3 bajty"},
      {"pl", 5, "5 bajt\xC3\xB3w"},
      {"pl", 12, "12 bajt\xC3\xB3w"},
      {"pl", 22, "22 bajty"},
      {"pl", 0, "0 bajt\xC3\xB3w"},
      {"pl", 3000, "2,93 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.bytes));
    UseQtTranslations(c.code);
    EXPECT_EQ(platform::ui::FileSizeText(c.bytes).toStdString(), c.text);
  }
  UseQtTranslations("en");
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

// The real file dialog, in each language: its title says Open (or Save As), a folder's type,
// a file's size, type and date read in the language, and every column holds what it shows.
TEST(FileDialog, ListsInTheProgramsLanguage) {
  platform::os::TestTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directory(dir.Join("photos"));
  std::ofstream(dir.Join("camera.bin"), std::ios::binary) << std::string(100, 'x');
  const QDate written =
      QFileInfo(QString::fromStdString(dir.Join("camera.bin"))).lastModified().date();
  // The dialog takes the font of the window it belongs to, the language's font; the widths its
  // columns had when it last closed come back from Qt's settings, which it starts without here
  // and which get back what they held at the end.
  const QFont font = QApplication::font();
  QSettings qt_settings(QSettings::UserScope, QStringLiteral("QtProject"));
  std::map<QString, QVariant> kept;
  qt_settings.beginGroup(QStringLiteral("FileDialog"));
  for (const QString& key : qt_settings.allKeys()) kept[key] = qt_settings.value(key);
  qt_settings.endGroup();
  qt_settings.remove(QStringLiteral("FileDialog"));
  qt_settings.sync();
  struct Case {
    const char* code;
    const char* face;
    int size_pt;
    const char* folder;  // UTF-8
    const char* size;
  };
  const Case cases[] = {
      {"en", "Tahoma", 8, "Folder", "100 bytes"},
      {"cn", "SimSun", 9, "\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9",                 // 文件夹
       "100 \xE5\xAD\x97\xE8\x8A\x82"},                                           // 100 字节
      {"b5", "PMingLiU", 9, "\xE8\xB3\x87\xE6\x96\x99\xE5\xA4\xBE",                 // 資料夾
       "100 \xE4\xBD\x8D\xE5\x85\x83\xE7\xB5\x84"},                                  // 100 位元組
      {"pl", "Tahoma", 8, "Folder", "100 bajt\xC3\xB3w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    platform::ui::UseQtTranslations(c.code);
    QApplication::setFont(QFont(c.face, c.size_pt));
    std::string title;
    std::map<std::string, std::vector<std::string>> rows;  // name: size, type, date
    std::vector<std::string> cut;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* view = dialog->findChild<QTreeView*>("treeView");
      ASSERT_NE(view, nullptr);
      const QAbstractItemModel* model = view->model();
      const QModelIndex root = view->rootIndex();
      bool ready = model->rowCount(root) == 2;
      for (int row = 0; ready && row < 2; ++row) {
        ready = !model->index(row, 2, root).data().toString().isEmpty();
      }
      const bool late = std::chrono::steady_clock::now() >= give_up;
      if (!ready && !late) return;
      // The view lays its columns out a moment after the model fills in a row: measured on
      // every tick until nothing is cut; what is cut counts only once the time is up.
      title = dialog->windowTitle().toStdString();
      rows.clear();
      cut.clear();
      const QFontMetrics fm(view->font());
      const QHeaderView* header = view->header();
      for (int column = 0; column < 4; ++column) {
        const QString heading = model->headerData(column, Qt::Horizontal).toString();
        if (QFontMetrics(header->font()).horizontalAdvance(heading) + 8 >
            header->sectionSize(column)) {
          cut.push_back(heading.toStdString());
        }
      }
      for (int row = 0; row < model->rowCount(root); ++row) {
        std::vector<std::string>& cells =
            rows[model->index(row, 0, root).data().toString().toStdString()];
        for (int column = 1; column < 4; ++column) {
          const QString text = model->index(row, column, root).data().toString();
          cells.push_back(text.toStdString());
          if (fm.horizontalAdvance(text) + 6 > header->sectionSize(column))
            cut.push_back(text.toStdString());
        }
      }
      if (header->length() > view->viewport()->width())
        cut.push_back("columns wider than the list");
      if (!cut.empty() && !late) return;
      poll.stop();
      dialog->reject();
    });
    poll.start(20);
    platform::ui::FileDialogRequest request;
    request.initial_dir = dir.path();
    request.filter = "Upgrade package(*.bin)|*.bin";
    EXPECT_EQ(platform::ui::Dialogs().FileDialog(request), std::nullopt);

    EXPECT_EQ(title, QCoreApplication::translate("QFileDialog", "Open").toStdString());
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows["photos"].size(), 3u);
    EXPECT_EQ(rows["photos"][1], c.folder);
    ASSERT_EQ(rows["camera.bin"].size(), 3u);
    EXPECT_EQ(rows["camera.bin"][0], c.size);
    if (std::string(c.code) != "en") {
      EXPECT_NE(rows["camera.bin"][1], "unknown");
    }
    const QString date =
        platform::ui::LocaleForLanguage(c.code).toString(written, QLocale::ShortFormat);
    EXPECT_EQ(rows["camera.bin"][2].rfind(date.toStdString(), 0), 0u) << rows["camera.bin"][2];
    EXPECT_TRUE(cut.empty()) << cut.front();

    // A save dialog says so.
    QFileDialog save;
    request.save = true;
    platform::ui::PrepareFileDialog(save, request);
    EXPECT_EQ(save.windowTitle(), QCoreApplication::translate("QFileDialog", "Save As"));
  }
  platform::ui::UseQtTranslations("en");
  QApplication::setFont(font);
  qt_settings.sync();
  qt_settings.remove(QStringLiteral("FileDialog"));
  for (const auto& [key, value] : kept) qt_settings.setValue("FileDialog/" + key, value);
}

}  // namespace
