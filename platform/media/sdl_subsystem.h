// sdl_subsystem.h
//
// SDL's audio and video as the player starts and ends them. The player lives in its host's
// process, and SDL's own initialisation would take over what belongs to the host: quit
// handlers on SIGINT and SIGTERM wherever the host left the default, an Xlib error handler of
// its own (the X11 video driver's), the screensaver. Every SDL_InitSubSystem and
// SDL_QuitSubSystem of the player goes through here, so the host's process is left as it was.
//
// Thread-safe: one lock serialises SDL's subsystem counting, which is not thread-safe itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/mutex.h"

namespace platform::media {

// Held by every init and quit below; also by other SDL calls that must not overlap them (device
// lists). Not held by the caller of InitSdlSubSystem or QuitSdlSubSystem.
platform::os::Mutex& SdlLock();

// SDL_InitSubSystem(flags), with SDL told to leave signal dispositions and the screensaver
// alone, and the Xlib error handler that was in place put back. False, with SDL's reason in
// `error` when given, when SDL refused.
bool InitSdlSubSystem(uint32_t flags, std::string* error = nullptr);

// SDL_QuitSubSystem(flags), keeping the Xlib error handler that is in place when it is called.
void QuitSdlSubSystem(uint32_t flags);

namespace internal {

// Runs `change`, which may set Xlib's error handler, and puts back the handler that was in place
// before it. While `change` runs, an error that reaches the handler `change` replaced goes on to
// the one in place before. Callers hold the SDL lock.
void KeepXErrorHandler(const std::function<void()>& change);

}  // namespace internal
}  // namespace platform::media
