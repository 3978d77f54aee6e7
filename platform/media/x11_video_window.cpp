#include "platform/media/x11_video_window.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/os/mutex.h"

namespace platform::media {

struct X11VideoWindow::Connection {
  xcb_connection_t* c = nullptr;
  xcb_gcontext_t gc = 0;
  xcb_window_t root = 0;
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  // The atoms a window of our own speaks to a window manager with (0 for a host's window).
  xcb_atom_t wmProtocols = 0;
  xcb_atom_t wmDeleteWindow = 0;
  xcb_atom_t netWmState = 0;
  xcb_atom_t netWmStateFullscreen = 0;
  xcb_atom_t netWmStateAbove = 0;
  xcb_atom_t netSupportingWmCheck = 0;
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

namespace {

// The X protocol's error codes for a window or drawable that no longer exists.
constexpr uint8_t kBadWindow = 3;
constexpr uint8_t kBadDrawable = 9;

// True when the visual with `id` keeps pixels as B, G, R, X bytes in 32 bits (24-bit true
// colour on a little-endian server), the only layout the player composes in. A direct-colour
// visual of that layout (SDL's own windows have one, for gamma ramps) counts too.
bool IsBgrxVisual(const xcb_setup_t* setup, xcb_visualid_t id, uint8_t* depth) {
  bool found = false;
  for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem && !found;
       xcb_screen_next(&s)) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !found;
         xcb_depth_next(&d)) {
      for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
           xcb_visualtype_next(&v)) {
        if (v.data->visual_id != id) continue;
        found = (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                 v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                v.data->blue_mask == 0x0000ff && (d.data->depth == 24 || d.data->depth == 32);
        *depth = d.data->depth;
        break;
      }
    }
  }
  if (!found || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
       xcb_format_next(&f)) {
    if (f.data->depth == *depth) return f.data->bits_per_pixel == 32;
  }
  return false;
}

// The atom named `name`, made when missing; 0 when the server does not answer.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : 0;
  std::free(reply);
  return atom;
}

}  // namespace

void X11VideoWindow::InternAtoms(Connection& x) {
  x.wmProtocols = Atom(x.c, "WM_PROTOCOLS");
  x.wmDeleteWindow = Atom(x.c, "WM_DELETE_WINDOW");
  x.netWmState = Atom(x.c, "_NET_WM_STATE");
  x.netWmStateFullscreen = Atom(x.c, "_NET_WM_STATE_FULLSCREEN");
  x.netWmStateAbove = Atom(x.c, "_NET_WM_STATE_ABOVE");
  x.netSupportingWmCheck = Atom(x.c, "_NET_SUPPORTING_WM_CHECK");
}

// The device of an X11VideoWindow: the window's own back buffer and presents.
class X11VideoDevice : public VideoDevice {
 public:
  explicit X11VideoDevice(X11VideoWindow* window) : window_(window) {}

  bool AttachClipper(VideoWindow& window) override {
    auto* x11 = dynamic_cast<X11VideoWindow*>(&window);
    if (!x11) return false;
    window_ = x11;
    return true;
  }
  bool PrepareOffscreen(int width, int height) override { return width > 0 && height > 0; }

  bool Present(const Canvas& offscreen, Rect src, Rect dest_screen) override {
    platform::os::MutexLock lock(window_->mutex_);
    window_->PollLocked();
    if (window_->gone_) return false;
    const Rect r = window_->rect_;
    const int w = r.Width(), h = r.Height();
    Canvas* back = window_->BackbufferLocked(w, h);
    if (!back) return false;
    back->FillRect({0, 0, w, h}, 0, 0, 0);
    const Rect local{dest_screen.left - r.left, dest_screen.top - r.top, dest_screen.right - r.left,
                     dest_screen.bottom - r.top};
    back->StretchFrom(offscreen, src, local);
    return window_->ShowLocked({0, 0, w, h});
  }

  Canvas* Backbuffer(int width, int height) override {
    platform::os::MutexLock lock(window_->mutex_);
    if (window_->gone_) return nullptr;
    return window_->BackbufferLocked(width, height);
  }

