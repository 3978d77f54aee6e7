/*
 * Implements the bitmap push button on top of a JetWidget that routes its events back to Paint and
 * the Mouse handlers. The button's state is four picture copies, the mask and transparent colour,
 * the hover flag and the press state. The mask and colour are derived from the main picture, or
 * from the hover picture while the main one is empty. The mouse handlers update hover_ and state_
 * through PtInMask and then repaint. CurrentPicture chooses the disabled, pressed, hovered or main
 * picture in that order, and falls back to the main picture when the chosen one is empty.
 */
#include "cdindex/jet_button.h"

#include <QPainter>

namespace UjetButton {

TJetButton::TJetButton(TComponent* AOwner) : ::TJetButton(AOwner, JetWidget::Make()) {
  static_cast<JetWidget*>(Widget())->Attach(this);
  // Calls the base SetBounds directly, so no picture constraint applies to this initial 50 x 50
  // size.
  TControl::SetBounds(0, 0, 50, 50);
}

void TJetButton::SetBitmapUp(const QImage& picture) {
  bitmap_up_ = picture.copy();
  if (HasPixels(picture)) {
    BitmapUpChanged();
  } else {
    AdjustBounds();  // an empty picture no longer holds the size
  }
}

void TJetButton::SetBitmapOver(const QImage& picture) {
  bitmap_over_ = picture.copy();
  if (HasPixels(picture)) BitmapOverChanged();
}

void TJetButton::BitmapUpChanged() { Rebuild(bitmap_up_); }

void TJetButton::BitmapOverChanged() {
  if (!HasPixels(bitmap_up_)) {
    if (HasPixels(bitmap_over_)) {
      TControl::SetBounds(Left(), Top(), bitmap_over_.width(), bitmap_over_.height());
    }
    // The current colour is passed as the default, so an empty hover picture keeps it.
    transparent_color_ = BottomLeftColor(bitmap_over_, transparent_color_);
    mask_ = CreateMask(bitmap_over_, transparent_color_);
  }
  Repaint();
}

void TJetButton::Rebuild(const QImage& picture) {
  AdjustBounds();
  transparent_color_ = BottomLeftColor(picture, transparent_color_);
  mask_ = CreateMask(picture, transparent_color_);
  Repaint();
}

void TJetButton::AdjustBounds() { FixSizeToPicture(*Widget(), bitmap_up_); }

void TJetButton::SetBounds(int left, int top, int width, int height) {
  AdjustBounds();
  TControl::SetBounds(left, top, width, height);
}

void TJetButton::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  TControl::SetEnabled(enabled);
  // Re-enabling the widget right after the base call keeps mouse events reaching it while only the
  // control's own flag is off.
  Widget()->setEnabled(true);
  state_ = enabled ? kNormal : kDisabled;
  Repaint();
}

const QImage& TJetButton::CurrentPicture() const {
  const QImage* chosen = &bitmap_up_;
  if (!Enabled()) {
    chosen = &bitmap_disabled_;
  } else if (state_ == kPressed) {
    chosen = &bitmap_down_;
  } else if (hover_) {
    chosen = &bitmap_over_;
  }
  return HasPixels(*chosen) ? *chosen : bitmap_up_;
}

// Without a mask, which is the case when no picture had pixels, every point counts as a hit.
bool TJetButton::PtInMask(int X, int Y) const { return !mask_ || mask_->Hit(X, Y); }

void TJetButton::MouseMove(int X, int Y) {
  const bool hover = PtInMask(X, Y);
  if (hover != hover_) {
    hover_ = hover;
    // While the button is pressed, a hover change does not repaint, because the pressed state
    // decides the picture regardless of hover.
    if (state_ != kPressed) Repaint();
  }
}

void TJetButton::MouseDown(TMouseButton Button, int X, int Y) {
  if (Button == mbLeft && Enabled() && PtInMask(X, Y)) {
    state_ = kPressed;
    // Repaints at once, so the pressed picture and the shifted caption appear before the release.
    RepaintNow();
  }
}

void TJetButton::MouseUp(TMouseButton, int X, int Y) {
  if (state_ == kPressed) {
    state_ = kNormal;
    Repaint();
  }
  // The click does not depend on state_. Releasing any button over an opaque pixel clicks an
  // enabled button, even when the press happened elsewhere.
  if (PtInMask(X, Y)) {
    hover_ = true;
    if (Enabled()) Click();
  }
}

void TJetButton::MouseLeave() {
  hover_ = false;
  if (state_ != kPressed) Repaint();
}

bool TJetButton::DialogChar(char Key) {
  if (!IsAccelerator(caption_, Key) || !Enabled()) return false;
  Click();
  return true;
}

void TJetButton::Loaded() {
  if (HasPixels(bitmap_up_)) {
    BitmapUpChanged();
  } else if (HasPixels(bitmap_over_)) {
    BitmapOverChanged();
  }
}

void TJetButton::SysColorChange() {
  BitmapUpChanged();
  // This repaint and the one below both come out immediate when the main picture has pixels or the
  // button is disabled.
  Repaint();  // pressed
  BitmapOverChanged();
  Repaint();  // disabled
}

void TJetButton::ApplyCaption() {
  BindAccelerator(*Widget(), caption_, [this](char key) { DialogChar(key); });
  Repaint();
}

void TJetButton::ApplyFont() { Repaint(); }

// Deferred only when the button is enabled and the main picture is empty. After SetEnabled(false),
// for example, the repaint happens at once.
void TJetButton::Repaint() { RepaintJet(Widget(), !HasPixels(bitmap_up_) && Enabled()); }

void TJetButton::RepaintNow() { RepaintJet(Widget(), false); }

void TJetButton::Paint(QPainter& painter) {
  DrawTransparent(painter, CurrentPicture(), Width(), Height());
  DrawCaption(painter, caption_, Font(), Width(), Height(), state_ == kPressed);
}

}  // namespace UjetButton
