// foundation_texts_fuzz.cpp
//
// The small text readers of the foundation units, each fed what a camera, a language file or an
// options file may hold. The first byte picks the reader; the rest is its text (two texts where
// a reader takes two, split at the first NUL). Each result is checked against its contract.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/convert.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "foundation/tools_net.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = text.find('\0');
  const std::string_view first = text.substr(0, nul);
  const std::string_view second = nul == text.npos ? std::string_view() : text.substr(nul + 1);

  switch (selector % 6) {
    case 0: {  // numbers
      int value = 0;
      const bool ok = Convert::TryStrToInt(text, value);
      Check(Convert::StrToIntDef(text, -7) == (ok ? value : -7));
      break;
    }
    case 1: {  // dotted addresses: four bytes or EConvertError, and the text back reads the same
      uint8_t addr[4] = {1, 2, 3, 4};
      try {
        TTools_Net::StrToIP(text, addr);
      } catch (const EConvertError&) {
        Check(addr[0] == 1 && addr[1] == 2 && addr[2] == 3 && addr[3] == 4);
        break;
      }
      uint8_t again[4] = {};
      TTools_Net::StrToIP(TTools_Net::IPToStr(addr), again);
      Check(std::string_view(reinterpret_cast<char*>(addr), 4) ==
            std::string_view(reinterpret_cast<char*>(again), 4));
      break;
    }
    case 2: {  // version order is antisymmetric
      const int ab = TTools_Net::CompareVersion(first, second);
      const int ba = TTools_Net::CompareVersion(second, first);
      Check(ab >= -1 && ab <= 1 && ab == -ba);
      Check(TTools_Net::CompareVersion(first, first) == 0);
      break;
    }
    case 3:  // language-file escapes never grow a text
      Check(StrRes::Unescape(text).size() <= text.size());
      break;
    case 4:  // file masks
      (void)TTools::MatchesMask(first, second);
      break;
    default: {  // splitting: the pieces and separators give the text back
      if (first.empty()) break;
      std::vector<std::string> parts;
      TTools::SplitString(second, first, parts);
      std::string joined;
      for (size_t i = 0; i < parts.size(); ++i) joined += (i ? std::string(first) : "") + parts[i];
      Check(parts.empty() || joined == second);
      break;
    }
  }
  return 0;
}
