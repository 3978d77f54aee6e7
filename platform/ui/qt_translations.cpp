#include "platform/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <memory>

namespace platform::ui {
namespace {

std::unique_ptr<QTranslator> g_translator;  // the one installed, if any

}  // namespace

std::string QtLocaleForLanguage(std::string_view code) {
  if (code == "cn") return "zh_CN";
  if (code == "b5") return "zh_TW";
  if (code == "pl") return "pl";
  return "";
}

bool UseQtTranslations(std::string_view code) {
  if (g_translator) {
    QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
  }
  const std::string locale = QtLocaleForLanguage(code);
  if (locale.empty()) return code == "en";
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + QString::fromStdString(locale);
  // Qt's own folder first; Debian keeps the files there.
  const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                             QStringLiteral("/usr/share/qt6/translations")};
  for (const QString& folder : folders) {
    if (translator->load(name, folder)) {
      QCoreApplication::installTranslator(translator.get());
      g_translator = std::move(translator);
      return true;
    }
  }
  return false;
}

}  // namespace platform::ui
