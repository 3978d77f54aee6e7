// dynamic_library.h
//
// A shared object loaded at run time (plug-ins, the outside search library): dlopen with
// RTLD_NOW | RTLD_LOCAL on an absolute path only, dlsym by name, dlclose on destruction.
//
// Not thread-safe for Open/Close; Symbol may be called from any thread while open.
#pragma once

#include <string>

namespace platform::os {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library at `absolute_path`; a relative path is refused. Closes one already open.
  bool Open(const std::string& absolute_path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol, or nullptr (Error() then says why).
  void* Symbol(const char* name);
  // Typed form: auto f = lib.Function<int(int)>("Name");
  template <typename F>
  F* Function(const char* name) {
    return reinterpret_cast<F*>(Symbol(name));
  }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform::os
