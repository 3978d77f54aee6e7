#include "platform/media/sdl_subsystem.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <thread>

namespace platform::media {

platform::os::Mutex& SdlLock() {
  static platform::os::Mutex lock;
  return lock;
}

namespace {

// Sets an SDL hint above the environment's value for one initialisation, then gives the hint
// back as it was, for a host that uses SDL itself.
class ScopedHint {
 public:
  ScopedHint(const char* name, const char* value) : name_(name) {
    if (const char* old = SDL_GetHint(name)) old_ = old;
    SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE);
  }
  ~ScopedHint() {
    SDL_ResetHint(name_);
    if (old_) SDL_SetHint(name_, old_->c_str());
  }
  ScopedHint(const ScopedHint&) = delete;
  ScopedHint& operator=(const ScopedHint&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The handler that was in place when KeepXErrorHandler began; null for the instant between
// putting ForwardToHost in and learning what it replaced.
std::atomic<XErrorHandler> host_handler{nullptr};

int ForwardToHost(Display* display, XErrorEvent* event) {
  XErrorHandler host;
  while ((host = host_handler.load(std::memory_order_acquire)) == nullptr) {
    std::this_thread::yield();
  }
  return host(display, event);
}

}  // namespace

namespace internal {

void KeepXErrorHandler(const std::function<void()>& change) {
  // Reading Xlib's handler means setting one: a handler that forwards to the host's takes its
  // place, never Xlib's default, which would end the process on an error meanwhile.
  host_handler.store(nullptr, std::memory_order_release);
  const XErrorHandler host = XSetErrorHandler(ForwardToHost);
  host_handler.store(host, std::memory_order_release);
  change();
  XSetErrorHandler(host);
}

}  // namespace internal

bool InitSdlSubSystem(uint32_t flags, std::string* error) {
  platform::os::MutexLock lock(SdlLock());
  ScopedHint no_signals(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ScopedHint screensaver(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  bool ok = false;
  internal::KeepXErrorHandler([&] { ok = SDL_InitSubSystem(flags) == 0; });
  if (!ok && error) *error = SDL_GetError();
  return ok;
}

void QuitSdlSubSystem(uint32_t flags) {
  platform::os::MutexLock lock(SdlLock());
  internal::KeepXErrorHandler([&] { SDL_QuitSubSystem(flags); });
}

}  // namespace platform::media
