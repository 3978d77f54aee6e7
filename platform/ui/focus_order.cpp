#include "platform/ui/focus_order.h"

#include <QWidget>
#include <algorithm>

#include "platform/ui/component.h"

namespace platform::ui {
namespace {

bool TakesTabFocus(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled();
}

bool SameRow(const TControl* upper, const TControl* lower) {
  const int overlap =
      std::min(upper->Top() + upper->Height(), lower->Top() + lower->Height()) - lower->Top();
  return overlap * 2 > std::min(upper->Height(), lower->Height());
}

bool ByTop(const TControl* a, const TControl* b) { return a->Top() < b->Top(); }
bool ByLeft(const TControl* a, const TControl* b) { return a->Left() < b->Left(); }

// Rows from the top; a row's controls side by side from the left. Controls of a row that stand
// one above the other (a list box beside a column of fields, a language box above a panel) are
// a column of the row, read in the same way on their own.
void AppendInReadingOrder(std::vector<TControl*> controls, std::vector<TControl*>& out) {
  std::stable_sort(controls.begin(), controls.end(), ByTop);
  for (auto row = controls.begin(); row != controls.end();) {
    auto row_end = std::next(row);
    while (row_end != controls.end() && SameRow(*row, *row_end)) ++row_end;
    std::vector<TControl*> cells(row, row_end);
    row = row_end;
    std::stable_sort(cells.begin(), cells.end(), ByLeft);
    std::vector<std::vector<TControl*>> columns;
    int right = 0;
    for (TControl* c : cells) {
      if (columns.empty() || c->Left() >= right) columns.emplace_back();
      columns.back().push_back(c);
      right = std::max(right, c->Left() + c->Width());
    }
    if (columns.size() == 1) {
      // Every control of the row overlaps the others: top to bottom.
      std::stable_sort(cells.begin(), cells.end(), ByTop);
      out.insert(out.end(), cells.begin(), cells.end());
      continue;
    }
    for (std::vector<TControl*>& column : columns) AppendInReadingOrder(std::move(column), out);
  }
}

// The stops of `control` and its children, in Tab order.
std::vector<TabStop> StopsOf(TControl* control) {
  std::vector<TabStop> out;
  QWidget* widget = control->Widget();
  if (!widget || !control->Visible() || !control->Enabled() || !widget->isVisible() ||
      !widget->isEnabled()) {
    return out;
  }
  if (TakesTabFocus(widget)) out.push_back({control, widget});
  if (control->ControlCount() == 0) {
    if (out.empty()) {
      // A control made of several fields of its own (an address of four numbers): each field.
      for (QWidget* field : widget->findChildren<QWidget*>()) {
        if (TakesTabFocus(field) && !field->focusProxy()) out.push_back({control, field});
      }
    }
    return out;
  }
  // Only children that hold stops are placed: a picture or a label must not join two rows.
  std::vector<TControl*> children;
  std::vector<std::vector<TabStop>> child_stops;
  for (int i = 0; i < control->ControlCount(); ++i) {
    std::vector<TabStop> stops = StopsOf(control->Controls(i));
    if (stops.empty()) continue;
    children.push_back(control->Controls(i));
    child_stops.push_back(std::move(stops));
  }
  for (TControl* child : ReadingOrder(children)) {
    const auto at = std::find(children.begin(), children.end(), child) - children.begin();
    const std::vector<TabStop>& stops = child_stops[static_cast<size_t>(at)];
    out.insert(out.end(), stops.begin(), stops.end());
  }
  return out;
}

// The stop that holds `focus`: the focused widget's, or the one it is part of (the edit inside a
// spin box); -1 for none.
std::ptrdiff_t StopHolding(const std::vector<TabStop>& stops, const QWidget* focus) {
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    for (size_t i = 0; i < stops.size(); ++i) {
      if (stops[i].widget == w) return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

}  // namespace

std::vector<TControl*> ReadingOrder(std::vector<TControl*> controls) {
  std::vector<TControl*> out;
  AppendInReadingOrder(std::move(controls), out);
  return out;
}

std::vector<TabStop> TabStops(TControl* root) {
  return root ? StopsOf(root) : std::vector<TabStop>{};
}

TControl* FocusedControl(TControl* root) {
  const std::vector<TabStop> stops = TabStops(root);
  const QWidget* own = root ? root->Widget() : nullptr;
  const std::ptrdiff_t at = StopHolding(stops, own ? own->window()->focusWidget() : nullptr);
  return at < 0 ? nullptr : stops[static_cast<size_t>(at)].control;
}

bool MoveFocus(TControl* root, QWidget* focus, bool forward) {
  const std::vector<TabStop> stops = TabStops(root);
  if (stops.empty()) return false;
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  const std::ptrdiff_t at = StopHolding(stops, focus);
  std::ptrdiff_t next;
  if (at >= 0) {
    next = (at + (forward ? 1 : n - 1)) % n;
  } else {
    // The focus rests on something that is no stop (a page itself): go to the first (last)
    // stop inside it, else the window's first (last).
    next = forward ? 0 : n - 1;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const std::ptrdiff_t i = forward ? k : n - 1 - k;
      if (focus && focus->isAncestorOf(stops[i].widget)) {
        next = i;
        break;
      }
    }
  }
  stops[next].widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace platform::ui
