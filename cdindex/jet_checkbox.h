// jet_checkbox.h
//
// UJetCheckbox::TJetCheckbox: a check box drawn from bitmaps: a main picture
// (BitmapUnchecked) and optional pictures for checked, hovered (each way) and disabled. Like
// the bitmap button (jet_button.h) it shows the parent through the main picture's transparent
// colour, answers the mouse only over its other pixels, takes the main picture's size and
// draws its caption centred. A release of any mouse button over an opaque pixel toggles
// Checked and clicks; a disabled box still receives the mouse and ignores it.
//
// Main thread only.
#pragma once

#include <QImage>
#include <optional>

#include "cdindex/jet_bitmap.h"
#include "platform/ui/controls.h"

namespace UJetCheckbox {

class TJetCheckbox : public ::TJetCheckbox {
 public:
  explicit TJetCheckbox(TComponent* AOwner);

  TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(TColor color) { transparent_color_ = color; }
  // Each setter copies the picture and reports the change: the unchecked picture rebuilds
  // size and mask, the hover-unchecked one does so while the unchecked one is empty, the
  // others repaint.
  const QImage& BitmapUnchecked() const { return bitmap_unchecked_; }
  void SetBitmapUnchecked(const QImage& picture);
  const QImage& BitmapChecked() const { return bitmap_checked_; }
  void SetBitmapChecked(const QImage& picture);
  const QImage& BitmapOverUnchecked() const { return bitmap_over_unchecked_; }
  void SetBitmapOverUnchecked(const QImage& picture);
  const QImage& BitmapOverChecked() const { return bitmap_over_checked_; }
  void SetBitmapOverChecked(const QImage& picture);
  const QImage& BitmapDisabled() const { return bitmap_disabled_; }
  void SetBitmapDisabled(const QImage& picture);

  // While enabled the picture follows the value.
  void SetChecked(bool checked) override;
  // Keeps the widget enabled, so the mouse still reaches a disabled box.
  void SetEnabled(bool enabled) override;
  // A non-empty main picture decides the size; the position is the caller's.
  void SetBounds(int left, int top, int width, int height);

  enum State { kUnchecked = 0, kChecked = 1, kDisabled = 2 };
  State PictureState() const { return state_; }
  bool Hovered() const { return hover_; }
  // The picture the box shows now.
  const QImage& CurrentPicture() const;

  bool PtInMask(int X, int Y) const;
  void MouseMove(int X, int Y);
  void MouseDown(TMouseButton Button, int X, int Y);
  void MouseUp(TMouseButton Button, int X, int Y);
  void MouseLeave();
  // The caption's accelerator character clicks an enabled box (without toggling it). True when
  // it was handled.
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
  void BitmapUncheckedChanged();
  void BitmapOverUncheckedChanged();
  void BitmapChanged();
  void ToggleState();
  void AdjustBounds();
  void Repaint();
  void RepaintNow();
  void Paint(QPainter& painter);

  QImage bitmap_unchecked_, bitmap_checked_, bitmap_over_unchecked_, bitmap_over_checked_,
      bitmap_disabled_;
  std::optional<TJetMask> mask_;
  TColor transparent_color_ = 0xFFFFFF;
  bool hover_ = false;
  State state_ = kUnchecked;
};

}  // namespace UJetCheckbox
