// jet_button.h
//
// UjetButton::TJetButton: a push button drawn from bitmaps: a main picture (BitmapUp) and
// optional pictures for the pressed, hovered and disabled states. The main picture's
// transparent colour (its bottom-left pixel's) lets the parent show through, only its other
// pixels answer the mouse, and the button takes the main picture's size. The caption is drawn
// centred over the picture.
//
// The button keeps its own enabled flag: a disabled button still receives the mouse, shows
// its disabled picture and ignores presses and clicks. A click is a release of any mouse
// button over an opaque pixel; it needs no press on the button.
//
// Main thread only.
#pragma once

#include <QImage>
#include <optional>

#include "cdindex/jet_bitmap.h"
#include "platform/ui/controls.h"

namespace UjetButton {

class TJetButton : public ::TJetButton {
 public:
  explicit TJetButton(TComponent* AOwner);

  TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(TColor color) { transparent_color_ = color; }
  // Each setter copies the picture. BitmapUp and BitmapOver rebuild size and mask from a
  // picture that is not empty; the others change nothing else.
  const QImage& BitmapUp() const { return bitmap_up_; }
  void SetBitmapUp(const QImage& picture);
  const QImage& BitmapDown() const { return bitmap_down_; }
  void SetBitmapDown(const QImage& picture) { bitmap_down_ = picture.copy(); }
  const QImage& BitmapOver() const { return bitmap_over_; }
  void SetBitmapOver(const QImage& picture);
  const QImage& BitmapDisabled() const { return bitmap_disabled_; }
  void SetBitmapDisabled(const QImage& picture) { bitmap_disabled_ = picture.copy(); }

  // Keeps the widget enabled, so the mouse still reaches a disabled button.
  void SetEnabled(bool enabled) override;
  // A non-empty main picture decides the size; the position is the caller's.
  void SetBounds(int left, int top, int width, int height);

  enum State { kNormal = 0, kDisabled = 1, kPressed = 2 };
  State ButtonState() const { return state_; }
  bool Hovered() const { return hover_; }
  // The picture the button shows now.
  const QImage& CurrentPicture() const;

  bool PtInMask(int X, int Y) const;
  void MouseMove(int X, int Y);
  void MouseDown(TMouseButton Button, int X, int Y);
  void MouseUp(TMouseButton Button, int X, int Y);
  void MouseLeave();
  // A key typed for the dialog: the caption's accelerator character clicks an enabled button.
  // True when it was handled.
  bool DialogChar(char Key);
  // After the properties were read from a form: rebuild from the main picture, else from the
  // hover picture.
  void Loaded();
  // The system's colours changed: every picture's reaction runs.
  void SysColorChange();

 protected:
  bool ClickFromMouse() const override { return false; }
  void ApplyCaption() override;
  void ApplyFont() override;

 private:
  friend class ::JetWidget;
  void BitmapUpChanged();
  void BitmapOverChanged();
  void AdjustBounds();
  void Rebuild(const QImage& picture);
  // Deferred when the main picture is empty and the button enabled, else at once.
  void Repaint();
  void RepaintNow();
  void Paint(QPainter& painter);

  QImage bitmap_up_, bitmap_down_, bitmap_over_, bitmap_disabled_;
  std::optional<TJetMask> mask_;
  TColor transparent_color_ = 0xFFFFFF;
  bool hover_ = false;
  State state_ = kNormal;
};

}  // namespace UjetButton
