/* A host of the control as an outside program writes one, built by package_test.sh against the
 * installed package only (pkg-config zelvio, and x11 for its own window). It registers the
 * library, creates the control by its ProgID, finds its event source by enumeration, activates
 * it in an X11 window of its own, searches for cameras, plays the first one found, checks that
 * the picture reaches its window and that the events came, and releases everything.
 *
 * The environment names the registry file (ZELVIO_REGISTRY), the search destination
 * (ZELVIO_BROADCAST) and the display. The simulator's cameras answer on 127.0.0.1, whatever
 * address their answers carry. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zelvio_com.h>

static const IID kEvents = ZELVIO_DIID_DZELVIOEVENTS;

static int same_guid(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof(GUID)) == 0; }

/* ---- The event sink: an IDispatch of our own, counted. ---- */

typedef struct Sink {
  IDispatch face; /* first: the interface pointer is the sink's address */
  ULONG refs;
  int cameras_found; /* OnCameraSearched */
  LONG camera_port;  /* the first camera's HTTP port */
  int notifications; /* MessageNotify */
  int stream_opened; /* MessageNotify of type 2 */
  char camera_name[96];
} Sink;

static HRESULT sink_query(IDispatch* This, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (same_guid(riid, &IID_IUnknown) || same_guid(riid, &IID_IDispatch) ||
      same_guid(riid, &kEvents)) {
    *object = This;
    This->lpVtbl->AddRef(This);
    return S_OK;
  }
  *object = NULL;
  return E_NOINTERFACE;
}
static ULONG sink_add_ref(IDispatch* This) { return ++((Sink*)This)->refs; }
static ULONG sink_release(IDispatch* This) { return --((Sink*)This)->refs; } /* on the stack */
static HRESULT sink_type_info_count(IDispatch* This, UINT* count) {
  (void)This;
  *count = 0;
  return S_OK;
}
static HRESULT sink_type_info(IDispatch* This, UINT index, LCID lcid, ITypeInfo** info) {
  (void)This;
  (void)index;
  (void)lcid;
  *info = NULL;
  return E_NOTIMPL;
}
static HRESULT sink_ids(IDispatch* This, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                        DISPID* ids) {
  (void)This;
  (void)riid;
  (void)names;
  (void)count;
  (void)lcid;
  (void)ids;
  return DISP_E_UNKNOWNNAME;
}

/* Arguments arrive last first. */
static HRESULT sink_invoke(IDispatch* This, DISPID id, REFIID riid, LCID lcid, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  Sink* sink = (Sink*)This;
  (void)riid;
  (void)lcid;
  (void)flags;
  (void)result;
  (void)excep;
  (void)arg_err;
  if (id == ZELVIO_EVENTID_MESSAGENOTIFY && params->cArgs == 2) {
    const LONG type = params->rgvarg[1].u.lVal;
    printf("MessageNotify %ld %ld\n", (long)type, (long)params->rgvarg[0].u.lVal);
    ++sink->notifications;
    if (type == 2) sink->stream_opened = 1;
  } else if (id == ZELVIO_EVENTID_ONCAMERASEARCHED && params->cArgs == 7) {
    const VARIANT* name = &params->rgvarg[5];
    const LONG port = params->rgvarg[3].u.lVal;
    size_t n = 0;
    /* The name as ASCII, enough to print. */
    if (name->vt == VT_BSTR && name->u.bstrVal) {
      for (; n + 1 < sizeof sink->camera_name && name->u.bstrVal[n]; ++n)
        sink->camera_name[n] = name->u.bstrVal[n] < 128 ? (char)name->u.bstrVal[n] : '?';
    }
    sink->camera_name[n] = 0;
    printf("OnCameraSearched status %ld \"%s\" port %ld\n", (long)params->rgvarg[6].u.lVal,
           sink->camera_name, (long)port);
    if (sink->cameras_found++ == 0) sink->camera_port = port;
  }
  return S_OK;
}