  bool ShowBackbuffer(Rect area) override {
    platform::os::MutexLock lock(window_->mutex_);
    return window_->ShowLocked(area);
  }

 private:
  X11VideoWindow* window_;  // not owned; outlives the device
};

std::unique_ptr<X11VideoWindow> X11VideoWindow::Open(uintptr_t id, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<X11VideoWindow> {
    if (error) *error = why;
    return nullptr;
  };
  if (id == 0 || id > 0xFFFFFFFFu) return fail("no window");
  std::unique_ptr<X11VideoWindow> w(new X11VideoWindow);
  w->x_ = std::make_unique<Connection>();
  w->x_->c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* c = w->x_->c;
  if (!c || xcb_connection_has_error(c)) return fail("cannot open the display");
  w->window_ = static_cast<uint32_t>(id);

  xcb_get_window_attributes_cookie_t ac = xcb_get_window_attributes(c, w->window_);
  xcb_get_geometry_cookie_t gc = xcb_get_geometry(c, w->window_);
  // Structure events on this connection tell of resizes, mapping and the window's end, and
  // exposures of what was lost; the host's own event selection is its connection's and stays
  // as it is.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
  xcb_void_cookie_t sc =
      xcb_change_window_attributes_checked(c, w->window_, XCB_CW_EVENT_MASK, &mask);
  xcb_get_window_attributes_reply_t* attrs = xcb_get_window_attributes_reply(c, ac, nullptr);
  xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, gc, nullptr);
  xcb_generic_error_t* select_error = xcb_request_check(c, sc);
  const bool ok = attrs && geo && !select_error;
  uint8_t depth = 24;
  const bool bgrx = ok && IsBgrxVisual(xcb_get_setup(c), attrs->visual, &depth);
  if (ok) {
    platform::os::MutexLock lock(w->mutex_);  // nobody else sees the wrapper yet
    w->rect_ = Rect{geo->x, geo->y, geo->x + geo->width, geo->y + geo->height};
    w->mapped_ = attrs->map_state != XCB_MAP_STATE_UNMAPPED;
  }
  std::free(attrs);
  std::free(geo);
  std::free(select_error);
  if (!ok) return fail("no such window");
  if (!bgrx) return fail("the window's pixels are not 24-bit true colour");
  w->depth_ = depth;

  w->SetUpDrawing();
  return w;
}

void X11VideoWindow::SetUpDrawing() {
  xcb_connection_t* c = x_->c;
  x_->gc = xcb_generate_id(c);
  xcb_create_gc(c, x_->gc, window_, 0, nullptr);

  // Shared memory only where the server is on this machine and lets us attach.
  const char* no_shm = std::getenv("ZELVIO_NO_SHM");
  if (!(no_shm && *no_shm && std::strcmp(no_shm, "0") != 0)) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (ext && ext->present) {
      xcb_shm_query_version_reply_t* v =
          xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
      shmAvailable_ = v != nullptr;
      std::free(v);
    }
  }
}

