/* zelvio_host: a plain C host of libzelvio.so's exported functions. It loads the library at
 * run time, searches for "DH" cameras, lists them, opens the first, prints its events and its
 * network settings, plays its live stream for a while counting frames by type and, when an X
 * display is there, drawing the pictures through a player into a window of its own,
 * optionally saves the stream's pictures to a file (the H.264 payloads, or for stream 3 the JPEG
 * pictures one after another; both playable with ffplay), and tears everything down. Stream 3
 * is the cameras' JPEG picture stream and gets the MJPEG player. Closing the window (or its
 * being destroyed) ends the run early, as cleanly as its end.
 *
 *   zelvio_host [--lib PATH] [--user NAME] [--password TEXT] [--stream N] [--seconds N]
 *               [--save FILE]
 *
 * Exits 0 when a camera was found and frames arrived. ZELVIO_BROADCAST=127.0.0.1 points the
 * search at the camera simulator on this machine.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "player/api/zelvio.h"

/* The library's functions, looked up by name. */
static struct {
  int (*broadcast_Initialization)(void);
  int (*broadcast_search)(SearchCallback, void*);
  int (*broadcast_unInitialization)(void);
  DeviceHandle (*createInstance)(DeviceInfo);
  int (*destroyInstance)(DeviceHandle);
  int (*startStream)(DeviceHandle, int, FrameCallback, void*);
  int (*stopStream)(DeviceHandle);
  int (*set_event_callback)(DeviceHandle, EventCallback, void*);
  int (*param_callback)(DeviceHandle, GetParamCallback, SetParamCallback, void*);
  int (*get_network)(DeviceHandle, int);
  int (*initPlayLib)(void);
  int (*uninitPlayLib)(void);
  PlayerHandle (*createPlayInstance)(int);
  int (*destroyPlayInstance)(PlayerHandle);
  int (*startPlay)(PlayerHandle);
  int (*stopPlay)(PlayerHandle);
  int (*inputNetFrame)(PlayerHandle, const uint8_t*, int);
  int (*setPlayWnd)(PlayerHandle, uintptr_t);
  int (*refreshLastPicture)(PlayerHandle);
  int (*getPlayPicSize)(PlayerHandle, int*, int*);
} lib;

#define MAX_CAMERAS 64
#define PACKET_HEADER 32
#define PACKET_TYPES 256

/* What the callbacks found; they run on the library's threads. */
static pthread_mutex_t seen_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t seen_changed = PTHREAD_COND_INITIALIZER;
static struct {
  int cameras;
  char ip[MAX_CAMERAS][17];
  unsigned port[MAX_CAMERAS];
  char name[MAX_CAMERAS][81];
  long frames[PACKET_TYPES];
  long total_frames;
  int got_network;
  FILE* save;
  int save_types[2]; /* the packet types whose payloads are saved; -1 for none */
  long saved_bytes;
} seen;

/* A text field, cut at its end when it has no NUL. */
static void CopyField(char* out, const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  memcpy(out, field, n);
  out[n] = '\0';
}

static void OnSearchReply(SearchReply* reply, void* user) {
  (void)user;
  char ip[17];
  CopyField(ip, reply->ip, sizeof reply->ip);
  pthread_mutex_lock(&seen_mutex);
  int known = 0;
  for (int i = 0; i < seen.cameras; ++i) {
    if (strcmp(seen.ip[i], ip) == 0 && seen.port[i] == reply->http_port) known = 1;
  }
  if (!known && seen.cameras < MAX_CAMERAS) {
    const int i = seen.cameras++;
    CopyField(seen.ip[i], reply->ip, sizeof reply->ip);
    seen.port[i] = reply->http_port;
    CopyField(seen.name[i], reply->name, sizeof reply->name);
  }
  pthread_cond_broadcast(&seen_changed);
  pthread_mutex_unlock(&seen_mutex);
}

