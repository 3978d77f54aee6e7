#include "platform/ui/window_map.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/os/thread_check.h"

namespace platform::ui {
namespace {

// When the window is looked at after it was shown: a window manager that starts slowly may
// drop a second request too.
constexpr int kChecksMs[] = {250, 1000, 2500, kWatchMappingMs};

xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// True when the X server has `window` unmapped and still a child of the root window: a map
// request that nobody carried out. A window that a window manager framed has the frame as its
// parent, whatever the manager does with it (another desktop, minimised).
bool LeftUnmapped(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (attributes == nullptr) return false;  // gone
  const bool unmapped = attributes->map_state == XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  if (!unmapped) return false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (tree == nullptr) return false;
  const bool at_root = tree->parent == tree->root;
  std::free(tree);
  return at_root;
}

void Check(const QPointer<QWidget>& window) {
  xcb_connection_t* c = Connection();
  if (!window || c == nullptr) return;
  // Meant to be on screen: shown, not minimised, and its native window made.
  if (!window->isVisible() || window->isMinimized() ||
      !window->testAttribute(Qt::WA_WState_Created)) {
    return;
  }
  const auto id = static_cast<xcb_window_t>(window->winId());
  if (!LeftUnmapped(c, id)) return;
  xcb_map_window(c, id);
  xcb_flush(c);
}

}  // namespace

void WatchMapping(QWidget* window) {
  CHECK_ON_MAIN_THREAD();
  if (window == nullptr || !window->isWindow() || Connection() == nullptr) return;
  const QPointer<QWidget> watched(window);
  for (int ms : kChecksMs) QTimer::singleShot(ms, window, [watched] { Check(watched); });
}

}  // namespace platform::ui