std::unique_ptr<X11VideoWindow> X11VideoWindow::Create(const std::string& title, Rect rect,
                                                       bool full_screen, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<X11VideoWindow> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<X11VideoWindow> w(new X11VideoWindow);
  w->x_ = std::make_unique<Connection>();
  int screen_number = 0;
  w->x_->c = xcb_connect(nullptr, &screen_number);
  xcb_connection_t* c = w->x_->c;
  if (!c || xcb_connection_has_error(c)) return fail("cannot open the display");
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail("no screen");
  const xcb_screen_t* screen = it.data;
  uint8_t depth = 24;
  if (!IsBgrxVisual(setup, screen->root_visual, &depth) || depth != screen->root_depth)
    return fail("the screen's pixels are not 24-bit true colour");
  w->depth_ = depth;
  w->own_ = true;
  Connection& x = *w->x_;
  x.root = screen->root;
  x.screenWidth = screen->width_in_pixels;
  x.screenHeight = screen->height_in_pixels;
  InternAtoms(x);

  if (full_screen) rect = Rect{0, 0, x.screenWidth, x.screenHeight};
  const int width = std::clamp(rect.Width(), 1, 16384);
  const int height = std::clamp(rect.Height(), 1, 16384);
  w->window_ = xcb_generate_id(c);
  // Black where nothing was drawn yet; exposures tell when to paint again.
  const uint32_t values[] = {screen->black_pixel,
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, depth, w->window_, x.root, static_cast<int16_t>(rect.left),
                    static_cast<int16_t>(rect.top), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  {
    platform::os::MutexLock lock(w->mutex_);  // nobody else sees the wrapper yet
    w->rect_ = Rect{rect.left, rect.top, rect.left + width, rect.top + height};
  }

  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  if (const xcb_atom_t name = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING"); name && utf8)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, name, utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
  static const char kClass[] = "zelvio\0Zelvio";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof kClass, kClass);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, x.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                      &x.wmDeleteWindow);
  // The place and size are the program's to give: a window manager keeps them rather than
  // placing the window by its own rules.
  uint32_t hints[18] = {};
  constexpr uint32_t kUSPosition = 1, kUSSize = 2;
  hints[0] = kUSPosition | kUSSize;
  hints[1] = static_cast<uint32_t>(rect.left);
  hints[2] = static_cast<uint32_t>(rect.top);
  hints[3] = static_cast<uint32_t>(width);
  hints[4] = static_cast<uint32_t>(height);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (full_screen) {
    // Asked before mapping: the window manager takes it as the window's first state.
    const xcb_atom_t states[] = {x.netWmStateFullscreen, x.netWmStateAbove};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, x.netWmState, XCB_ATOM_ATOM, 32, 2,
                        states);
  }
  w->SetUpDrawing();
  xcb_map_window(c, w->window_);
  // Answered once the server has made and (without a window manager) mapped the window.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  {
    platform::os::MutexLock lock(w->mutex_);
    w->PollLocked();
    if (w->gone_) return fail("the window could not be made");
  }
  return w;
}

bool X11VideoWindow::WindowManagerLocked() const {
  // The root names the manager's check window, which names itself; a manager that ended may
  // leave the root's name behind, pointing at a window that is gone.
  xcb_connection_t* c = x_->c;
  auto named = [&](xcb_window_t w) -> xcb_window_t {
    auto reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, x_->netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t found = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
      found = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return found;
  };
  const xcb_window_t check = named(x_->root);
  return check != 0 && named(check) == check;
}

void X11VideoWindow::MoveTo(Rect rect) {
  platform::os::MutexLock lock(mutex_);
  if (!own_ || gone_) return;
  const uint32_t values[] = {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                             static_cast<uint32_t>(std::clamp(rect.Width(), 1, 16384)),
                             static_cast<uint32_t>(std::clamp(rect.Height(), 1, 16384))};
  xcb_configure_window(x_->c, window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(x_->c);
}

void X11VideoWindow::SetFullScreen(bool full_screen) {
  platform::os::MutexLock lock(mutex_);
  if (!own_ || gone_) return;
  xcb_connection_t* c = x_->c;
  if (WindowManagerLocked()) {
    // The desktop's way: a request to the window manager, which drops the frame, covers the
    // screen and keeps the window above; giving it up restores what it had.
    constexpr uint32_t kRemove = 0, kAdd = 1, kApplication = 1;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window_;
    ev.type = x_->netWmState;
    ev.data.data32[0] = full_screen ? kAdd : kRemove;
    ev.data.data32[1] = x_->netWmStateFullscreen;
    ev.data.data32[2] = x_->netWmStateAbove;
    ev.data.data32[3] = kApplication;
    xcb_send_event(c, 0, x_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  } else if (full_screen) {
    // No one to ask: the window takes the screen and goes on top itself.
    const uint32_t values[] = {0, 0, x_->screenWidth, x_->screenHeight, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
  }
  xcb_flush(c);
}

bool X11VideoWindow::Managed() const {
  platform::os::MutexLock lock(mutex_);
  return own_ && !gone_ && WindowManagerLocked();
}

bool X11VideoWindow::TakeCloseRequest() {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  return std::exchange(closeRequested_, false);
}

bool X11VideoWindow::TakeExposed() {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  return std::exchange(exposed_, false);
}

bool X11VideoWindow::PlaceOnScreen(Rect* rect) const {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  if (gone_ || !x_->root) return false;
  xcb_connection_t* c = x_->c;
  auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), nullptr);
  auto at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window_, x_->root, 0, 0), nullptr);
  const bool ok = geo && at;
  if (ok) *rect = Rect{at->dst_x, at->dst_y, at->dst_x + geo->width, at->dst_y + geo->height};
  std::free(geo);
  std::free(at);
  PollLocked();
  return ok && !gone_;
}