/* `user` is the player, or null when nothing is drawn. */
static int OnFrame(const uint8_t* packet, int length, void* user) {
  if (user != NULL) lib.inputNetFrame(user, packet, length);
  if (length < PACKET_HEADER) return 1;
  const uint8_t type = packet[4];
  pthread_mutex_lock(&seen_mutex);
  ++seen.frames[type];
  ++seen.total_frames;
  /* H.264 key frames (0) and other frames (1) carry Annex B; JPEG pictures (3) whole files. */
  if (seen.save != NULL && (type == seen.save_types[0] || type == seen.save_types[1])) {
    seen.saved_bytes +=
        (long)fwrite(packet + PACKET_HEADER, 1, (size_t)(length - PACKET_HEADER), seen.save);
  }
  pthread_mutex_unlock(&seen_mutex);
  return 1;
}

static void OnEvent(int code, void* user) {
  (void)user;
  printf("event %d\n", code);
  fflush(stdout);
}

static void OnGet(int code, void* block, int length, void* user) {
  (void)user;
  if (code != ZELVIO_CMD_GET_NETWORK || length != (int)sizeof(NetworkBlock)) return;
  NetworkBlock n;
  memcpy(&n, block, sizeof n);
  char ip[65], mask[65], gateway[65], dns1[65], dns2[65];
  CopyField(ip, n.ip, sizeof n.ip);
  CopyField(mask, n.mask, sizeof n.mask);
  CopyField(gateway, n.gateway, sizeof n.gateway);
  CopyField(dns1, n.dns1, sizeof n.dns1);
  CopyField(dns2, n.dns2, sizeof n.dns2);
  printf("network: ip %s mask %s gateway %s dns %s %s dhcp %d port %d\n", ip, mask, gateway, dns1,
         dns2, (int)n.dhcp, (int)n.port);
  fflush(stdout);
  pthread_mutex_lock(&seen_mutex);
  seen.got_network = 1;
  pthread_cond_broadcast(&seen_changed);
  pthread_mutex_unlock(&seen_mutex);
}

static void OnSet(int code, int result) { printf("set 0x%x: %d\n", (unsigned)code, result); }

/* Waits on the callbacks' condition until `done` holds or `ms` have passed; the lock is held. */
static void WaitLocked(int (*done)(void), long ms) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (!done()) {
    if (pthread_cond_timedwait(&seen_changed, &seen_mutex, &until) != 0) break;
  }
}

static int AnyCamera(void) { return seen.cameras > 0; }
static int Never(void) { return 0; }
static int GotNetwork(void) { return seen.got_network; }

/* An X error (a request on a window someone else destroyed) is reported; it ends nothing. */
static int OnXError(Display* display, XErrorEvent* error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "zelvio_host: X error: %s\n", text);
  return 0;
}

/* Handles the window's events for `ms` milliseconds: an exposed window gets the last picture
 * again; a close request (the window manager's close button) or the window's end stops early.
 * Returns 1 when the window is gone (closed or destroyed). Without a display it only waits. */
static int RunWindow(Display* display, Window window, Atom close_atom, PlayerHandle player,
                     long ms) {
  const struct timespec tick = {0, 20 * 1000000L};
  for (long waited = 0; waited < ms; waited += 20) {
    while (display != NULL && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && event.xexpose.count == 0) {
        lib.refreshLastPicture(player);
      } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == close_atom) {
        printf("window closed\n");
        XDestroyWindow(display, window);
        XSync(display, False);
        return 1;
      } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
        printf("window destroyed\n");
        return 1;
      }
    }
    nanosleep(&tick, NULL);
  }
  return 0;
}

static void Usage(const char* program) {
  fprintf(stderr,
          "usage: %s [--lib PATH] [--user NAME] [--password TEXT] [--stream N] [--seconds N] "
          "[--save FILE]\n",
          program);
}

