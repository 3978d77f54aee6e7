/*
 * Converts between the programs' code-page bytes and QString. Text with no byte or character of
 * 0x80 or above takes a Latin-1 shortcut both ways. Anything else goes through UTF-8 and the os
 * code-page conversions.
 */
#include "platform/ui/text.h"

#include "platform/os/code_page.h"

namespace platform::ui {

int CodePageForCharset(int charset) {
  switch (charset) {
    case 134:
      return 936;
    case 136:
      return 950;
    case 128:
      return 932;
    case 238:
      return 1250;
    default:
      return TextCodePage();
  }
}

QString ToQt(std::string_view bytes, int code_page) {
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Every byte is below 0x80 here, so the UTF-8 round trip is skipped.
  if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::string utf8 = platform::os::CodePageToUtf8(bytes, code_page);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString ToQt(std::string_view bytes) { return ToQt(bytes, TextCodePage()); }

std::string FromQt(const QString& text) {
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  // toLatin1 keeps each of these characters as one byte, as they are all below 0x80.
  if (ascii) return text.toLatin1().toStdString();
  return platform::os::Utf8ToCodePage(text.toUtf8().toStdString(), TextCodePage());
}

}  // namespace platform::ui
