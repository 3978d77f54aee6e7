/*
 * Draws a check box from five pictures, where the unchecked picture, or the hover-unchecked one
 * while it is empty, sets the size, the transparent colour and the hit mask. Each setter copies
 * its picture and calls a change handler: the unchecked one rebuilds bounds, colour and mask, the
 * hover-unchecked one does so only while the unchecked one has no pixels, and the rest only
 * repaint. Mouse events set hover_ through PtInMask, and a release over the mask toggles the value
 * and then clicks. CurrentPicture chooses by state_ and hover_, and Paint draws that picture with
 * the caption.
 */
#include "cdindex/jet_checkbox.h"

#include <QPainter>

namespace UJetCheckbox {

TJetCheckbox::TJetCheckbox(TComponent* AOwner) : ::TJetCheckbox(AOwner, JetWidget::Make()) {
  static_cast<JetWidget*>(Widget())->Attach(this);
  // The size holds until a non-empty unchecked picture takes over through AdjustBounds.
  TControl::SetBounds(0, 0, 50, 50);
}

void TJetCheckbox::SetBitmapUnchecked(const QImage& picture) {
  bitmap_unchecked_ = picture.copy();
  BitmapUncheckedChanged();
}
void TJetCheckbox::SetBitmapChecked(const QImage& picture) {
  bitmap_checked_ = picture.copy();
  BitmapChanged();
}
void TJetCheckbox::SetBitmapOverUnchecked(const QImage& picture) {
  bitmap_over_unchecked_ = picture.copy();
  BitmapOverUncheckedChanged();
}
void TJetCheckbox::SetBitmapOverChecked(const QImage& picture) {
  bitmap_over_checked_ = picture.copy();
  BitmapChanged();
}
void TJetCheckbox::SetBitmapDisabled(const QImage& picture) {
  bitmap_disabled_ = picture.copy();
  BitmapChanged();
}

void TJetCheckbox::BitmapUncheckedChanged() {
  AdjustBounds();
  transparent_color_ = BottomLeftColor(bitmap_unchecked_, transparent_color_);
  // Pixels of this colour are not hits; an empty picture yields no mask at all.
  mask_ = CreateMask(bitmap_unchecked_, transparent_color_);
  Repaint();
}

void TJetCheckbox::BitmapOverUncheckedChanged() {
  // A main picture with pixels keeps deciding size and mask, so a later hover picture, even of
  // another size, only repaints.
  if (!HasPixels(bitmap_unchecked_)) {
    if (HasPixels(bitmap_over_unchecked_)) {
      TControl::SetBounds(Left(), Top(), bitmap_over_unchecked_.width(),
                          bitmap_over_unchecked_.height());
    }
    transparent_color_ = BottomLeftColor(bitmap_over_unchecked_, transparent_color_);
    mask_ = CreateMask(bitmap_over_unchecked_, transparent_color_);
  }
  Repaint();
}

void TJetCheckbox::BitmapChanged() { Repaint(); }

void TJetCheckbox::AdjustBounds() { FixSizeToPicture(*Widget(), bitmap_unchecked_); }

void TJetCheckbox::SetBounds(int left, int top, int width, int height) {
  AdjustBounds();
  TControl::SetBounds(left, top, width, height);
}

void TJetCheckbox::SetChecked(bool checked) {
  ::TJetCheckbox::SetChecked(checked);
  // While disabled, state_ stays kDisabled and only the value changes; SetEnabled(true) later
  // derives the picture from Checked().
  if (Enabled()) state_ = checked ? kChecked : kUnchecked;
  Repaint();
}

void TJetCheckbox::ToggleState() {
  ::TJetCheckbox::SetChecked(!Checked());
  state_ = Checked() ? kChecked : kUnchecked;
}

void TJetCheckbox::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  TControl::SetEnabled(enabled);
  // The Qt widget stays enabled so a disabled box still gets mouse events, which MouseDown and
  // MouseUp then refuse through Enabled().
  Widget()->setEnabled(true);
  state_ = !enabled ? kDisabled : Checked() ? kChecked : kUnchecked;
  Repaint();
}

const QImage& TJetCheckbox::CurrentPicture() const {
  auto pick = [](const QImage& chosen, const QImage& fallback) -> const QImage& {
    return HasPixels(chosen) ? chosen : fallback;
  };
  switch (state_) {
    case kDisabled:
      return pick(bitmap_disabled_, bitmap_unchecked_);
    case kChecked:
      // Only hovering falls back to the base picture; without hover the checked picture is
      // returned even when empty.
      return hover_ ? pick(bitmap_over_checked_, bitmap_checked_) : bitmap_checked_;
    case kUnchecked:
    default:
      return hover_ ? pick(bitmap_over_unchecked_, bitmap_unchecked_) : bitmap_unchecked_;
  }
}

// No mask means every point, even one outside the picture, counts as a hit.
bool TJetCheckbox::PtInMask(int X, int Y) const { return !mask_ || mask_->Hit(X, Y); }

void TJetCheckbox::MouseMove(int X, int Y) {
  const bool hover = PtInMask(X, Y);
  if (hover != hover_) {
    hover_ = hover;
    Repaint();
  }
}

void TJetCheckbox::MouseDown(TMouseButton Button, int X, int Y) {
  if (Button == mbLeft && Enabled() && PtInMask(X, Y)) {
    hover_ = true;
    RepaintNow();
  }
}

// Any button counts, and no earlier press is needed.
void TJetCheckbox::MouseUp(TMouseButton, int X, int Y) {
  if (!Enabled() || !PtInMask(X, Y)) return;
  hover_ = true;
  // Toggling first lets the click handler read the new value.
  ToggleState();
  Click();
  RepaintNow();
}

void TJetCheckbox::MouseLeave() {
  hover_ = false;
  Repaint();
}

bool TJetCheckbox::DialogChar(char Key) {
  if (!IsAccelerator(caption_, Key) || !Enabled()) return false;
  Click();
  return true;
}

void TJetCheckbox::Loaded() {
  if (HasPixels(bitmap_unchecked_)) {
    BitmapUncheckedChanged();
  } else if (HasPixels(bitmap_over_unchecked_)) {
    BitmapOverUncheckedChanged();
  }
}

void TJetCheckbox::SysColorChange() {
  // The handlers run in order: unchecked, checked, hover-unchecked, hover-checked, disabled.
  BitmapUncheckedChanged();
  BitmapChanged();  // checked
  BitmapOverUncheckedChanged();
  BitmapChanged();  // hover-checked
  BitmapChanged();  // disabled
}

void TJetCheckbox::ApplyCaption() {
  BindAccelerator(*Widget(), caption_, [this](char key) { DialogChar(key); });
  Repaint();
}

void TJetCheckbox::ApplyFont() { Repaint(); }

void TJetCheckbox::Repaint() { RepaintJet(Widget(), !HasPixels(bitmap_unchecked_) && Enabled()); }

void TJetCheckbox::RepaintNow() { RepaintJet(Widget(), false); }

void TJetCheckbox::Paint(QPainter& painter) {
  DrawTransparent(painter, CurrentPicture(), Width(), Height());
  DrawCaption(painter, caption_, Font(), Width(), Height(), Checked());
}

}  // namespace UJetCheckbox
