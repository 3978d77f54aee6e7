#include "testing/x11_damage.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace fakes {

struct DamageCounter::Connection {
  xcb_connection_t* c = nullptr;
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

DamageCounter::DamageCounter() = default;

DamageCounter::~DamageCounter() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

bool DamageCounter::Open(std::string* error) {
  x_ = std::make_unique<Connection>();
  x_->c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* c = x_->c;
  if (!c || xcb_connection_has_error(c)) {
    *error = "cannot open the display";
    return false;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
  if (!ext || !ext->present) {
    *error = "the server has no damage extension";
    return false;
  }
  firstEvent_ = ext->first_event;
  // The extension answers nothing before its version is asked.
  std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  reader_ = std::thread([this] { Read(); });
  return true;
}

int DamageCounter::Watch(uint32_t window) {
  platform::os::MutexLock lock(mutex_);
  xcb_connection_t* c = x_->c;
  Watched w;
  w.damage = xcb_generate_id(c);
  // Every drawing operation reported as it happens, rectangle by rectangle: nothing merges
  // two pictures into one report.
  xcb_generic_error_t* err = xcb_request_check(
      c, xcb_damage_create_checked(c, w.damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
  if (err) {
    std::free(err);
    return -1;
  }
  watched_.push_back(std::move(w));
  return static_cast<int>(watched_.size()) - 1;
}

void DamageCounter::Reset() {
  platform::os::MutexLock lock(mutex_);
  // Whatever the server drew before this call (and the whole window a new watch reports at
  // once) is taken in first, then forgotten.
  SyncLocked();
  for (Watched& w : watched_) {
    w.damaged = 0;
    w.shown.clear();
  }
}

void DamageCounter::Sync() {
  platform::os::MutexLock lock(mutex_);
  SyncLocked();
}

void DamageCounter::SyncLocked() {
  // The server sends a connection its events and replies in the order it makes them: every
  // damage event of what it drew before this request comes ahead of the answer.
  std::free(xcb_get_input_focus_reply(x_->c, xcb_get_input_focus(x_->c), nullptr));
  TakeEventsLocked();
}

std::vector<DamageCounter::Clock::time_point> DamageCounter::Shown(int index) const {
  platform::os::MutexLock lock(mutex_);
  if (index < 0 || index >= static_cast<int>(watched_.size())) return {};
  return watched_[static_cast<size_t>(index)].shown;
}

void DamageCounter::Read() {
  xcb_connection_t* c = x_->c;
  const int fd = xcb_get_file_descriptor(c);
  while (!stop_ && !xcb_connection_has_error(c)) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
    platform::os::MutexLock lock(mutex_);
    TakeEventsLocked();
  }
}

void DamageCounter::TakeEventsLocked() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_->c)) {
    if ((e->response_type & 0x7f) == firstEvent_ + XCB_DAMAGE_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
      const auto now = Clock::now();
      for (Watched& w : watched_) {
        if (w.damage != ev->damage) continue;
        w.area = int64_t{ev->geometry.width} * ev->geometry.height;
        w.damaged += int64_t{ev->area.width} * ev->area.height;
        if (w.area > 0 && w.damaged >= w.area) {
          w.damaged -= w.area;
          w.shown.push_back(now);
        }
      }
    }
    std::free(e);
  }
}

}  // namespace fakes
