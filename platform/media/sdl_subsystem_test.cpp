// SDL started and ended inside a host's process: the host's signal dispositions, Xlib error
// handler and SDL hints stay as the host set them.
#include "platform/media/sdl_subsystem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include <SDL.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace platform::media {
namespace {

int host_errors = 0;
int HostHandler(Display*, XErrorEvent*) {
  ++host_errors;
  return 0;
}
int LibraryHandler(Display*, XErrorEvent*) { return 0; }

XErrorHandler CurrentXErrorHandler() {
  const XErrorHandler h = XSetErrorHandler(nullptr);
  XSetErrorHandler(h);
  return h;
}

// What SDL's X11 video does to the handler when its device is made and when it goes.
TEST(SdlSubsystem, XlibErrorHandlerStaysTheHosts) {
  struct Case {
    const char* what;
    bool give_back;  // the change sets again the handler it replaced, as a device that goes
  };
  const Case cases[] = {{"a handler of its own left in place", false},
                        {"the replaced handler put back", true}};
  const XErrorHandler before = XSetErrorHandler(HostHandler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_errors = 0;
    internal::KeepXErrorHandler([&] {
      const XErrorHandler replaced = XSetErrorHandler(LibraryHandler);
      // An error passed on to the replaced handler meanwhile reaches the host's.
      XErrorEvent event{};
      replaced(nullptr, &event);
      if (c.give_back) XSetErrorHandler(replaced);
    });
    EXPECT_EQ(host_errors, 1);
    EXPECT_EQ(CurrentXErrorHandler(), &HostHandler);
  }
  XSetErrorHandler(before);
}

void OnSignal(int) {}

// SDL's audio on its dummy driver: started and ended, with the host's SIGTERM and SIGINT at the
// default or at a handler of the host's, and with the host's own setting of SDL's signal hint.
TEST(SdlSubsystem, AudioLeavesSignalsAndHintsToTheHost) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct sigaction old_term {
  }, old_int{};
  sigaction(SIGTERM, nullptr, &old_term);
  sigaction(SIGINT, nullptr, &old_int);
  for (void (*host)(int) : {SIG_DFL, &OnSignal}) {
    SCOPED_TRACE(host == SIG_DFL ? "default" : "host's handler");
    signal(SIGTERM, host);
    signal(SIGINT, host);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
    std::string error;
    ASSERT_TRUE(InitSdlSubSystem(SDL_INIT_AUDIO, &error)) << error;
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host);
    ASSERT_NE(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "0");
    QuitSdlSubSystem(SDL_INIT_AUDIO);
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host);
    SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  }
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
}

}  // namespace
}  // namespace platform::media
