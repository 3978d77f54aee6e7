#include "platform/ui/focus_mark.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/os/thread_check.h"

namespace platform::ui {
namespace {

constexpr int kGap = 1;   // between the control and the ring
constexpr int kRing = 2;  // the ring's width

// The ring itself: a widget above the control's neighbours that paints only its outline, so
// whatever lies under it shows through, and that no click ever reaches.
class FocusRing : public QWidget {
 public:
  FocusRing() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focus_mark"));
  }
  void SetColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r.x(), r.y(), r.width(), kRing, color_);
    painter.fillRect(r.x(), r.bottom() + 1 - kRing, r.width(), kRing, color_);
    painter.fillRect(r.x(), r.y(), kRing, r.height(), color_);
    painter.fillRect(r.right() + 1 - kRing, r.y(), kRing, r.height(), color_);
  }

 private:
  QColor color_;
};

// Follows the application's focus and keeps the ring around the focused control, on every move,
// resize, show or hide of the control or of what holds it.
class FocusMark : public QObject {
 public:
  explicit FocusMark(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { Track(now); });
    Track(QApplication::focusWidget());
  }
  ~FocusMark() override {
    Unwatch();
    delete ring_.data();
  }

  QWidget* Target() const {
    return ring_ && ring_->isVisible() && target_ ? target_.data() : nullptr;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
      case QEvent::PaletteChange:
        if (!placing_) Track(target_);
        break;
      case QEvent::Destroy:
        Track(nullptr);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The control that `focus` stands for: the box around the field of a spin box or of an
  // editable combo box; any other widget itself (a tab bar, not its whole tab control).
  static QWidget* MarkedWidget(QWidget* focus) {
    QWidget* box = focus ? focus->parentWidget() : nullptr;
    const bool field_of_box =
        box && box->focusProxy() == focus &&
        (qobject_cast<QAbstractSpinBox*>(box) || qobject_cast<QComboBox*>(box));
    return field_of_box ? box : focus;
  }

  // Where the ring lives: the window, or the viewport of a scrolled area around the control, so
  // that it scrolls with it.
  static QWidget* FrameParent(QWidget* w) {
    QWidget* p = w->parentWidget();
    while (p && !p->isWindow()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
      if (area && area->viewport() == p) break;
      p = p->parentWidget();
    }
    return p;
  }

  void Unwatch() {
    for (const QPointer<QWidget>& w : watched_) {
      if (w) w->removeEventFilter(this);
    }
    watched_.clear();
  }

  void Track(QWidget* focus) {
    CHECK_ON_MAIN_THREAD();
    Unwatch();
    QWidget* w = MarkedWidget(focus);
    // A window, a form resting on itself (which takes no focus of its own) or a pop-up's list
    // is no control to mark.
    if (!w || w->isWindow() || w->focusPolicy() == Qt::NoFocus ||
        w->window()->windowType() == Qt::Popup) {
      target_ = nullptr;
      if (ring_) ring_->hide();
      return;
    }
    target_ = w;
    QWidget* frame = FrameParent(w);
    for (QWidget* a = w; a; a = a->parentWidget()) {
      a->installEventFilter(this);
      watched_.emplace_back(a);
      if (a == frame) break;
    }
    Place(w, frame);
  }

  // Sets the ring around the part of `w` that its parents let show, kept inside `frame`: at the
  // edge of a window the ring lies on the control's own edge rather than off the window.
  void Place(QWidget* w, QWidget* frame) {
    placing_ = true;
    if (!ring_) ring_ = new FocusRing;
    QRect shown = w->isVisible() ? w->rect() : QRect();
    QPoint offset(0, 0);
    for (QWidget* a = w; a && a != frame && !shown.isEmpty(); a = a->parentWidget()) {
      offset += a->pos();
      if (a->parentWidget() && a->parentWidget() != frame) {
        shown &= a->parentWidget()->rect().translated(-offset);
      }
    }
    const int out = kGap + kRing;
    const QRect ring =
        shown.isEmpty() ? QRect()
                        : shown.translated(offset).adjusted(-out, -out, out, out) & frame->rect();
    if (ring.isEmpty()) {
      ring_->hide();
    } else {
      if (ring_->parentWidget() != frame) ring_->setParent(frame);
      ring_->SetColor(w->palette().color(QPalette::Active, QPalette::Highlight));
      ring_->setGeometry(ring);
      ring_->raise();
      ring_->show();
    }
    placing_ = false;
  }

  QPointer<QWidget> target_;
  QPointer<FocusRing> ring_;  // a child of the window it is shown in; goes with it
  std::vector<QPointer<QWidget>> watched_;
  bool placing_ = false;  // the ring's own moves are no news
};

QPointer<FocusMark>& Installed() {
  static QPointer<FocusMark> installed;
  return installed;
}

}  // namespace

void InstallFocusMark() {
  if (Installed() || !qApp) return;
  Installed() = new FocusMark(qApp);  // goes with the application
}

QWidget* FocusMarkTarget() { return Installed() ? Installed()->Target() : nullptr; }

}  // namespace platform::ui
