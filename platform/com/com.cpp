/*
 * Defines the interface identifiers, a length-prefixed BSTR allocator, variant setup, clearing,
 * copying and conversion, GUID text in both directions, and UTF-8/UTF-16 transcoding. A BSTR
 * points just past a 4-byte byte count at the start of a malloc block, so SysAllocStringLen,
 * SysStringLen and SysFreeString must keep to that layout, and the block must be freed only
 * through SysFreeString. A variant owns its BSTR or interface reference, which VariantClear gives
 * back. VariantCopy and ChangeType begin by reinitializing out without clearing it, so a caller
 * clears out before reusing it.
 */
#include "platform/com/com.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <limits>

#include "platform/os/ascii.h"

namespace {

// The eight trailing bytes go into Data4 in argument order, so each constant lists its groups in
// the same order as the text form.
constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c,
                        uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h) {
  return GUID{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}

}  // namespace

extern "C" {

const IID IID_NULL = {};
const IID IID_IUnknown = MakeGuid(0x00000000, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IClassFactory = MakeGuid(0x00000001, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IDispatch = MakeGuid(0x00020400, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IConnectionPointContainer =
    MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IConnectionPoint =
    MakeGuid(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IEnumConnectionPoints =
    MakeGuid(0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IEnumConnections =
    MakeGuid(0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// Our own interfaces have identities of their own: their tables differ from any other's.
const IID IID_ITypeInfo =
    MakeGuid(0x09A0B6C0, 0x7BEA, 0x4956, 0x9A, 0xFB, 0xB4, 0xB4, 0x94, 0xA1, 0x70, 0xE8);
const IID IID_IControlInfo =
    MakeGuid(0x65BB94D8, 0xD795, 0x43BA, 0xBD, 0xD9, 0x61, 0x19, 0x6B, 0x36, 0xA6, 0x0B);
const IID IID_IPropertyPage =
    MakeGuid(0xD32BF20F, 0x8E66, 0x4A71, 0x86, 0x0C, 0x9E, 0x5C, 0xBE, 0xEF, 0xF0, 0x24);
const IID IID_IHostWindow =
    MakeGuid(0xEE602B67, 0x99A3, 0x4082, 0xBE, 0x19, 0x03, 0x49, 0x6E, 0x30, 0xD9, 0xD8);
const IID IID_IMessageLoop =
    MakeGuid(0xAAB09356, 0x8C6F, 0x4711, 0xB0, 0xA5, 0x86, 0xB3, 0xB5, 0xDF, 0x4D, 0x6D);

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Rejecting longer texts keeps both the byte count (length * 2) and the block size (4 + 2 *
  // length + 2) within 32 bits.
  if (length > (std::numeric_limits<uint32_t>::max() - 6) / 2) return nullptr;
  // The byte length sits in the 4 bytes before the text.
  auto* block = static_cast<uint32_t*>(malloc(4 + size_t{length} * 2 + 2));
  if (!block) return nullptr;
  block[0] = length * 2;
  auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
  // A null text gives a zero-filled string of the requested length, not a null result.
  if (text)
    memcpy(chars, text, size_t{length} * 2);
  else
    memset(chars, 0, size_t{length} * 2);
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  // A null text yields a null BSTR, not an empty one; otherwise the length is counted up to the
  // terminating zero.
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  // Steps back over the 4-byte count to reach the start of the malloc block; a null text is
  // ignored.
  if (text) free(reinterpret_cast<uint32_t*>(text) - 1);
}

// The stored count is in bytes, so halving it gives characters; a null BSTR has length 0.
UINT SysStringLen(BSTR text) { return text ? reinterpret_cast<const uint32_t*>(text)[-1] / 2 : 0; }

void VariantInit(VARIANT* v) { memset(v, 0, sizeof *v); }

// Only a BSTR or interface variant owns anything; VariantInit then zeroes the variant, so clearing
// it a second time releases nothing.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->u.bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->u.punkVal) v->u.punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

const IID IID_IPersistState =
    MakeGuid(0xB8F88AA6, 0x2030, 0x46DA, 0xB5, 0xFD, 0xA8, 0x27, 0xF6, 0xE3, 0x5D, 0xD3);

}  // extern "C"

bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

namespace platform::com {

// The braced form is 38 characters, so the 40-byte buffer also holds the terminator.
std::string GuidToString(const GUID& g) {
  char text[40];
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
           g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
           g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<GUID> GuidFromString(std::string_view text) {
  // Fixed layout: braces at 0 and 37, dashes at 9, 14, 19 and 24, with hex digits in every other
  // position.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  static constexpr int kDashes[] = {9, 14, 19, 24};
  for (int d : kDashes)
    if (text[d] != '-') return std::nullopt;
  // Reads n hex digits at pos; 8 digits at most always fit the 64-bit value, and any non-hex
  // character rejects the whole text.
  auto hex = [&](size_t pos, size_t n, uint64_t* value) {
    *value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      int digit = os::HexDigitValue(text[i]);
      if (digit < 0) return false;
      *value = *value * 16 + digit;
    }
    return true;
  };
  GUID g{};
  uint64_t v;
  if (!hex(1, 8, &v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  // Start of each of the eight byte pairs; the gap from 22 to 25 skips the dash at 24.
  static constexpr size_t kBytePos[] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(kBytePos[i], 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Reserving s.size() always suffices, since each input byte gives at most one UTF-16 unit.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t n;
    // The lead byte sets the sequence length n and its payload bits, and each continuation byte
    // then adds 6 bits; for C3 A9, cp = (0x03 << 6) | 0x29 = 0xE9.
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by n, so an overlong C0 80 (cp 0, below 0x80) is rejected. On any failure
    // only the lead byte is consumed, so the following bytes are examined again and each bad byte
    // gives one U+FFFD.
    if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // For U+1F600, cp - 0x10000 = 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and the low unit
    // is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate joins only with an immediately following low one: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. Any other surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Empty text still allocates a block, so a Bstr built from text never holds null unless allocation
// failed, and then it throws.
Bstr::Bstr(std::u16string_view text) : text_(SysAllocStringLen(text.data(), text.size())) {
  if (!text_) throw std::bad_alloc();
}

Bstr Bstr::Attach(BSTR text) {
  Bstr b;
  b.text_ = text;
  return b;
}

// The self-move check keeps the object from freeing the text it would go on holding.
Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(text_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

// The old text is freed first, so a callee writing through the pointer cannot leak it.
BSTR* Bstr::out() {
  SysFreeString(std::exchange(text_, nullptr));
  return &text_;
}

VARIANT MakeI4(int32_t value) {
  VARIANT v;
  // Zeroing first leaves the union bytes beyond the member that is set as zeros.
  VariantInit(&v);
  v.vt = VT_I4;
  v.u.lVal = value;
  return v;
}

VARIANT MakeBool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.u.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT MakeBstr(std::u16string_view text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The temporary Bstr throws on allocation failure; Detach passes ownership to the variant, which
  // VariantClear later frees.
  v.u.bstrVal = Bstr(text).Detach();
  return v;
}

HRESULT VariantCopy(VARIANT* out, const VARIANT& in) {
  VariantInit(out);
  *out = in;
  if (in.vt == VT_BSTR && in.u.bstrVal) {
    out->u.bstrVal = SysAllocStringLen(in.u.bstrVal, SysStringLen(in.u.bstrVal));
    // When duplication fails, out is reset to empty so it never shares the source's string.
    if (!out->u.bstrVal) {
      VariantInit(out);
      return E_OUTOFMEMORY;
    }
  } else if ((in.vt == VT_UNKNOWN || in.vt == VT_DISPATCH) && in.u.punkVal) {
    in.u.punkVal->AddRef();
  }
  return S_OK;
}

namespace {

// The integer value of a variant that reads as one.
HRESULT ToInt(const VARIANT& in, int32_t* value) {
  // VT_BOOL maps to -1 or 0, so true converts to the number -1.
  switch (in.vt) {
    case VT_EMPTY:
      *value = 0;
      return S_OK;
    case VT_I4:
      *value = in.u.lVal;
      return S_OK;
    case VT_I2:
      *value = in.u.iVal;
      return S_OK;
    case VT_BOOL:
      *value = in.u.boolVal ? -1 : 0;
      return S_OK;
    case VT_BSTR: {
      std::string text = Utf16ToUtf8(
          std::u16string_view(in.u.bstrVal ? in.u.bstrVal : u"", SysStringLen(in.u.bstrVal)));
      // Spaces are trimmed at both ends; an empty or all-space string (including a null BSTR) is a
      // type mismatch.
      size_t b = text.find_first_not_of(' ');
      size_t e = text.find_last_not_of(' ');
      if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
      std::string_view digits(text.data() + b, e - b + 1);
      // std::from_chars accepts a leading '-' but not '+', hence the strip: " +42 " reads as 42,
      // while "12a" leaves characters over and fails.
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      int64_t wide = 0;
      // Parsing into 64 bits lets a value such as 3000000000 be reported as overflow by the range
      // check below, not as a type mismatch.
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wide);
      if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
      if (ec != std::errc() || end != digits.data() + digits.size()) return DISP_E_TYPEMISMATCH;
      if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return DISP_E_OVERFLOW;
      *value = static_cast<int32_t>(wide);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

// out is left empty when the conversion fails.
HRESULT ChangeType(const VARIANT& in, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  switch (vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_I4: {
      int32_t value;
      HRESULT hr = ToInt(in, &value);
      if (FAILED(hr)) return hr;
      *out = MakeI4(value);
      return S_OK;
    }
    case VT_BOOL: {
      int32_t value;
      HRESULT hr = ToInt(in, &value);
      if (FAILED(hr)) return hr;
      *out = MakeBool(value != 0);
      return S_OK;
    }
    case VT_BSTR: {
      // Text to text is a deep copy; empty becomes an empty string, and other inputs print as
      // decimal, so true becomes "-1".
      if (in.vt == VT_BSTR) return VariantCopy(out, in);
      if (in.vt == VT_EMPTY) {
        *out = MakeBstr(u"");
        return S_OK;
      }
      int32_t value;
      HRESULT hr = ToInt(in, &value);
      if (FAILED(hr)) return hr;
      *out = MakeBstr(Utf8ToUtf16(std::to_string(value)));
      return S_OK;
    }
    // Any other target type is refused, with out still empty.
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace platform::com
