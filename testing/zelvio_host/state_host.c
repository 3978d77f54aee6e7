/* state_host: a plain C host of libzelvio.so that checks the library leaves the process's own
 * state as the host set it. It starts with SIGTERM and SIGINT at their defaults (or, with
 * --own-handlers, with handlers of its own and its own Xlib error handlers), loads the library,
 * does one thing with it, and then reports what changed:
 *
 *   state_host LIBRARY sound|talk|window [--own-handlers] [--raise TERM|INT] [--clip FILE]
 *
 *   sound   a player, started, with its sound open
 *   talk    a talk capture, started
 *   window  a player, started, given an X11 window of the host's; with --clip, the H.264
 *           packets of FILE fed to it until it has shown a picture there, then stopped
 *
 * Every disposition or handler found changed is named on standard error, and so is any other
 * process-wide state found changed (other signals, the signal mask, the environment, the
 * locale, the current folder, the umask); they are looked at again once the host has freed
 * what it made, unless the signal is to end it while the library runs. With --raise the host
 * then sends itself the signal: at the default it ends by it; with its own handler that handler
 * runs and the host exits 0; a host that goes on where it should have ended says so and exits
 * 5. Exits 2 when the library or a function is missing, 3 when the thing could not be done.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <locale.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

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
  int (*stopPlay)(PlayerHandle);
  int (*openSound)(PlayerHandle);
  int (*setPlayWnd)(PlayerHandle, uintptr_t);
  int (*inputNetFrame)(PlayerHandle, const uint8_t*, int);
  int (*getPlayPicSize)(PlayerHandle, int*, int*);
  TalkHandle (*createDualtalkInstance)(void);
  int (*StartDualTalk)(TalkHandle, TalkCallback, void*);
  int (*destroyPlayInstance)(PlayerHandle);
  int (*destroyDualtalkInstance)(TalkHandle);
} lib;

/* What the host made, freed before it returns: the library's threads must not draw while the
 * process runs its exit handlers. */
static PlayerHandle player;
static TalkHandle talk;
static Display* display;  /* the host's own connection, for the player's window */

static int Finish(int code) {
  if (player != NULL) lib.destroyPlayInstance(player);
  if (talk != NULL) lib.destroyDualtalkInstance(talk);
  if (display != NULL) XCloseDisplay(display);
  player = NULL;
  talk = NULL;
  display = NULL;
  return code;
}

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
      {"_x_player_stopPlay", (void**)&lib.stopPlay},
      {"_x_player_openSound", (void**)&lib.openSound},
      {"_x_player_setPlayWnd", (void**)&lib.setPlayWnd},
      {"_x_player_inputNetFrame", (void**)&lib.inputNetFrame},
      {"_x_player_getPlayPicSize", (void**)&lib.getPlayPicSize},
      {"_x_player_createDualtalkInstance", (void**)&lib.createDualtalkInstance},
      {"_x_player_StartDualTalk", (void**)&lib.StartDualTalk},
      {"_x_player_destroyPlayInstance", (void**)&lib.destroyPlayInstance},
      {"_x_player_destroyDualtalkInstance", (void**)&lib.destroyDualtalkInstance},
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

/* The rest of what a library could change process-wide: every other signal's disposition, the
 * calling thread's signal mask, the environment, the locale, the current folder and the umask. */
#define MAX_TEXT 65536
#ifndef NSIG
#define NSIG 65 /* Linux: signals 1 to 64 */
#endif
typedef struct {
  void (*handlers[NSIG])(int);
  sigset_t mask;
  char environment[MAX_TEXT];
  char locale[512];
  char folder[4096];
  char umask_line[256];
} ProcessState;

extern char** environ;

static void ReadProcessState(ProcessState* state) {
  memset(state, 0, sizeof *state);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGTERM && sig != SIGINT) state->handlers[sig] = SignalHandler(sig);
  }
  sigprocmask(SIG_BLOCK, NULL, &state->mask);
  size_t used = 0;
  for (char** e = environ; *e != NULL && used + strlen(*e) + 2 < MAX_TEXT; ++e) {
    used += (size_t)snprintf(state->environment + used, MAX_TEXT - used, "%s\n", *e);
  }
  const char* locale = setlocale(LC_ALL, NULL);
  snprintf(state->locale, sizeof state->locale, "%s", locale ? locale : "");
  if (getcwd(state->folder, sizeof state->folder) == NULL) state->folder[0] = '\0';
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  while (status != NULL && fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "Umask:", 6) == 0)
      snprintf(state->umask_line, sizeof state->umask_line, "%s", line);
  }
  if (status != NULL) fclose(status);
}

