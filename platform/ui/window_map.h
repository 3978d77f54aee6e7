// window_map.h
//
// Top-level windows that a window manager never put on screen. A window manager starting in the
// same instant as the program can take a window's map request while it starts and drop it
// (openbox does, about one start in four when both start together): the window then stays
// unmapped and unmanaged, so the program runs and nobody sees it. A form's window is watched for
// its first seconds after it is shown; while it is meant to be on screen (visible, not
// minimised) but the X server has it unmapped, it is mapped again, and the window manager, now
// running, manages it as any other.
//
// X11 only (the xcb platform); with any other platform it does nothing. Main thread only.
#pragma once

class QWidget;

namespace platform::ui {

// How long after it was shown a window is last looked at.
inline constexpr int kWatchMappingMs = 5000;

// Watches `window` (a top-level widget that was just shown) for a lost map request.
void WatchMapping(QWidget* window);

}  // namespace platform::ui
