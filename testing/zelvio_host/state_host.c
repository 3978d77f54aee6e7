/* state_host: a plain C host of libzelvio.so that checks the library leaves the process's own
 * state as the host set it. It starts with SIGTERM and SIGINT at their defaults (or, with
 * --own-handlers, with handlers of its own and its own Xlib error handlers), loads the library,
 * does one thing with it, and then reports what changed:
 *
 *   state_host LIBRARY sound|talk|window [--own-handlers] [--raise TERM|INT]
 *
 *   sound   a player, started, with its sound open
 *   talk    a talk capture, started
 *   window  a player, started, drawing into an X11 window of the host's
 *
 * Every disposition or handler found changed is named on standard error. With --raise the host
 * then sends itself the signal: at the default it ends by it; with its own handler that handler
 * runs and the host exits 0; a host that goes on where it should have ended says so and exits
 * 5. Exits 2 when the library or a function is missing, 3 when the thing could not be done.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "player/api/zelvio.h"

static volatile sig_atomic_t handled = 0;

static void OnSignal(int sig) { handled = sig; }

static int OnXError(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static int OnXIOError(Display* display) {
  (void)display;
  _Exit(6);
}

static int OnTalk(const uint8_t* block, int length, void* user) {
  (void)block;
  (void)length;
  (void)user;
  return 0;
}

/* The library's functions, looked up by name. */
static struct {
  PlayerHandle (*createPlayInstance)(int);
  int (*startPlay)(PlayerHandle);
  int (*openSound)(PlayerHandle);
  int (*setPlayWnd)(PlayerHandle, uintptr_t);
  TalkHandle (*createDualtalkInstance)(void);
  int (*StartDualTalk)(TalkHandle, TalkCallback, void*);
} lib;

static int LoadLibrary(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "state_host: %s\n", dlerror());
    return 0;
  }
  struct {
    const char* name;
    void** slot;
  } names[] = {
      {"_x_player_createPlayInstance", (void**)&lib.createPlayInstance},
      {"_x_player_startPlay", (void**)&lib.startPlay},
      {"_x_player_openSound", (void**)&lib.openSound},
      {"_x_player_setPlayWnd", (void**)&lib.setPlayWnd},
      {"_x_player_createDualtalkInstance", (void**)&lib.createDualtalkInstance},
      {"_x_player_StartDualTalk", (void**)&lib.StartDualTalk},
  };
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    *names[i].slot = dlsym(handle, names[i].name);
    if (*names[i].slot == NULL) {
      fprintf(stderr, "state_host: %s lacks %s\n", path, names[i].name);
      return 0;
    }
  }
  return 1;
}

/* The handler of `sig` as sigaction reads it, without changing it. */
static void (*SignalHandler(int sig))(int) {
  struct sigaction now;
  sigaction(sig, NULL, &now);
  return now.sa_handler;
}

/* Xlib offers no read of its handlers: set one and put back what it replaced. */
static XErrorHandler CurrentXErrorHandler(void) {
  XErrorHandler h = XSetErrorHandler(NULL);
  XSetErrorHandler(h);
  return h;
}

static XIOErrorHandler CurrentXIOErrorHandler(void) {
  XIOErrorHandler h = XSetIOErrorHandler(NULL);
  XSetIOErrorHandler(h);
  return h;
}

static int Player(int with_window) {
  PlayerHandle player = lib.createPlayInstance(0);
  if (player == NULL || !lib.startPlay(player)) return 0;
  if (!with_window) return lib.openSound(player);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "state_host: no display\n");
    return 0;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  return lib.setPlayWnd(player, (uintptr_t)window);
}

static int Talk(void) {
  TalkHandle talk = lib.createDualtalkInstance();
  return talk != NULL && lib.StartDualTalk(talk, OnTalk, NULL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s LIBRARY sound|talk|window [--own-handlers] [--raise TERM|INT]\n",
            argv[0]);
    return 2;
  }
  int own = 0;
  int raise_sig = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--own-handlers") == 0) own = 1;
    if (strcmp(argv[i], "--raise") == 0 && i + 1 < argc) {
      raise_sig = strcmp(argv[++i], "INT") == 0 ? SIGINT : SIGTERM;
    }
  }

  /* The host's starting state, whatever its parent left. */
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGTERM);
  sigaddset(&both, SIGINT);
  sigprocmask(SIG_UNBLOCK, &both, NULL);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = own ? OnSignal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  XErrorHandler x_handler = own ? OnXError : CurrentXErrorHandler();
  XIOErrorHandler x_io_handler = own ? OnXIOError : CurrentXIOErrorHandler();
  if (own) {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
  }

  if (!LoadLibrary(argv[1])) return 2;
  int done = 0;
  if (strcmp(argv[2], "sound") == 0) done = Player(0);
  if (strcmp(argv[2], "window") == 0) done = Player(1);
  if (strcmp(argv[2], "talk") == 0) done = Talk();
  if (!done) {
    fprintf(stderr, "state_host: %s could not be done\n", argv[2]);
    return 3;
  }
  printf("%s done\n", argv[2]);
  fflush(stdout);

  void (*signal_handler)(int) = own ? OnSignal : SIG_DFL;
  if (SignalHandler(SIGTERM) != signal_handler) fprintf(stderr, "SIGTERM handler changed\n");
  if (SignalHandler(SIGINT) != signal_handler) fprintf(stderr, "SIGINT handler changed\n");
  if (CurrentXErrorHandler() != x_handler) fprintf(stderr, "Xlib error handler changed\n");
  if (CurrentXIOErrorHandler() != x_io_handler) fprintf(stderr, "Xlib I/O error handler changed\n");
  fflush(stderr);

  if (raise_sig == 0) return 0;
  raise(raise_sig);
  if (own && handled == raise_sig) return 0;
  fprintf(stderr, "still running after signal %d\n", raise_sig);
  return 5;
}
