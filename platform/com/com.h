// com.h
//
// C++ helpers over the component layer's binary face (com_abi.h): GUID text, BSTR and UTF-8,
// an owning interface pointer, variants, and the module count that decides whether a library
// that serves classes may be unloaded.
//
// Thread-safe, except that one ComPtr or Bstr object belongs to one thread at a time.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com_abi.h"

bool operator==(const GUID& a, const GUID& b);

namespace platform::com {

// "{91D47772-CF16-44B1-95C0-AE6C91284640}": upper-case hex in braces.
std::string GuidToString(const GUID& guid);
// Reads the form above (braces required, either case); nullopt otherwise.
std::optional<GUID> GuidFromString(std::string_view text);

// UTF-8 at the edge: invalid bytes become U+FFFD going in, lone surrogates likewise coming out.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A BSTR it owns.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  static Bstr FromUtf8(std::string_view utf8) { return Bstr(Utf8ToUtf16(utf8)); }
  // Takes ownership of `text`.
  static Bstr Attach(BSTR text);
  ~Bstr() { SysFreeString(text_); }
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return text_; }
  BSTR* out();  // frees the current text; for a callee to fill in
  BSTR Detach() { return std::exchange(text_, nullptr); }
  std::u16string_view view() const { return {text_ ? text_ : u"", SysStringLen(text_)}; }
  std::string Utf8() const { return Utf16ToUtf8(view()); }

 private:
  BSTR text_ = nullptr;
};

// A counted interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes one more reference.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over the reference the caller holds.
  static ComPtr Attach(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a callee that hands out a reference.
  T** out() {
    Reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  T* Detach() { return std::exchange(p_, nullptr); }
  // QueryInterface into `target`.
  template <typename U>
  HRESULT As(const IID& iid, ComPtr<U>* target) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, target->out_void());
  }

 private:
  T* p_ = nullptr;
};

// Variant construction; the caller owns the result (VariantClear).
VARIANT MakeI4(int32_t value);
VARIANT MakeBool(bool value);
VARIANT MakeBstr(std::u16string_view text);
// Converts `in` to `vt` (VT_I4, VT_BSTR, VT_BOOL, VT_EMPTY) into `out`, which the caller
// clears. I2 and BOOL read as I4; a BSTR reads as I4 only when it holds a whole decimal number
// in range. DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_BADVARTYPE otherwise.
HRESULT ChangeType(const VARIANT& in, VARTYPE vt, VARIANT* out);
// A deep copy (a BSTR is duplicated, an interface gains a reference).
HRESULT VariantCopy(VARIANT* out, const VARIANT& in);

// The count of a serving library's live objects and server locks. A library may be unloaded
// when it reaches zero.
class ModuleCount {
 public:
  void Lock() { count_.fetch_add(1); }
  void Unlock() { count_.fetch_sub(1); }
  long Count() const { return count_.load(); }

 private:
  std::atomic<long> count_{0};
};

// Reference counting for an implementation class: it starts with the one reference its creator
// holds and deletes itself when the last goes.
class RefCounted {
 public:
  virtual ~RefCounted() = default;

 protected:
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Runs `body`, turning any exception into a result: E_OUTOFMEMORY for a failed allocation,
// E_UNEXPECTED for anything else. No exception crosses an interface method.
template <typename F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace platform::com
