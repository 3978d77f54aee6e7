// dynamic_library.cpp
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform::os {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& absolute_path) {
  Close();
  error_.clear();
  // A bare or relative name would make dlopen search the library path and the current
  // folder, so a planted file could be loaded in place of ours.
  if (absolute_path.empty() || absolute_path[0] != '/') {
    error_ = "not an absolute path: " + absolute_path;
    return false;
  }
  dlerror();
  handle_ = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + absolute_path;
    return false;
  }
  return true;
}

void DynamicLibrary::Close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* DynamicLibrary::Symbol(const char* name) {
  if (!handle_) {
    error_ = "no library is open";
    return nullptr;
  }
  if (!name || !*name) {
    error_ = "no symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) {
    const char* why = dlerror();
    error_ = why ? why : std::string("symbol is null: ") + name;
  }
  return address;
}

}  // namespace platform::os
