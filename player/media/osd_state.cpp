/*
 * Keeps the player's on-screen text slots and draws them onto a picture. set and remove fill or
 * clear one slot under the lock, and every access to the slots takes that lock. draw copies the
 * active slots and their texts while holding the lock, then renders outside it. Text whose
 * showTime is 1 gets a date-time stamp from the replaceable clock. place maps position codes 10 to
 * 14 to fixed bands and otherwise uses the item's own rect.
 */
#include "player/media/osd_state.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/mutex.h"

using platform::media::Canvas;
using platform::media::FontSpec;
using platform::media::Rect;
using platform::media::TextAlign;

namespace {

platform::os::LocalTime SystemNow() { return platform::os::SystemClock().Now(); }

}  // namespace

// now_ starts as the system clock; every slot is zeroed.
OsdState::OsdState(Layout layout) : layout_(layout), now_(SystemNow) {
  std::memset(items_.data(), 0, sizeof(OsdItem) * items_.size());
}

int OsdState::set(int index, const OsdItem& item) {
  // Valid slots are 0 to kSlots-1, checked before locking; setting a used slot replaces it.
  if (index < 0 || index >= kSlots) return 0;
  platform::os::MutexLock lock(lock_);
  items_[index] = item;
  active_[index] = 1;
  return 1;
}

int OsdState::remove(int index) {
  if (index < 0 || index >= kSlots) return 0;
  platform::os::MutexLock lock(lock_);
  std::memset(&items_[index], 0, sizeof(OsdItem));
  active_[index] = 0;
  return 1;
}

bool OsdState::anyActive() {
  platform::os::MutexLock lock(lock_);
  for (int a : active_)
    if (a) return true;
  return false;
}

void OsdState::setTimeSource(std::function<platform::os::LocalTime()> now) {
  platform::os::MutexLock lock(lock_);
  // An empty function restores the system clock, so draw never calls an empty now_.
  now_ = now ? std::move(now) : std::function<platform::os::LocalTime()>(SystemNow);
}

Rect OsdState::place(const OsdItem& item, int w, int h, const Layout& layout, TextAlign* align) {
  *align = TextAlign::kLeft;
  const int band = layout.band, half = layout.halfBand;
  switch (item.position) {
    case 10:
      return {5, 5, w - 5, 5 + band};
    case 11:
      *align = TextAlign::kRight;
      return {5, 5, w - 5, 5 + band};
    case 12:
      // With h = 240 and band = 20 the bottom band spans y 215 to 235; w - 5 keeps a 5-pixel
      // margin on the right.
      return {5, h - 5 - band, w - 5, h - 5};
    case 13:
      *align = TextAlign::kRight;
      return {5, h - 5 - band, w - 5, h - 5};
    case 14:
      *align = TextAlign::kCenter;
      // With h = 240 and halfBand = 10 the centred band spans y 110 to 130.
      return {5, h / 2 - half, w - 5, h / 2 + half};
    default:
      return {item.rect[0], item.rect[1], item.rect[2], item.rect[3]};
  }
}

FontSpec OsdState::font(const OsdItem& item, const std::optional<FontSize>& size) {
  FontSpec f;
  f.face = OsdField(item.faceName);
  // A given size overrides the item's height and width together; the face always comes from the
  // item.
  f.height = size ? size->height : item.fontHeight;
  f.width = size ? size->width : item.fontWidth;
  return f;
}

std::string OsdState::text(const OsdItem& item, const platform::os::LocalTime& now) {
  std::string text = OsdField(item.text);
  // Only exactly 1 adds the stamp, appended with no separator.
  if (item.showTime != 1) return text;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text + stamp;
}

void OsdState::draw(Canvas& canvas, int w, int h, Time time, const std::optional<FontSize>& size) {
  struct Line {
    OsdItem item;
    std::string text;
  };
  std::vector<Line> lines;
  {
    platform::os::MutexLock lock(lock_);
    std::optional<platform::os::LocalTime> now;
    for (int i = 0; i < kSlots; ++i) {
      if (!active_[i]) continue;
      const OsdItem& item = items_[i];
      std::string text;
      if (item.showTime == 1) {
        if (time == Time::kNow) {
          // The clock is read at most once per draw, so all stamped lines show one time.
          if (!now) now = now_();
          // timeText_ is one text shared by all stamped slots; without kNow each stamped line
          // reuses whatever text was built last.
          timeText_ = OsdState::text(item, *now);
        }
        text = timeText_;
      } else {
        text = OsdField(item.text);
      }
      lines.push_back({item, std::move(text)});
    }
  }
  // Rendering runs after the lock is released, so set and remove do not wait on drawing.
  for (const Line& line : lines) {
    const OsdItem& item = line.item;
    const FontSpec f = font(item, size);
    TextAlign align;
    Rect r = place(item, w, h, layout_, &align);
    // White first, then the item's colour one pixel right and down: a light outline.
    platform::media::DrawText(canvas, f, line.text, r, align, 255, 255, 255);
    r = Rect{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    platform::media::DrawText(canvas, f, line.text, r, align, item.red, item.green, item.blue);
  }
}
