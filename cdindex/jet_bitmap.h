// jet_bitmap.h
//
// What the CD index's shaped bitmap controls (jet_button.h, jet_checkbox.h) share: the mask
// that tells a picture's transparent pixels from the others, transparent drawing of a picture
// over what lies beneath, the centred caption, and the widget that paints them and hands its
// mouse input to the control whatever the control's own enabled flag says.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/component.h"

// A picture's mask: true where a pixel is not of the transparent colour (a "hit").
struct TJetMask {
  int Width = 0;
  int Height = 0;
  std::vector<bool> Opaque;  // row by row
  // False outside the mask.
  bool Hit(int x, int y) const;
};

// Whether a picture holds anything: a width and a height above 0.
bool HasPixels(const QImage& picture);
// The colour of the picture's bottom-left pixel (0x00BBGGRR), the colour its transparent parts
// have; `Default` for an empty picture.
TColor BottomLeftColor(const QImage& picture, TColor Default);
// The mask of `Picture` for `Color`; none for an empty picture.
std::optional<TJetMask> CreateMask(const QImage& Picture, TColor Color);

// Draws `Picture` at the top left of a `Width` x `Height` area, leaving the pixels of its own
// transparent colour (its bottom-left pixel's) and the area beyond it as they were.
void DrawTransparent(QPainter& painter, const QImage& Picture, int Width, int Height);
// Draws `Caption` on one line centred in the area, moved right and down by one pixel when
// `Shifted`, in `Font` with a transparent background.
void DrawCaption(QPainter& painter, const std::string& Caption, const TFont& Font, int Width,
                 int Height, bool Shifted);

// Whether `Key` is the accelerator character of `Caption` ("&Run": r or R).
bool IsAccelerator(const std::string& Caption, char Key);
// Lets Alt and the caption's accelerator character run `handler` with that character from
// anywhere in the widget's window, replacing what an earlier caption set.
void BindAccelerator(QWidget& widget, const std::string& Caption,
                     std::function<void(char)> handler);
// Fixes the widget's size to a picture that is not empty, so no size given later changes it;
// frees it for an empty one.
void FixSizeToPicture(QWidget& widget, const QImage& Picture);

// Repaints a shaped control's widget: deferred (the parent redraws the area, background
// erased) when `Deferred`, else at once.
void RepaintJet(QWidget* widget, bool Deferred);

// The widget of a shaped bitmap control: paints through OnPaint and reports the mouse.
class JetWidget : public QWidget {
 public:
  std::function<void(QPainter&)> OnPaint;
  std::function<void(TMouseButton, int x, int y)> OnPress;
  std::function<void(TMouseButton, int x, int y)> OnRelease;
  std::function<void(int x, int y)> OnMove;
  std::function<void()> OnLeave;
  std::function<void()> OnSysColorChange;

  // A widget that reports moves without a button held.
  static std::unique_ptr<QWidget> Make();
  // Hands painting and the mouse to `control`'s Paint, MouseDown, MouseUp, MouseMove,
  // MouseLeave and SysColorChange.
  template <class Control>
  void Attach(Control* control) {
    OnPaint = [control](QPainter& p) { control->Paint(p); };
    OnPress = [control](TMouseButton b, int x, int y) { control->MouseDown(b, x, y); };
    OnRelease = [control](TMouseButton b, int x, int y) { control->MouseUp(b, x, y); };
    OnMove = [control](int x, int y) { control->MouseMove(x, y); };
    OnLeave = [control] { control->MouseLeave(); };
    OnSysColorChange = [control] { control->SysColorChange(); };
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
};