/* libzelvio.so in the lib/ folder beside this program's bin/ folder. */
static void DefaultLibrary(char* out, size_t size) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    snprintf(out, size, "libzelvio.so");
    return;
  }
  self[n] = '\0';
  char* slash = strrchr(self, '/');
  if (slash != NULL) *slash = '\0';
  snprintf(out, size, "%s/../lib/libzelvio.so", self);
}

static int ParseInt(const char* text, int* value) {
  char* end = NULL;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 100000) return 0;
  *value = (int)v;
  return 1;
}

static int LoadLibrary(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "zelvio_host: cannot load %s: %s\n", path, dlerror());
    return 0;
  }
  struct {
    const char* name;
    void** slot;
  } names[] = {
      {"device_broadcast_Initialization", (void**)&lib.broadcast_Initialization},
      {"device_broadcast_search", (void**)&lib.broadcast_search},
      {"device_broadcast_unInitialization", (void**)&lib.broadcast_unInitialization},
      {"device_net_work_createInstance", (void**)&lib.createInstance},
      {"device_net_work_destroyInstance", (void**)&lib.destroyInstance},
      {"device_net_work_startStream", (void**)&lib.startStream},
      {"device_net_work_stopStream", (void**)&lib.stopStream},
      {"device_net_work_set_event_callback", (void**)&lib.set_event_callback},
      {"device_net_work_param_callback", (void**)&lib.param_callback},
      {"device_net_work_get_network", (void**)&lib.get_network},
      {"_x_player_initPlayLib", (void**)&lib.initPlayLib},
      {"_x_player_uninitPlayLib", (void**)&lib.uninitPlayLib},
      {"_x_player_createPlayInstance", (void**)&lib.createPlayInstance},
      {"_x_player_destroyPlayInstance", (void**)&lib.destroyPlayInstance},
      {"_x_player_startPlay", (void**)&lib.startPlay},
      {"_x_player_stopPlay", (void**)&lib.stopPlay},
      {"_x_player_inputNetFrame", (void**)&lib.inputNetFrame},
      {"_x_player_setPlayWnd", (void**)&lib.setPlayWnd},
      {"_x_player_refreshLastPicture", (void**)&lib.refreshLastPicture},
      {"_x_player_getPlayPicSize", (void**)&lib.getPlayPicSize},
  };
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    *names[i].slot = dlsym(handle, names[i].name);
    if (*names[i].slot == NULL) {
      fprintf(stderr, "zelvio_host: %s lacks %s\n", path, names[i].name);
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  char library[PATH_MAX + 32];
  DefaultLibrary(library, sizeof library);
  const char* user = "admin";
  const char* password = "";
  const char* save_path = NULL;
  int stream = 0;
  int seconds = 5;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (i + 1 >= argc) {
      Usage(argv[0]);
      return 2;
    }
    const char* value = argv[++i];
    if (strcmp(option, "--lib") == 0) {
      snprintf(library, sizeof library, "%s", value);
    } else if (strcmp(option, "--user") == 0) {
      user = value;
    } else if (strcmp(option, "--password") == 0) {
      password = value;
    } else if (strcmp(option, "--save") == 0) {
      save_path = value;
    } else if (strcmp(option, "--stream") == 0 && ParseInt(value, &stream)) {
    } else if (strcmp(option, "--seconds") == 0 && ParseInt(value, &seconds)) {
    } else {
      Usage(argv[0]);
      return 2;
    }
  }
  if (strlen(user) >= 64 || strlen(password) >= 64) {
    fprintf(stderr, "zelvio_host: the user and the password hold at most 63 bytes\n");
    return 2;
  }
  if (!LoadLibrary(library)) return 1;
  seen.save_types[0] = stream == 3 ? 3 : 0;
  seen.save_types[1] = stream == 3 ? 3 : 1;
  if (save_path != NULL) {
    seen.save = fopen(save_path, "wb");
    if (seen.save == NULL) {
      perror(save_path);
      return 1;
    }
  }

  /* Search: the first answer, then a moment for the others. */
  if (!lib.broadcast_Initialization()) fprintf(stderr, "zelvio_host: the search cannot listen\n");
  lib.broadcast_search(OnSearchReply, NULL);
  pthread_mutex_lock(&seen_mutex);
  WaitLocked(AnyCamera, 5000);
  if (seen.cameras > 0) WaitLocked(Never, 300);
  const int cameras = seen.cameras;
  for (int i = 0; i < cameras; ++i) {
    printf("camera %d: %s port %u \"%s\"\n", i + 1, seen.ip[i], seen.port[i], seen.name[i]);
  }
  DeviceInfo info;
  memset(&info, 0, sizeof info);
  if (cameras > 0) {
    snprintf(info.host, sizeof info.host, "%s", seen.ip[0]);
    info.port = (int32_t)seen.port[0];
  }
  pthread_mutex_unlock(&seen_mutex);
  lib.broadcast_unInitialization();
  if (cameras == 0) {
    printf("no camera answered\n");
    return 1;
  }
  snprintf(info.user, sizeof info.user, "%s", user);
  snprintf(info.password, sizeof info.password, "%s", password);

  DeviceHandle device = lib.createInstance(info);
  if (device == NULL) {
    fprintf(stderr, "zelvio_host: no device for %s\n", info.host);
    return 1;
  }
  printf("opened %s:%d as %s\n", info.host, (int)info.port, info.user);
  lib.set_event_callback(device, OnEvent, NULL);
  lib.param_callback(device, OnGet, OnSet, NULL);
  lib.get_network(device, ZELVIO_CMD_GET_NETWORK);

  /* A window to draw into, when there is a display. */
  Display* display = XOpenDisplay(NULL);
  Window window = 0;
  Atom close_atom = None;
  PlayerHandle player = NULL;
  if (display != NULL) {
    XSetErrorHandler(OnXError);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XStoreName(display, window, "zelvio_host");
    /* The close button asks through WM_DELETE_WINDOW instead of killing the connection. */
    close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &close_atom, 1);
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    lib.initPlayLib();
    player = lib.createPlayInstance(stream == 3 ? 1 : 0);
    if (player != NULL && lib.setPlayWnd(player, (uintptr_t)window) && lib.startPlay(player)) {
      printf("window 0x%lx: drawing\n", (unsigned long)window);
    } else {
      fprintf(stderr, "zelvio_host: the player cannot draw into the window\n");
    }
  } else {
    printf("no display: not drawing\n");
  }
  fflush(stdout);
  lib.startStream(device, stream, OnFrame, player);

  const int window_gone = RunWindow(display, window, close_atom, player, (long)seconds * 1000);
  pthread_mutex_lock(&seen_mutex);
  if (!seen.got_network) WaitLocked(GotNetwork, 2000);
  pthread_mutex_unlock(&seen_mutex);

  lib.stopStream(device);
  lib.destroyInstance(device);
  if (player != NULL) {
    int width = 0, height = 0;
    if (lib.getPlayPicSize(player, &width, &height)) printf("picture: %dx%d\n", width, height);
    lib.stopPlay(player);
    lib.destroyPlayInstance(player);
    lib.uninitPlayLib();
  }
  if (display != NULL) {
    if (!window_gone) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  /* No callback runs any more. */
  long total = seen.total_frames;
  printf("frames: %ld (", total);
  const char* sep = "";
  for (int t = 0; t < PACKET_TYPES; ++t) {
    if (seen.frames[t] == 0) continue;
    printf("%stype %d: %ld", sep, t, seen.frames[t]);
    sep = ", ";
  }
  printf(")\n");
  if (seen.save != NULL) {
    if (fclose(seen.save) != 0) {
      perror(save_path);
      return 1;
    }
    if (seen.saved_bytes > 0) {
      printf("saved: %ld bytes to %s\n", seen.saved_bytes, save_path);
    } else {
      fprintf(stderr, "zelvio_host: nothing saved to %s: no video arrived\n", save_path);
      remove(save_path);
    }
  }
  return total > 0 ? 0 : 1;
}