static void SayWhatChanged(const ProcessState* before, const ProcessState* after) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (before->handlers[sig] != after->handlers[sig])
      fprintf(stderr, "signal %d handler changed\n", sig);
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&before->mask, sig) != sigismember(&after->mask, sig)) {
      fprintf(stderr, "signal %d mask changed\n", sig);
    }
  }
  if (strcmp(before->environment, after->environment) != 0)
    fprintf(stderr, "environment changed\n");
  if (strcmp(before->locale, after->locale) != 0) {
    fprintf(stderr, "locale changed: %s to %s\n", before->locale, after->locale);
  }
  if (strcmp(before->folder, after->folder) != 0) fprintf(stderr, "current folder changed\n");
  if (strcmp(before->umask_line, after->umask_line) != 0) fprintf(stderr, "umask changed\n");
}

/* Feeds the H.264 packets of `clip` (32-byte headers, the payload's length at byte 16) and
 * waits until the player has shown a picture. */
static int PlayClip(const char* clip) {
  FILE* f = fopen(clip, "rb");
  if (f == NULL) {
    fprintf(stderr, "state_host: cannot read %s\n", clip);
    return 0;
  }
  static uint8_t packet[1 << 20];
  while (fread(packet, 1, 32, f) == 32) {
    const uint32_t length = (uint32_t)packet[16] | (uint32_t)packet[17] << 8 |
                            (uint32_t)packet[18] << 16 | (uint32_t)packet[19] << 24;
    if (length > sizeof packet - 32 || fread(packet + 32, 1, length, f) != length) break;
    lib.inputNetFrame(player, packet, (int)(32 + length));
  }
  fclose(f);
  for (int i = 0; i < 500; ++i) {
    int width = 0, height = 0;
    if (lib.getPlayPicSize(player, &width, &height) && width > 0) return 1;
    const struct timespec wait = {0, 10 * 1000 * 1000};
    nanosleep(&wait, NULL);
  }
  fprintf(stderr, "state_host: no picture shown\n");
  return 0;
}

static int Player(int with_window, const char* clip) {
  player = lib.createPlayInstance(0);
  if (player == NULL || !lib.startPlay(player)) return 0;
  if (!with_window) return lib.openSound(player);
  display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "state_host: no display\n");
    return 0;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  if (!lib.setPlayWnd(player, (uintptr_t)window)) return 0;
  /* Stopped once it has drawn: a GL driver may set Xlib handlers of its own for the moment it
   * draws a picture, and what is looked at is what stays while the window is the player's. */
  return clip == NULL || (PlayClip(clip) && lib.stopPlay(player));
}

static int Talk(void) {
  talk = lib.createDualtalkInstance();
  return talk != NULL && lib.StartDualTalk(talk, OnTalk, NULL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(
        stderr,
        "usage: %s LIBRARY sound|talk|window [--own-handlers] [--raise TERM|INT] [--clip FILE]\n",
        argv[0]);
    return 2;
  }
  int own = 0;
  int raise_sig = 0;
  const char* clip = NULL;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--clip") == 0 && i + 1 < argc) clip = argv[++i];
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

  /* A library that set the locale from the environment would show as a change. */
  setenv("LC_ALL", "C.UTF-8", 1);
  static ProcessState before, after;
  ReadProcessState(&before);

  if (!LoadLibrary(argv[1])) return 2;
  int done = 0;
  if (strcmp(argv[2], "sound") == 0) done = Player(0, NULL);
  if (strcmp(argv[2], "window") == 0) done = Player(1, clip);
  if (strcmp(argv[2], "talk") == 0) done = Talk();
  if (!done) {
    fprintf(stderr, "state_host: %s could not be done\n", argv[2]);
    return Finish(3);
  }
  printf("%s done\n", argv[2]);
  fflush(stdout);

  void (*signal_handler)(int) = own ? OnSignal : SIG_DFL;
  for (int pass = 0; pass < 2; ++pass) {
    const char* when = pass == 0 ? "" : " after the teardown";
    if (SignalHandler(SIGTERM) != signal_handler)
      fprintf(stderr, "SIGTERM handler changed%s\n", when);
    if (SignalHandler(SIGINT) != signal_handler)
      fprintf(stderr, "SIGINT handler changed%s\n", when);
    if (CurrentXErrorHandler() != x_handler)
      fprintf(stderr, "Xlib error handler changed%s\n", when);
    if (CurrentXIOErrorHandler() != x_io_handler) {
      fprintf(stderr, "Xlib I/O error handler changed%s\n", when);
    }
    ReadProcessState(&after);
    SayWhatChanged(&before, &after);
    fflush(stderr);
    /* A host that stays at the default ends by the signal with the library still running. */
    if (pass == 0 && raise_sig != 0 && !own) break;
    if (pass == 0) Finish(0);
  }

  if (raise_sig == 0) return 0;
  raise(raise_sig);
  if (own && handled == raise_sig) return 0;
  fprintf(stderr, "still running after signal %d\n", raise_sig);
  return 5;
}