static const IDispatchVtbl kSinkVtbl = {sink_query,           sink_add_ref,   sink_release,
                                        sink_type_info_count, sink_type_info, sink_ids,
                                        sink_invoke};

/* ---- Calls by name. ---- */

/* A BSTR of an ASCII text. */
static BSTR ascii_bstr(const char* text) {
  OLECHAR wide[128];
  size_t n = 0;
  for (; text[n] && n + 1 < sizeof wide / sizeof wide[0]; ++n) wide[n] = (OLECHAR)text[n];
  wide[n] = 0;
  return SysAllocString(wide);
}

/* Calls the method `name` with `count` arguments given last first (the call clears them);
 * its VT_I4 result goes to `result`. */
static HRESULT call(IDispatch* control, const char* name, VARIANT* args, UINT count, LONG* result) {
  BSTR member = ascii_bstr(name);
  LPOLESTR names[1] = {member};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = control->lpVtbl->GetIDsOfNames(control, &IID_NULL, names, 1, 0x409, &id);
  SysFreeString(member);
  VARIANT out;
  VariantInit(&out);
  if (SUCCEEDED(hr)) {
    DISPPARAMS params = {args, NULL, count, 0};
    hr = control->lpVtbl->Invoke(control, id, &IID_NULL, 0x409, DISPATCH_METHOD, &params, &out,
                                 NULL, NULL);
  }
  if (result) *result = out.vt == VT_I4 ? out.u.lVal : -1000;
  VariantClear(&out);
  for (UINT i = 0; i < count; ++i) VariantClear(&args[i]);
  printf("%s: 0x%08x\n", name, (unsigned)hr);
  return hr;
}

static VARIANT text_arg(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.u.bstrVal = ascii_bstr(text);
  return v;
}

static VARIANT number_arg(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.u.lVal = value;
  return v;
}

/* ---- The host's loop: the control's queue and the window's events. ---- */

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Turns the loop until `*flag` is set (or, with no flag, for the whole time); 1 when it was. */
static int run_loop(IMessageLoop* loop, IHostWindow* view, Display* display, double seconds,
                    const int* flag) {
  int queue_fd = -1;
  loop->lpVtbl->GetDescriptor(loop, &queue_fd);
  const double end = now_seconds() + seconds;
  while (now_seconds() < end) {
    if (flag && *flag) return 1;
    struct pollfd fds[2] = {{queue_fd, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    poll(fds, 2, 20);
    loop->lpVtbl->DispatchDue(loop);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && event.xexpose.count == 0) view->lpVtbl->Repaint(view);
    }
  }
  return flag ? *flag : 1;
}

/* Pixels of the window with a clear colour (not black, white or the frame's grey). */
static long colourful_pixels(Display* display, Window window, int width, int height) {
  XImage* image =
      XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return -1;
  long count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const int r = (int)((p >> 16) & 0xFF), g = (int)((p >> 8) & 0xFF), b = (int)(p & 0xFF);
      const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
      const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
      count += hi - lo > 60;
    }
  }
  XDestroyImage(image);
  return count;
}

