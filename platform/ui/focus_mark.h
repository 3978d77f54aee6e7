// focus_mark.h
//
// The mark that shows a keyboard user where the focus is: a ring around the control that has the
// keyboard focus, in every window of the program, from the moment the window is shown, whether
// the focus came there by a key, by the mouse or by the program. The ring stands a pixel clear of
// the control, so the control itself keeps its look (a default button looks the same focused or
// not, and a focused button is never mistaken for the default one), and it is painted by us, not
// by the style, so a style sheet that restyles the controls leaves it in place.
//
// The control marked is the application's focus widget, or the box around it when it is the field
// of a spin box or of an editable combo box. Nothing is marked while no window of the program is
// active, for a window itself or inside a pop-up.
//
// Main thread only.
#pragma once

class QWidget;

namespace platform::ui {

// Starts marking the focus for the whole application; later calls do nothing. Forms call it
// when they are made.
void InstallFocusMark();

// The widget the ring surrounds now, or nullptr when none is shown.
QWidget* FocusMarkTarget();

}  // namespace platform::ui
