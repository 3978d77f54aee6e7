/*
 * Converts camera device data between forms: a kind number to its one-letter series (empty for
 * unlisted kinds), six MAC bytes to colon-separated upper-case hex and hex text back to bytes, MAC
 * text to an upper-case form without separators, and an estimate of a device record's memory. The
 * functions share no state.
 */
#include "wizard/camera/dev_info.h"

#include <cctype>

#include "platform/os/ascii.h"

std::string KindToSeries(int32_t kind) {
  switch (kind) {
    case 0:
    case 5:
      return "C";
    case 1:
      return "I";
    case 2:
      return "M";
    case 3:
      return "U";
    case 4:
    case 8:
      return "H";
    case 6:
      return "E";
    case 7:
      return "F";
    case 9:
      return "D";
    case 999:
      return "X";
    default:
      return "";
  }
}

std::string MacBytesToText(const uint8_t bytes[6]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(17);
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

bool MacTextToBytes(std::string_view text, uint8_t* bytes, int last_index) {
  size_t pos = 0;
  // Fills bytes[0..last_index] two characters at a time and stops early when the text runs out,
  // leaving later bytes untouched and still returning true; "ABC" with last_index 1 gives 0xAB,
  // 0x0C.
  for (int index = 0; index <= last_index && pos < text.size(); ++index, pos += 2) {
    // A lone last character reads as a one-digit byte, as a two-character read of a short
    // text would.
    int hi = platform::os::HexDigitValue(text[pos]);
    int lo = pos + 1 < text.size() ? platform::os::HexDigitValue(text[pos + 1]) : -2;
    if (hi < 0 || lo == -1) return false;
    bytes[index] = static_cast<uint8_t>(lo == -2 ? hi : hi * 16 + lo);
  }
  return true;
}

std::string NormalizeMac(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '-' || c == ':') continue;
    // Blanks count as zero digits, so "0a- b" becomes "0A0B".
    if (c == ' ') c = '0';
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

size_t DeliveryBytes(const TDevInfo& record) {
  // RawReply's capacity is always counted, unlike the named texts below.
  size_t bytes = sizeof(TDevInfo) + 32 + record.RawReply.capacity();
  for (const std::string* text :
       {&record.Mac, &record.MacNorm, &record.SerialNo, &record.DevName, &record.Version,
        &record.IP, &record.NetMask, &record.Gateway, &record.LibText, &record.Dns1, &record.Dns2,
        &record.DdnsId, &record.DdnsPwd, &record.DdnsServer, &record.DdnsText2, &record.Reserved1,
        &record.Reserved2, &record.User, &record.Password}) {
    // Short texts live inside the record itself.
    if (text->capacity() > 15) bytes += text->capacity() + 1;
  }
  return bytes;
}
