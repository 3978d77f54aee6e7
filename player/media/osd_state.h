// osd_state.h
//
// A player's on-screen texts: 16 slots of OsdItem that the host fills and empties, and the one
// drawing that writes the active ones over a picture. Both players draw their texts with it;
// what differs between them comes in as parameters: the height of the top, bottom and centre
// bands (the layout, fixed when the state is made), the area the places are measured in, a
// font size that overrides every item's, and whether a time text shows the time now or the
// one it showed when last drawn.
//
// Each active item is drawn in its slot order: in white in its place, then again one pixel
// right and down in the item's colour, so a light outline sits up and to the left of the text.
// A time text is the item's text followed by the local date and time; the last one formatted
// is kept, and a redraw that asks for it shows it for every time item.
//
// Threads: the slots may be set and removed from any thread while a picture is drawn; a
// drawing takes its copy of the slots and its texts under the state's lock and draws outside
// it, so a reader never sees a half-written item.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/canvas.h"
#include "platform/media/font.h"
#include "platform/media/video_window.h"
#include "platform/os/clock.h"
#include "platform/os/mutex.h"
#include "player/media/osd_item.h"

class OsdState {
 public:
  static constexpr int kSlots = 16;

  // Where a player's fixed places lie in an area of w x h: the top and bottom bands are `band`
  // rows high, 5 rows in from the edge; the centre band spans h/2 - `halfBand` to
  // h/2 + `halfBand` (h/2 truncated).
  struct Layout {
    int band;
    int halfBand;
  };

  // A font size that every item of one drawing takes, whatever it says.
  struct FontSize {
    int height;
    int width;
  };

  // Which time a time text shows.
  enum class Time {
    kNow,       // the time now (a new picture)
    kLastShown  // the text last formatted (a redraw of the same picture)
  };

  explicit OsdState(Layout layout);
  OsdState(const OsdState&) = delete;
  OsdState& operator=(const OsdState&) = delete;

  // Copies `item` into slot `index` and shows it; 0 unless 0 <= index < 16.
  int set(int index, const OsdItem& item);
  // Empties slot `index`; 0 unless 0 <= index < 16.
  int remove(int index);
  // Whether any slot is shown.
  bool anyActive();

  // Draws the active items onto `canvas`, their places measured in an area of w x h from the
  // canvas's top left corner.
  void draw(platform::media::Canvas& canvas, int w, int h, Time time,
            const std::optional<FontSize>& size = std::nullopt);

  // Where the local time of the time texts comes from (tests fix it); null: the system's.
  void setTimeSource(std::function<platform::os::LocalTime()> now);

  // ---- The rules, open to tests. ----

  // Where `item` goes in an area of w x h under `layout`, and how it is aligned there.
  static platform::media::Rect place(const OsdItem& item, int w, int h, const Layout& layout,
                                     platform::media::TextAlign* align);
  // The font `item` is drawn with.
  static platform::media::FontSpec font(const OsdItem& item,
                                        const std::optional<FontSize>& size = std::nullopt);
  // The text drawn for `item` at local time `now`.
  static std::string text(const OsdItem& item, const platform::os::LocalTime& now);

 private:
  const Layout layout_;
  platform::os::Mutex lock_;
  std::array<OsdItem, kSlots> items_ GUARDED_BY(lock_){};
  std::array<int, kSlots> active_ GUARDED_BY(lock_){};
  std::string timeText_ GUARDED_BY(lock_);  // the time text last formatted
  std::function<platform::os::LocalTime()> now_ GUARDED_BY(lock_);
};