bool X11VideoWindow::ScreenSize(int* width, int* height) const {
  platform::os::MutexLock lock(mutex_);
  if (!x_->root || x_->screenWidth == 0) return false;
  *width = x_->screenWidth;
  *height = x_->screenHeight;
  return true;
}

X11VideoWindow::~X11VideoWindow() {
  platform::os::MutexLock lock(mutex_);
  if (x_ && x_->c && !xcb_connection_has_error(x_->c)) {
    if (x_->gc) xcb_free_gc(x_->c, x_->gc);
    // Destroyed by someone else already: an error on our own connection, harmless, but there
    // is nothing left to ask.
    PollLocked();
    if (own_ && !gone_) {
      xcb_destroy_window(x_->c, window_);
      // Gone from the screen before this returns: what is drawn next where it was (over other
      // connections) is not drawn under it.
      std::free(xcb_get_input_focus_reply(x_->c, xcb_get_input_focus(x_->c), nullptr));
    } else if (!gone_) {
      const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(x_->c, window_, XCB_CW_EVENT_MASK, &none);
    }
  }
  FreeSegmentLocked();
  if (x_ && x_->c) xcb_flush(x_->c);
  x_.reset();
}

void X11VideoWindow::PollLocked() const {
  xcb_connection_t* c = x_->c;
  if (xcb_connection_has_error(c)) {
    gone_ = true;
    return;
  }
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    switch (e->response_type & 0x7f) {
      case 0: {
        const auto* err = reinterpret_cast<xcb_generic_error_t*>(e);
        if ((err->error_code == kBadWindow || err->error_code == kBadDrawable) &&
            err->resource_id == window_)
          gone_ = true;
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        if (ev->window == window_)
          rect_ = Rect{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height};
        break;
      }
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window == window_) mapped_ = true;
        break;
      case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == window_) mapped_ = false;
        break;
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == window_) gone_ = true;
        break;
      case XCB_EXPOSE:
        if (reinterpret_cast<xcb_expose_event_t*>(e)->window == window_) exposed_ = true;
        break;
      case XCB_CLIENT_MESSAGE: {
        const auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (own_ && ev->window == window_ && ev->type == x_->wmProtocols && ev->format == 32 &&
            ev->data.data32[0] == x_->wmDeleteWindow)
          closeRequested_ = true;
        break;
      }
      default:
        break;
    }
    std::free(e);
  }
  if (xcb_connection_has_error(c)) gone_ = true;
}

bool X11VideoWindow::IsVisible() const {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  return mapped_ && !gone_;
}

bool X11VideoWindow::GetScreenRect(Rect* rect) const {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  if (gone_ || rect_.Width() <= 0 || rect_.Height() <= 0) return false;
  *rect = rect_;
  return true;
}

std::unique_ptr<VideoDevice> X11VideoWindow::CreateDevice() {
  platform::os::MutexLock lock(mutex_);
  if (gone_) return nullptr;
  return std::make_unique<X11VideoDevice>(this);
}

bool X11VideoWindow::gone() const {
  platform::os::MutexLock lock(mutex_);
  PollLocked();
  return gone_;
}

