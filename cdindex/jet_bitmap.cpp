/*
 * Supplies the drawing, masking and input plumbing that the shaped bitmap controls build on.
 * Pictures are compared in Format_RGB32 with the alpha byte forced to 0xFF, so CreateMask,
 * BottomLeftColor and DrawTransparent agree on which pixels carry the transparent colour. TColor
 * values are 0x00BBGGRR, and ToRgb reorders them into QRgb before any comparison. JetWidget passes
 * paint, mouse, leave and palette events to the std::function members that Attach fills, and skips
 * any member left empty. A caption's accelerator comes from its first single '&' and is bound as
 * an Alt shortcut on the widget.
 */
#include "cdindex/jet_bitmap.h"

#include <QFont>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include "platform/ui/text.h"

namespace {

// Red sits in the low byte of a TColor. For example, 0x0000FF becomes qRgb(255, 0, 0) with alpha
// 0xFF, which equals an RGB32 pixel ORed with 0xFF000000.
QRgb ToRgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Every button other than right and middle, including extra buttons, reports as mbLeft.
TMouseButton ToButton(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// The accelerator character of a caption in lower case ("&Run" gives 'r'), or 0.
char AcceleratorOf(const std::string& caption) {
  // A doubled "&&" is a literal ampersand and is skipped as a pair, so in "A&&B&c" the accelerator
  // is 'c'. A '&' in the last position has no following character and is never examined.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const char c = caption[i + 1];
    // Only ASCII A to Z are folded; any other character is returned as written.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

}  // namespace

bool IsAccelerator(const std::string& Caption, char Key) {
  const char accel = AcceleratorOf(Caption);
  // The key is folded the same way, so both 'R' and 'r' match "&Run". A caption without an
  // accelerator gives 0, which never matches.
  const char key = Key >= 'A' && Key <= 'Z' ? static_cast<char>(Key - 'A' + 'a') : Key;
  return accel != 0 && key == accel;
}

void BindAccelerator(QWidget& widget, const std::string& Caption,
                     std::function<void(char)> handler) {
  // Deletes every QShortcut the widget owns directly, whatever created it. This means a new
  // caption, or one without an accelerator, leaves no earlier shortcut behind.
  for (QShortcut* old : widget.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) delete old;
  const char accel = AcceleratorOf(Caption);
  if (accel == 0) return;
  // The character is upper-cased because Qt's key codes for letters are the upper-case codes.
  const char32_t upper = QChar(accel).toUpper().unicode();
  auto* shortcut =
      new QShortcut(QKeySequence(QKeyCombination(Qt::ALT, static_cast<Qt::Key>(upper))),
                    &widget);  // freed with the widget
  // WindowShortcut fires whenever any widget in the same window has focus, not only this one.
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated,
                   [handler = std::move(handler), accel] { handler(accel); });
}

void FixSizeToPicture(QWidget& widget, const QImage& Picture) {
  if (HasPixels(Picture)) {
    widget.setFixedSize(Picture.width(), Picture.height());
  } else {
    widget.setMinimumSize(0, 0);
    widget.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void RepaintJet(QWidget* widget, bool Deferred) {
  if (!widget) return;
  if (Deferred) {
    widget->update();
  } else {
    widget->repaint();
  }
}

bool TJetMask::Hit(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return false;
  return Opaque[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
}

bool HasPixels(const QImage& picture) {
  return !picture.isNull() && picture.width() > 0 && picture.height() > 0;
}

TColor BottomLeftColor(const QImage& picture, TColor Default) {
  if (!HasPixels(picture)) return Default;
  // Read through the same conversion the mask and the drawing use: a damaged bitmap's pixel can
  // name a colour its table lacks, which QImage::pixel answers otherwise than the conversion.
  const QRgb p = picture.copy(0, picture.height() - 1, 1, 1)
                     .convertToFormat(QImage::Format_RGB32)
                     .pixel(0, 0);
  // Packs the colour back into 0x00BBGGRR; a pure red pixel gives 0x0000FF.
  return static_cast<TColor>(qRed(p)) | static_cast<TColor>(qGreen(p)) << 8 |
         static_cast<TColor>(qBlue(p)) << 16;
}

std::optional<TJetMask> CreateMask(const QImage& Picture, TColor Color) {
  if (!HasPixels(Picture)) return std::nullopt;
  const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
  const QRgb transparent = ToRgb(Color);
  TJetMask mask;
  mask.Width = rgb.width();
  mask.Height = rgb.height();
  mask.Opaque.resize(static_cast<size_t>(mask.Width) * static_cast<size_t>(mask.Height));
  size_t i = 0;
  for (int y = 0; y < mask.Height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    // ORing in 0xFF000000 makes the comparison ignore the alpha byte, so only the colour decides.
    // True means the pixel answers the mouse.
    for (int x = 0; x < mask.Width; ++x) mask.Opaque[i++] = (line[x] | 0xFF000000) != transparent;
  }
  return mask;
}

void DrawTransparent(QPainter& painter, const QImage& Picture, int Width, int Height) {
  if (!HasPixels(Picture)) return;
  // The picture's transparent pixels become see-through; what the area showed stays there.
  QImage layer =
      Picture.convertToFormat(QImage::Format_ARGB32)
          .copy(0, 0, std::min(Width, Picture.width()), std::min(Height, Picture.height()));
  // The transparent colour here is always the picture's own bottom-left pixel, never a colour the
  // caller passes. Setting a pixel to 0 makes it fully transparent, so drawImage leaves what lies
  // beneath.
  const QRgb transparent = ToRgb(BottomLeftColor(Picture, 0));
  for (int y = 0; y < layer.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      if ((line[x] | 0xFF000000) == transparent) line[x] = 0;
    }
  }
  painter.drawImage(0, 0, layer);
}

void DrawCaption(QPainter& painter, const std::string& Caption, const TFont& Font, int Width,
                 int Height, bool Shifted) {
  if (Caption.empty()) return;
  QFont f(platform::ui::ToQt(Font.Name(), platform::ui::CodePageForCharset(Font.Charset())));
  // A font size below 1 is raised to 1 point.
  f.setPointSize(std::max(1, Font.Size()));
  f.setBold(Font.Bold());
  painter.setFont(f);
  painter.setPen(QColor(ToRgb(Font.Color())));
  painter.setBackgroundMode(Qt::TransparentMode);
  const int shift = Shifted ? 1 : 0;
  // TextShowMnemonic hides a single '&' and underlines the character after it, and shows "&&" as
  // one '&'. This matches how AcceleratorOf reads the caption.
  painter.drawText(QRect(shift, shift, Width, Height),
                   Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                   platform::ui::ToQt(Caption));
}

std::unique_ptr<QWidget> JetWidget::Make() {
  auto w = std::make_unique<JetWidget>();
  // Mouse tracking delivers mouseMoveEvent without a button held, which hover tracking depends on.
  w->setMouseTracking(true);
  return w;
}

void JetWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (OnPaint) OnPaint(painter);
}
void JetWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnPress) OnPress(ToButton(event->button()), p.x(), p.y());
}
void JetWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnRelease) OnRelease(ToButton(event->button()), p.x(), p.y());
}
void JetWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMove) OnMove(p.x(), p.y());
}
void JetWidget::leaveEvent(QEvent*) {
  if (OnLeave) OnLeave();
}
void JetWidget::changeEvent(QEvent* event) {
  // The base handler runs for every event after the callback, including palette changes.
  if (event->type() == QEvent::ApplicationPaletteChange && OnSysColorChange) OnSysColorChange();
  QWidget::changeEvent(event);
}
