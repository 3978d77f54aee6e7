/*
 * Maps the programs' language codes to Qt locales, installs Qt's translation file for the chosen
 * language, and writes a folder's type and a file's size in that language. UseQtTranslations
 * stores the code in g_code and swaps the one installed translator. ProgramLocale, FolderTypeText
 * and FileSizeText read g_code, so they give English ("en") until UseQtTranslations has run.
 */
#include "platform/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <memory>

namespace platform::ui {
namespace {

std::unique_ptr<QTranslator> g_translator;  // the one installed, if any
std::string g_code = "en";                  // the language put in place last

}  // namespace

// Only these three codes have a Qt locale; "en" and any unknown code give "", which
// UseQtTranslations and LocaleForLanguage treat as English.
std::string QtLocaleForLanguage(std::string_view code) {
  if (code == "cn") return "zh_CN";
  if (code == "b5") return "zh_TW";
  if (code == "pl") return "pl";
  return "";
}

QLocale LocaleForLanguage(std::string_view code) {
  const std::string name = QtLocaleForLanguage(code);
  if (name.empty()) return QLocale(QLocale::English, QLocale::UnitedStates);
  return QLocale(QString::fromStdString(name));
}

QLocale ProgramLocale() { return LocaleForLanguage(g_code); }

QString FolderTypeText() {
  if (g_code == "cn") return QStringLiteral(u"文件夹");
  if (g_code == "b5") return QStringLiteral(u"資料夾");
  return QStringLiteral(u"Folder");  // Polish says "folder" too
}

QString FileSizeText(qint64 bytes) {
  const QLocale locale = ProgramLocale();
  // Negative sizes and sizes from 1024 on use Qt's formattedDataSize (3000 gives "2.93 KiB" in
  // en_US); only 0 to 1023 take the language's word.
  if (bytes < 0 || bytes >= 1024) return locale.formattedDataSize(bytes);
  QString unit;
  if (g_code == "cn") {
    unit = QStringLiteral(u"字节");
  } else if (g_code == "b5") {
    unit = QStringLiteral(u"位元組");
  } else if (g_code == "pl") {
    // 1 bajt; 2-4, 22-24, 32-34... bajty; every other number bajtów.
    const qint64 tens = bytes % 100;
    const qint64 ones = bytes % 10;
    if (bytes == 1) {
      unit = QStringLiteral(u"bajt");
    } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
      unit = QStringLiteral(u"bajty");
    } else {
      unit = QStringLiteral(u"bajtów");
    }
  } else {
    unit = bytes == 1 ? QStringLiteral(u"byte") : QStringLiteral(u"bytes");
  }
  return locale.toString(bytes) + QLatin1Char(' ') + unit;
}

bool UseQtTranslations(std::string_view code) {
  // The code is stored before any lookup, so the locale and texts follow it even when no
  // translation file is found.
  g_code = std::string(code);
  // The old translator is removed from Qt before its object is freed, and English leaves none
  // installed.
  if (g_translator) {
    QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
  }
  const std::string locale = QtLocaleForLanguage(code);
  // Codes without a Qt locale install nothing; only "en" counts as success.
  if (locale.empty()) return code == "en";
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + QString::fromStdString(locale);
  // Qt's own folder first; Debian keeps the files there.
  const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                             QStringLiteral("/usr/share/qt6/translations")};
  for (const QString& folder : folders) {
    // On a successful load the translator is installed and kept alive in g_translator; if no
    // folder has the file, it is freed on return.
    if (translator->load(name, folder)) {
      QCoreApplication::installTranslator(translator.get());
      g_translator = std::move(translator);
      return true;
    }
  }
  return false;
}

}  // namespace platform::ui