bool X11VideoWindow::sharedMemory() const {
  platform::os::MutexLock lock(mutex_);
  return shmAvailable_;
}

int X11VideoWindow::presents() const {
  platform::os::MutexLock lock(mutex_);
  return presents_;
}

void X11VideoWindow::FreeSegmentLocked() {
  if (segment_ && x_ && x_->c && !xcb_connection_has_error(x_->c)) xcb_shm_detach(x_->c, segment_);
  segment_ = 0;
  if (shmPixels_) shmdt(shmPixels_);
  shmPixels_ = nullptr;
  shmBytes_ = 0;
}

Canvas* X11VideoWindow::BackbufferLocked(int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  if (back_.width() == width && back_.height() == height) return &back_;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (shmAvailable_ && bytes > shmBytes_) {
    FreeSegmentLocked();
    xcb_connection_t* c = x_->c;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at != reinterpret_cast<void*>(-1)) {
      const xcb_shm_seg_t seg = xcb_generate_id(c);
      xcb_generic_error_t* err =
          xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 1));
      if (!err) {
        segment_ = seg;
        shmPixels_ = static_cast<uint8_t*>(at);
        shmBytes_ = bytes;
      } else {
        std::free(err);
        shmdt(at);
        shmAvailable_ = false;  // the server is elsewhere: plain image requests from now on
      }
    } else {
      shmAvailable_ = false;
    }
    // Marked for removal at once: it goes when both sides have let go, even after a crash.
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  try {
    back_ =
        shmAvailable_ ? Canvas::Over(shmPixels_, width, height, width * 4) : Canvas(width, height);
  } catch (const std::bad_alloc&) {
    back_ = Canvas();
    return nullptr;
  }
  return &back_;
}

bool X11VideoWindow::ShowLocked(Rect area) {
  PollLocked();
  if (gone_) return false;
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, back_.width());
  area.bottom = std::min(area.bottom, back_.height());
  if (area.Width() <= 0 || area.Height() <= 0) return false;
  if (!PutCanvasLocked(back_, area, area.left, area.top)) return false;
  ++presents_;
  return true;
}

bool X11VideoWindow::PutCanvasLocked(const Canvas& picture, Rect src, int dst_x, int dst_y) {
  xcb_connection_t* c = x_->c;
  if (segment_ && picture.data() == shmPixels_) {
    xcb_shm_put_image(c, window_, x_->gc, static_cast<uint16_t>(picture.width()),
                      static_cast<uint16_t>(picture.height()), static_cast<uint16_t>(src.left),
                      static_cast<uint16_t>(src.top), static_cast<uint16_t>(src.Width()),
                      static_cast<uint16_t>(src.Height()), static_cast<int16_t>(dst_x),
                      static_cast<int16_t>(dst_y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_,
                      0);
  } else {
    // Rows in requests the server accepts; the request length is counted in 4-byte units.
    const size_t max_bytes = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const size_t row_bytes = static_cast<size_t>(src.Width()) * 4;
    const int rows = static_cast<int>(std::max<size_t>(1, max_bytes / row_bytes));
    std::vector<uint8_t> chunk;
    for (int y = src.top; y < src.bottom; y += rows) {
      const int n = std::min(rows, src.bottom - y);
      chunk.resize(row_bytes * static_cast<size_t>(n));
      for (int i = 0; i < n; ++i)
        std::memcpy(chunk.data() + row_bytes * i, picture.Row(y + i) + 4 * src.left, row_bytes);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, x_->gc,
                    static_cast<uint16_t>(src.Width()), static_cast<uint16_t>(n),
                    static_cast<int16_t>(dst_x), static_cast<int16_t>(dst_y + (y - src.top)), 0,
                    depth_, static_cast<uint32_t>(chunk.size()), chunk.data());
    }
  }
  // A round trip: once it is answered the server has read the shared pixels, so the next
  // picture may be written over them, and any error of the requests above has arrived as an
  // event (the window's end shows there).
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  PollLocked();
  return !gone_;
}

}  // namespace platform::media
