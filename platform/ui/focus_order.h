// focus_order.h
//
// Where the keyboard focus goes in a form. Tab and Shift+Tab walk the controls that take the
// focus in reading order: within each parent, row by row from the top and left to right in a row,
// a parent's children where the parent itself stands. So a page embedded in a window's middle
// comes before the window's footer, whatever order the controls were made in. Controls that are
// hidden or disabled, themselves or through a parent, are passed over; the walk wraps around.
//
// Two controls are in one row when they overlap vertically by more than half the smaller one's
// height (a field and the button beside it that sits a pixel higher). Controls of a row that
// stand one above the other beside a taller one (a column of fields beside a list) are read as a
// column: top to bottom, before what stands to their right. Only controls that hold a place Tab
// stops at are placed, so labels and pictures never join two rows.
//
// Main thread only.
#pragma once

#include <vector>

class QWidget;
class TControl;

namespace platform::ui {

// One place Tab stops at: the control, and the widget that takes the focus (the control's own,
// or, for a control made of several fields, one of its fields).
struct TabStop {
  TControl* control;
  QWidget* widget;
};

// The places Tab stops at inside `root` (itself included), in Tab order.
std::vector<TabStop> TabStops(TControl* root);

// The control of `root` (itself included) whose stop holds its window's focus (the control that
// has the keyboard focus while the window is active), or nullptr.
TControl* FocusedControl(TControl* root);

// `controls` in reading order (rows from the top, left to right in a row).
std::vector<TControl*> ReadingOrder(std::vector<TControl*> controls);

// Moves the focus from `focus` (the focused widget of `root`'s window, or null) to the next (or,
// with `forward` false, the previous) stop of `root`. False when `root` has no stop.
bool MoveFocus(TControl* root, QWidget* focus, bool forward);

}  // namespace platform::ui