#define CHECK(what)                                      \
  do {                                                   \
    if (!(what)) {                                       \
      printf("failed: %s (line %d)\n", #what, __LINE__); \
      return 1;                                          \
    }                                                    \
  } while (0)

int main(void) {
  const CLSID control_class = ZELVIO_CLSID_ZELVIO;
  const int width = 320, height = 240;

  CHECK(DllRegisterServer() == S_OK);
  CLSID clsid;
  CHECK(CLSIDFromProgID(ZELVIO_PROGID_CTRL, &clsid) == S_OK);
  CHECK(same_guid(&clsid, &control_class));

  IDispatch* control = NULL;
  CHECK(CoCreateInstance(&clsid, NULL, &IID_IDispatch, (void**)&control) == S_OK);

  /* The event source, found by enumerating the control's connection points. */
  IConnectionPointContainer* container = NULL;
  IEnumConnectionPoints* points = NULL;
  IConnectionPoint* point = NULL;
  ULONG fetched = 0;
  IID source;
  CHECK(control->lpVtbl->QueryInterface(control, &IID_IConnectionPointContainer,
                                        (void**)&container) == S_OK);
  CHECK(container->lpVtbl->EnumConnectionPoints(container, &points) == S_OK);
  CHECK(points->lpVtbl->Next(points, 1, &point, &fetched) == S_OK && fetched == 1);
  points->lpVtbl->Release(points);
  container->lpVtbl->Release(container);
  CHECK(point->lpVtbl->GetConnectionInterface(point, &source) == S_OK);
  CHECK(same_guid(&source, &kEvents));

  Sink sink;
  memset(&sink, 0, sizeof sink);
  sink.face.lpVtbl = &kSinkVtbl;
  sink.refs = 1;
  DWORD cookie = 0;
  CHECK(point->lpVtbl->Advise(point, (IUnknown*)&sink.face, &cookie) == S_OK);

  /* The host's own window, and the control's view inside it. */
  Display* display = XOpenDisplay(NULL);
  CHECK(display != NULL);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                            (unsigned)width, (unsigned)height, 0, 0, 0);
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XSync(display, False);
  IHostWindow* view = NULL;
  IMessageLoop* loop = NULL;
  CHECK(control->lpVtbl->QueryInterface(control, &IID_IHostWindow, (void**)&view) == S_OK);
  CHECK(control->lpVtbl->QueryInterface(control, &IID_IMessageLoop, (void**)&loop) == S_OK);
  const RECT where = {0, 0, width, height};
  CHECK(view->lpVtbl->Activate(view, (uint64_t)window, &where) == S_OK);

  /* Search, then play the first camera found. */
  CHECK(call(control, "OnSearchCameras", NULL, 0, NULL) == S_OK);
  CHECK(run_loop(loop, view, display, 10, &sink.cameras_found));
  LONG result = -1;
  VARIANT play[6]; /* last first: audioid, streamid, port, ip, pwd, user */
  play[0] = number_arg(0);
  play[1] = number_arg(0);
  play[2] = number_arg(sink.camera_port);
  play[3] = text_arg("127.0.0.1");
  play[4] = text_arg("");
  play[5] = text_arg("admin");
  CHECK(call(control, "PlayVideo", play, 6, &result) == S_OK && result == 0);
  CHECK(run_loop(loop, view, display, 15, &sink.stream_opened));
  /* The picture reaches the window: most of it in colour within a few seconds. */
  long shown = 0;
  for (int round = 0; round < 60 && shown <= width * height / 10; ++round) {
    run_loop(loop, view, display, 0.25, NULL);
    shown = colourful_pixels(display, window, width, height);
  }
  printf("picture: %ld coloured pixels\n", shown);
  CHECK(shown > width * height / 10);
  CHECK(call(control, "StopVideo", NULL, 0, &result) == S_OK && result == 0);

  /* Everything released: the sink is free again, the library may be unloaded. */
  CHECK(point->lpVtbl->Unadvise(point, cookie) == S_OK);
  point->lpVtbl->Release(point);
  CHECK(view->lpVtbl->Deactivate(view) == S_OK);
  view->lpVtbl->Release(view);
  loop->lpVtbl->Release(loop);
  control->lpVtbl->Release(control);
  CHECK(sink.refs == 1);
  CHECK(sink.notifications >= 1);
  CHECK(DllCanUnloadNow() == S_OK);
  CoFreeUnusedLibraries();
  XDestroyWindow(display, window);
  XCloseDisplay(display);

  CHECK(DllUnregisterServer() == S_OK);
  CHECK(CLSIDFromProgID(ZELVIO_PROGID_CTRL, &clsid) == REGDB_E_CLASSNOTREG);
  printf("host ok: camera \"%s\" played\n", sink.camera_name);
  return 0;
}
