/*
 * Backs the component, control and form classes with Qt widgets. Components keep a list of the
 * components they own and free the marked ones newest first when they go. Controls wrap a QWidget,
 * join a parent's child list and move the widget to match, and turn the widget's Qt events into
 * their On... handlers through a per-control event filter and DispatchEvent. Forms add window
 * behaviour: a static map from widget to form lets one application-wide filter offer key presses
 * to the OnShortCut of enclosing forms and route Tab through the forms' focus order, and Return
 * and Escape fall to DialogKey when no control took them. Close, SetModalResult and the modal
 * flags tie closing a form to its modal result.
 */
#include "platform/ui/component.h"

#include <strings.h>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "platform/os/thread_check.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/focus_mark.h"
#include "platform/ui/focus_order.h"
#include "platform/ui/text.h"
#include "platform/ui/window_map.h"

// ---------------------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  CHECK_ON_MAIN_THREAD();
  // Joining the owner's list lets the owner's destructor free or detach this component; the list
  // keeps creation order, which DestroyComponents walks backwards.
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  CHECK_ON_MAIN_THREAD();
  // Components marked freed_by_owner_ go first, while this object is still whole, so their
  // destructors can erase themselves from components_.
  DestroyComponents();
  // Whatever is left lives elsewhere; it must not reach back to us.
  for (TComponent* c : components_) c->owner_ = nullptr;
  components_.clear();
  // Leaving the owner's list keeps the owner's later DestroyComponents or destructor from touching
  // this freed object.
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

TComponent* TComponent::Components(int index) const {
  // Negative indices and indices past the end give nullptr instead of reading outside the vector.
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return components_[static_cast<size_t>(index)];
}

// Case-insensitive, and the lengths must match first, so strncasecmp over name.size() bytes
// compares whole names: "Button" finds a component named "button" but not "button1". When names
// repeat, the first in creation order wins.
TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* c : components_) {
    if (c->name_.size() == name.size() &&
        strncasecmp(c->name_.data(), name.data(), name.size()) == 0) {
      return c;
    }
  }
  return nullptr;
}

void TComponent::DestroyComponents() {
  // Last made goes first; each one's destructor takes it off the list.
  for (;;) {
    // The search starts again from the end after each deletion, because deleting a component
    // erases it from components_ and invalidates the iterator; unmarked components are stepped
    // over and stay on the list.
    auto it = std::find_if(components_.rbegin(), components_.rend(),
                           [](TComponent* c) { return c->freed_by_owner_; });
    if (it == components_.rend()) break;
    // The unique_ptr deletes the component at the end of the loop body, and that deletion is what
    // shrinks the list and lets the loop end.
    std::unique_ptr<TComponent> doomed(*it);
  }
}

// ---------------------------------------------------------------------------------------------
// TFont

void TFont::SetName(std::string name) {
  name_ = std::move(name);
  // Each setter stores the value and then calls Changed(), with no check that the value differs;
  // TControl sets font_.OnChange to ApplyFont.
  Changed();
}
void TFont::SetCharset(int charset) {
  charset_ = charset;
  Changed();
}
void TFont::SetSize(int size) {
  size_ = size;
  Changed();
}
void TFont::SetBold(bool bold) {
  bold_ = bold;
  Changed();
}
void TFont::SetUnderline(bool underline) {
  underline_ = underline;
  Changed();
}
void TFont::SetColor(uint32_t color) {
  color_ = color;
  Changed();
}
// Copies every field before a single Changed() call, so a listener hears one change instead of
// six.
void TFont::Assign(const TFont& source) {
  name_ = source.name_;
  charset_ = source.charset_;
  size_ = source.size_;
  bold_ = source.bold_;
  underline_ = source.underline_;
  color_ = source.color_;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TControl

class ControlEventFilter : public QObject {
 public:
  explicit ControlEventFilter(TControl* control) : control_(control) {}
  // Each Qt event on the control's widget goes through HandleEvent inside DispatchEvent; returning
  // true stops Qt from delivering it further.
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool handled = false;
    platform::ui::DispatchEvent(
        [&] { handled = control_->HandleEvent(static_cast<QWidget*>(watched), event); });
    return handled;
  }

 private:
  TControl* control_;
};

namespace {

// Any button that is neither right nor middle, extra mouse buttons included, counts as left.
TMouseButton ToMouseButton(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// The virtual-key numbers that key handlers compare with.
int ToVirtualKey(const QKeyEvent* e) {
  int k = e->key();
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    default:
      break;
  }
  // Digits and letters keep Qt's code unchanged, e.g. Qt::Key_A gives 65.
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
  // F1 to F12 map onto a run starting at 112: F5 gives 112 + 4 = 116.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return 112 + (k - Qt::Key_F1);
  // Any key not handled above keeps only the low 16 bits of Qt's code.
  return k & 0xFFFF;
}

// Three named colours come from palettes: the button face from the widget's own, window background
// and text from the application's. Any other value is read as packed bytes with red lowest, so
// 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor SystemColor(TColor c, const QWidget* w) {
  if (c == clBtnFace) return w->palette().color(QPalette::Button);
  if (c == clWindow) return QApplication::palette().color(QPalette::Base);
  if (c == clWindowText) return QApplication::palette().color(QPalette::WindowText);
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

// Only Shift, Alt and Control are carried over; other modifiers are dropped.
TShiftState ToShiftState(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}

// The living forms by their widgets, for the short-cut filter.
std::unordered_map<const QWidget*, TForm*>& FormsByWidget() {
  // A function-local static, so the map exists before the first form registers; TForm's
  // constructor adds entries and its destructor removes them.
  static std::unordered_map<const QWidget*, TForm*> forms;
  return forms;
}

// Gives every key press to the OnShortCut of the forms around the widget it goes to, before
// that widget (or any filter of a control) sees it. An application-wide filter, because the
// focus often sits in a widget inside a control (the edit of a spin box) that has no filter of
// its own. A press the widget ignores travels on to its parents; the forms hear it only once.
class ShortCutFilter : public QObject {
 private:
  // Tab in a window that is one of our forms follows the forms' order (focus_order.h); other
  // windows (file dialogs, message boxes) keep Qt's.
  static bool MoveTabFocus(QWidget* widget, const QKeyEvent* key_event) {
    // The lookup uses the top-level window, so focus inside an embedded page is moved by the outer
    // window's form; false leaves the key to Qt.
    QWidget* window = widget->window();
    auto it = FormsByWidget().find(window);
    if (it == FormsByWidget().end()) return false;
    // Only a Tab without Shift moves forward; Shift+Tab and Backtab move backward.
    const bool forward =
        key_event->key() == Qt::Key_Tab && !(key_event->modifiers() & Qt::ShiftModifier);
    return platform::ui::MoveFocus(it->second, window->focusWidget(), forward);
  }

 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A release ends the press: clearing seen_event_ keeps a later press that happens to reuse the
    // same address from being taken for the one already handled.
    if (event->type() == QEvent::KeyRelease) {
      seen_event_ = nullptr;
      return false;
    }
    // Only key presses aimed at widgets count; events on other objects pass untouched.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The same QEvent reaching an ancestor of the widget that saw it first is an ignored press
    // travelling upwards; the forms already heard it, so it passes on.
    if (event == seen_event_ && seen_target_ && widget != seen_target_ &&
        widget->isAncestorOf(seen_target_)) {
      return false;  // the same press on its way up
    }
    seen_event_ = event;
    seen_target_ = widget;
    auto* key_event = static_cast<QKeyEvent*>(event);
    const int key = ToVirtualKey(key_event);
    const TShiftState shift = ToShiftState(key_event->modifiers());
    bool handled = false;
    platform::ui::DispatchEvent([&] {
      // Walks from the target widget up through its parents and asks each registered form in turn,
      // innermost first, stopping as soon as a handler sets handled.
      for (QWidget* w = widget; w && !handled; w = w->parentWidget()) {
        auto it = FormsByWidget().find(w);
        if (it == FormsByWidget().end()) continue;
        // Copied: the handler may drop the form.
        auto handler = it->second->OnShortCut;
        if (handler) handler(key, shift, handled);
      }
    });
    // Tab goes to the forms' focus order only when no OnShortCut took it; Tab with Ctrl or Alt is
    // left to Qt.
    if (!handled && (key_event->key() == Qt::Key_Tab || key_event->key() == Qt::Key_Backtab) &&
        !(key_event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      handled = MoveTabFocus(widget, key_event);
    }
    // True from an application filter stops the event before the widget, so a handled short cut
    // never also reaches the focused control.
    if (handled) event->accept();
    return handled;
  }

 private:
  const QEvent* seen_event_ = nullptr;
  // A QPointer, so a target freed by a handler reads null and the ancestor check above is skipped.
  QPointer<QWidget> seen_target_;
};

void InstallShortCutFilter() {
  // A QPointer clears when the filter goes with the application, so a later application gets a new
  // one; with no application yet, nothing is installed and the next form tries again.
  static QPointer<QObject> installed;
  if (installed || !qApp) return;
  installed = new ShortCutFilter(qApp);  // goes with the application
  qApp->installEventFilter(installed);
}

}  // namespace

TControl::TControl(TComponent* AOwner, std::unique_ptr<QWidget> widget)
    : TComponent(AOwner), widget_(widget.release()) {
  // The filter belongs to the control, not to the widget, so it lives as long as the control does.
  filter_ = std::make_unique<ControlEventFilter>(this);
  widget_->installEventFilter(filter_.get());
  widget_->setAttribute(Qt::WA_Hover, true);
  // Later font changes reach the widget through OnChange; this direct call puts the current font
  // on the widget now.
  font_.OnChange = [this] { ApplyFont(); };
  ApplyFont();
}

TControl::~TControl() {
  // Owned components may be children of our widget: free them while it still stands.
  DestroyComponents();
  // Children that live on (owned elsewhere, or freed later by the owner) keep their widgets:
  // take them out of ours before it goes, so Qt never frees a widget another control holds.
  for (TControl* child : children_) {
    // With parent_ cleared, the child's own destructor neither erases itself from this dying list
    // nor walks up to our forms.
    child->parent_ = nullptr;
    if (child->widget_) {
      // Quietly: the hide that comes with it is no user's doing and must not reach handlers
      // while this control is half gone.
      child->widget_->removeEventFilter(child->filter_.get());
      child->widget_->setParent(nullptr);
      // The filter goes back on so the surviving child keeps reporting events.
      child->widget_->installEventFilter(child->filter_.get());
    }
  }
  children_.clear();
  // Any form above that remembers this control as its active control forgets it, so SelectFirst
  // never focuses a freed control.
  for (TControl* p = parent_; p; p = p->parent_) {
    auto* form = dynamic_cast<TForm*>(p);
    if (form && form->active_control_ == this) form->active_control_ = nullptr;
  }
  if (parent_) {
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (widget_) {
    // The filter comes off before the delete so events sent while the widget is being destroyed do
    // not reach this half-destroyed control.
    widget_->removeEventFilter(filter_.get());
    delete widget_.data();
  }
}

TControl* TControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

void TControl::SetParent(TControl* parent) {
  CHECK_ON_MAIN_THREAD();
  // Setting the same parent again does nothing, so a child never sits twice in children_.
  if (parent == parent_) return;
  // RemoveChild only edits the old parent's list; the widget is moved by InsertChild below or by
  // the top-level branch.
  if (parent_) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    parent_->InsertChild(this);
  } else if (widget_) {
    // The geometry is read before and set after setParent(nullptr) so the widget keeps its
    // position and size as a window.
    QRect g = widget_->geometry();
    widget_->setParent(nullptr);
    widget_->setGeometry(g);
  }
}

// Children go into ClientWidget(), which may differ from the control's own widget. Qt hides a
// re-parented widget, so the child's stored visible_ is applied again after the move; with either
// widget missing nothing moves, though SetParent has already listed the child.
void TControl::InsertChild(TControl* child) {
  QWidget* w = child->widget_;
  QWidget* host = ClientWidget();
  if (!w || !host) return;
  QRect g = w->geometry();
  w->setParent(host);
  w->setGeometry(g);
  w->setVisible(child->visible_);
}

void TControl::RemoveChild(TControl* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void TControl::SetCaption(const std::string& caption) {
  CHECK_ON_MAIN_THREAD();
  // A changed text drops any code page SetDesignCaption gave, so CaptionCodePage falls back to the
  // application's; the same text keeps it.
  if (caption != caption_) caption_code_page_ = 0;
  caption_ = caption;
  ApplyCaption();
}

// The code page is set after SetCaption, then the caption is applied again so the widget shows the
// text decoded with that code page.
void TControl::SetDesignCaption(const std::string& caption, int code_page) {
  SetCaption(caption);
  caption_code_page_ = code_page;
  ApplyCaption();
}

int TControl::CaptionCodePage() const {
  // 0 means no code page of its own.
  return caption_code_page_ ? caption_code_page_ : platform::ui::TextCodePage();
}

void TControl::SetHint(const std::string& hint) {
  CHECK_ON_MAIN_THREAD();
  hint_ = hint;
  if (widget_) widget_->setToolTip(platform::ui::ToQt(hint));
}

void TControl::SetVisible(bool visible) {
  CHECK_ON_MAIN_THREAD();
  visible_ = visible;
  // A parentless control other than a form is only ever hidden, never shown as a window of its
  // own; visible_ still records the request, and InsertChild applies it once a parent arrives.
  if (widget_ && (parent_ || !visible || dynamic_cast<TForm*>(this))) widget_->setVisible(visible);
}

bool TControl::Showing() const { return widget_ && widget_->isVisible(); }

void TControl::SetEnabled(bool enabled) {
  CHECK_ON_MAIN_THREAD();
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

int TControl::Left() const { return widget_ ? widget_->x() : 0; }
int TControl::Top() const { return widget_ ? widget_->y() : 0; }
int TControl::Width() const { return widget_ ? widget_->width() : 0; }
int TControl::Height() const { return widget_ ? widget_->height() : 0; }
// Each single-side setter goes through SetBounds, so SizeChanging sees every change of size.
void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
void TControl::SetBounds(int left, int top, int width, int height) {
  CHECK_ON_MAIN_THREAD();
  // SizeChanging runs before the geometry changes, so a form can move its fixed size along first;
  // negative sizes become 0.
  SizeChanging(width, height);
  if (widget_) widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}
int TControl::ClientWidth() const { return ClientWidget() ? ClientWidget()->width() : 0; }
int TControl::ClientHeight() const { return ClientWidget() ? ClientWidget()->height() : 0; }

void TControl::SetColor(TColor color) {
  color_ = color;
  if (!widget_) return;
  QPalette pal = widget_->palette();
  // clDefault gives the widget a fresh default palette and stops background filling, which also
  // drops text colours ApplyFont put in the old palette.
  if (color == clDefault) {
    widget_->setPalette(QPalette());
    widget_->setAutoFillBackground(false);
    return;
  }
  QColor qc = SystemColor(color, widget_);
  // Base and Window both take the colour, so widgets that fill with either show it;
  // autoFillBackground is what makes a plain QWidget paint it at all.
  pal.setColor(QPalette::Base, qc);
  pal.setColor(QPalette::Window, qc);
  widget_->setPalette(pal);
  widget_->setAutoFillBackground(true);
}

void TControl::SetCursor(TCursor cursor) {
  if (!widget_) return;
  switch (cursor) {
    case TCursor::crHandPoint:
      widget_->setCursor(Qt::PointingHandCursor);
      break;
    case TCursor::crHourGlass:
      widget_->setCursor(Qt::WaitCursor);
      break;
    case TCursor::crArrow:
      widget_->setCursor(Qt::ArrowCursor);
      break;
    case TCursor::crDefault:
      // Unsetting lets the widget take its parent's cursor again.
      widget_->unsetCursor();
      break;
  }
}

void TControl::SetFocus() {
  CHECK_ON_MAIN_THREAD();
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}
bool TControl::TabStop() const {
  return widget_ && (widget_->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}
void TControl::SetTabStop(bool tab_stop) {
  CHECK_ON_MAIN_THREAD();
  if (!widget_ || tab_stop == TabStop()) return;
  if (!tab_stop) {
    // The current policy is saved so switching tab stop back on restores it; ClickFocus keeps the
    // control reachable by mouse.
    tab_policy_ = widget_->focusPolicy();
    widget_->setFocusPolicy(Qt::ClickFocus);
  } else if (tab_policy_ != Qt::NoFocus) {
    widget_->setFocusPolicy(tab_policy_);
  }
}
bool TControl::Focused() const {
  return widget_ && widget_->window()->focusWidget() == widget_.data();
}
void TControl::BringToFront() {
  if (widget_) widget_->raise();
}

void TControl::Repaint() {
  if (widget_) widget_->repaint();
}

void TControl::Click() {
  if (OnClick) OnClick();
}

void TControl::SetReturnPresses(TControl* target) {
  // return_named_ is set even for a null target, which makes DialogKey treat Return in this
  // control as used while pressing nothing.
  return_named_ = true;
  return_target_ = target;
  return_target_widget_ = target ? target->Widget() : nullptr;
}

void TControl::ApplyFont() {
  if (!widget_) return;
  // The font name is decoded with the code page belonging to the font's charset.
  QFont f(platform::ui::ToQt(font_.Name(), platform::ui::CodePageForCharset(font_.Charset())));
  // Sizes below 1 become 1 point.
  f.setPointSize(std::max(1, font_.Size()));
  f.setBold(font_.Bold());
  f.setUnderline(font_.Underline());
  widget_->setFont(f);
  // A colour of 0 leaves the palette alone, so the style's text colours stay; any other value sets
  // window, button and edit text alike.
  if (font_.Color() != 0) {
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, SystemColor(font_.Color(), widget_));
    pal.setColor(QPalette::ButtonText, SystemColor(font_.Color(), widget_));
    pal.setColor(QPalette::Text, SystemColor(font_.Color(), widget_));
    widget_->setPalette(pal);
  }
}

bool TControl::HandleEvent(QWidget* watched, void* raw) {
  auto* event = static_cast<QEvent*>(raw);
  if (watched != widget_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (OnMouseDown) {
        QPoint p = me->position().toPoint();
        OnMouseDown(ToMouseButton(me->button()), p.x(), p.y());
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      QPoint p = me->position().toPoint();
      if (OnMouseUp) OnMouseUp(ToMouseButton(me->button()), p.x(), p.y());
      // Only a left-button release inside the widget clicks, and only where ClickFromMouse()
      // allows it; a press dragged off the widget before release does not.
      if (me->button() == Qt::LeftButton && ClickFromMouse() && widget_ &&
          widget_->rect().contains(p)) {
        Click();
      }
      break;
    }
    case QEvent::MouseMove:
      if (OnMouseMove) {
        QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        OnMouseMove(p.x(), p.y());
      }
      break;
    case QEvent::MouseButtonDblClick:
      if (OnDblClick) OnDblClick();
      break;
    case QEvent::Enter:
      if (OnMouseEnter) OnMouseEnter();
      break;
    case QEvent::Leave:
      if (OnMouseLeave) OnMouseLeave();
      break;
    case QEvent::FocusIn:
      if (OnEnter) OnEnter();
      break;
    case QEvent::FocusOut:
      if (OnExit) OnExit();
      break;
    case QEvent::KeyPress: {
      int key = ToVirtualKey(static_cast<QKeyEvent*>(event));
      if (OnKeyDown) {
        OnKeyDown(key);
        if (key == 0) return true;  // the handler swallowed it
      }
      // Return and Escape reach a form only when none of its controls took them.
      auto* form = dynamic_cast<TForm*>(this);
      if (form && (key == 13 || key == 27) && form->DialogKey(key)) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Resize:
      if (OnResize) OnResize();
      break;
    default:
      break;
  }
  // After the per-type handlers, forms also watch show, hide and close; non-spontaneous Show and
  // Hide are the ones the program caused, not the window system.
  if (auto* form = dynamic_cast<TForm*>(this)) {
    if (event->type() == QEvent::Show && !event->spontaneous()) {
      if (widget_->isWindow()) platform::ui::WatchMapping(widget_);
      // A QPointer because OnShow may free the form and its widget; the check after the handler
      // returns before touching either.
      QPointer<QWidget> own = widget_;
      QWidget* before = own->window()->focusWidget();
      if (form->OnShow) form->OnShow();
      if (!own) return false;
      // The focus moves in unless the show handler has put it somewhere itself. A window keeps
      // the control it was left on (or that a page inside it took while it was being shown); an
      // embedded form (a page) is shown when the user arrives at it, and so always takes it.
      QWidget* after = own->window()->focusWidget();
      // For a window, any visible focus widget counts as placed; for an embedded page it counts
      // only if the focus moved during OnShow to a widget inside the page.
      const bool placed = after && after->isVisible() &&
                          (own->isWindow() || (after != before && own->isAncestorOf(after)));
      if (!placed) form->SelectFirst();
    } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
      if (form->OnHide) form->OnHide();
    } else if (event->type() == QEvent::Close) {
      // The window manager's close button: the same path as Close().
      if (!form->closing_) {
        form->Close();
        // Ignoring the event keeps Qt from closing the window itself; Close decides between hiding
        // and ending the modal wait.
        event->ignore();
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* AOwner) : TControl(AOwner, std::make_unique<QWidget>()) {
  // Forms start hidden; calling TControl's version directly skips TForm::SetVisible, so nothing is
  // positioned at construction.
  TControl::SetVisible(false);
  SetBounds(0, 0, 400, 300);
  FormsByWidget()[Widget()] = this;
  // The first form built while an application exists installs the short-cut filter and the focus
  // mark.
  InstallShortCutFilter();
  platform::ui::InstallFocusMark();
}

TForm::~TForm() {
  // By the form, not by its widget: Qt may have taken the widget already.
  std::erase_if(FormsByWidget(), [this](const auto& entry) { return entry.second == this; });
  // Children of the form's widget go before it, while the form is still a form.
  DestroyComponents();
}

void TForm::SetCaption(const std::string& caption) {
  CHECK_ON_MAIN_THREAD();
  if (caption != caption_) caption_code_page_ = 0;
  caption_ = caption;
  ApplyCaption();
}

void TForm::ApplyCaption() {
  // The title is decoded with CaptionCodePage, the design-time code page when one was set.
  if (Widget()) Widget()->setWindowTitle(platform::ui::ToQt(caption_, CaptionCodePage()));
}

void TForm::SetVisible(bool visible) {
  CHECK_ON_MAIN_THREAD();
  // Only a top-level form about to appear is placed, so showing an already visible window or an
  // embedded page never moves it.
  if (visible && !Parent() && Widget() && !Widget()->isVisible()) ApplyPosition();
  TControl::SetVisible(visible);
}

namespace {

// The anchor for poMainFormCenter and the last fallback of OwnerWindow.
TForm* g_main_form = nullptr;

// Every button among `control`'s children, depth first in child order.
void CollectButtons(TControl* control, std::vector<TButton*>& out) {
  // Depth first, so a button inside the form's first panel comes before a button placed later on
  // the form itself; DialogKey relies on this order.
  for (int i = 0; i < control->ControlCount(); ++i) {
    TControl* child = control->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(child)) out.push_back(b);
    CollectButtons(child, out);
  }
}

bool Pressable(const TControl* b) {
  // Both checks are needed: Qt disables a widget whose parent is disabled, which the control's own
  // Enabled flag does not show.
  return b->Showing() && b->Enabled() && b->Widget()->isEnabled();
}

// The control of `root`'s tree (itself included) whose widget is `widget`, or nullptr.
TControl* ControlOfWidget(TControl* root, const QWidget* widget) {
  if (root->Widget() == widget) return root;
  for (int i = 0; i < root->ControlCount(); ++i) {
    if (TControl* c = ControlOfWidget(root->Controls(i), widget)) return c;
  }
  return nullptr;
}

// The control of `root`'s tree that holds `focus`: its own widget, or the nearest around it
// (the edit inside a spin box belongs to the spin box).
TControl* ControlHolding(TControl* root, QWidget* focus) {
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    if (TControl* c = ControlOfWidget(root, w)) return c;
    // Stops after the form's own widget, so focus outside the form's tree is not traced into
    // unrelated parents.
    if (w == root->Widget()) break;
  }
  return nullptr;
}

}  // namespace

namespace platform::ui {
void SetMainForm(TForm* form) { g_main_form = form; }
TForm* MainForm() { return g_main_form; }

void SetFixedMainFrame(TForm* form, int client_width, int client_height) {
  QWidget* window = form->Widget();
  // A fixed size and no maximise hint leave the main window unresizable, with minimise and close
  // kept.
  window->setFixedSize(client_width, client_height);
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
}
}  // namespace platform::ui

void TForm::SelectFirst() {
  CHECK_ON_MAIN_THREAD();
  QWidget* own = Widget();
  if (!own) return;
  // A remembered active control wins when visible and enabled; with none, the first tab stop that
  // is neither the form nor a label takes the focus. A remembered control that is hidden or
  // disabled skips the tab stops, and the form's own widget takes the focus.
  TControl* target = active_control_;
  if (!target) {
    for (const platform::ui::TabStop& stop : platform::ui::TabStops(this)) {
      if (stop.control != this && !dynamic_cast<TLabel*>(stop.control)) {
        stop.widget->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  } else if (target->Widget() && target->Widget()->isVisible() && target->Widget()->isEnabled()) {
    target->SetFocus();
    return;
  }
  own->setFocus(Qt::OtherFocusReason);
}

bool TForm::DialogKey(int key) {
  std::vector<TButton*> buttons;
  CollectButtons(this, buttons);
  // Return first tries the focused widget: a pressable focused button is clicked.
  if (key == 13) {
    QWidget* focus = Widget() ? Widget()->window()->focusWidget() : nullptr;
    for (TButton* b : buttons) {
      if (focus && b->Widget() == focus && Pressable(b)) {
        b->Click();
        return true;
      }
    }
    // Then, from the control holding the focus up to the form, the nearest control that names a
    // Return target decides: its target is clicked if pressable, and the key counts as used either
    // way, so no default button is pressed.
    for (TControl* c = focus ? ControlHolding(this, focus) : nullptr; c;
         c = c == this ? nullptr : c->Parent()) {
      if (!c->NamesReturnTarget()) continue;
      if (TControl* target = c->ReturnTarget(); target && Pressable(target)) target->Click();
      return true;
    }
  }
  // Last comes the first pressable default button for Return, or cancel button for any other key,
  // in CollectButtons order; e.g. Escape with a disabled first Cancel tries the next, and with
  // none the key goes back to Qt.
  for (TButton* b : buttons) {
    if ((key == 13 ? b->Default() : b->Cancel()) && Pressable(b)) {
      b->Click();
      return true;
    }
  }
  return false;
}

QWidget* TForm::OwnerWindow() const {
  // The first owner up the chain that is a control with a visible top-level window gives the
  // window; otherwise the main form's, if it is visible and not this form.
  for (TComponent* o = Owner(); o; o = o->Owner()) {
    auto* c = dynamic_cast<TControl*>(o);
    if (c && c->Widget() && c->Widget()->window()->isVisible()) return c->Widget()->window();
  }
  TForm* main = platform::ui::MainForm();
  if (main && main != this && main->Widget() && main->Widget()->isVisible()) {
    return main->Widget()->window();
  }
  return nullptr;
}

void TForm::ApplyPosition() {
  QWidget* w = Widget();
  if (!w || position_ == poDesigned) return;
  QRect area;
  if (position_ == poOwnerFormCenter || position_ == poMainFormCenter) {
    QWidget* anchor = nullptr;
    if (position_ == poOwnerFormCenter) {
      anchor = OwnerWindow();
    } else if (TForm* main = platform::ui::MainForm(); main && main != this && main->Widget()) {
      anchor = main->Widget()->window();
    }
    // An anchor that is missing or not visible leaves area empty, and the form centres on the
    // screen instead.
    if (anchor && anchor->isVisible()) area = anchor->geometry();
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect screen_area = screen ? screen->availableGeometry() : QRect();
  if (area.isNull()) area = screen_area;  // no window to centre on: the screen
  if (area.isNull()) return;
  QRect g = w->geometry();
  // E.g. a 400×300 form centred on a 1000×800 anchor at (100, 100) has centre (599, 499) and lands
  // at left 400, top 350.
  g.moveCenter(area.center());
  // On a screen area at (0, 0) of 1920×1040, a 400-wide window with left -50 moves to 0, and one
  // with left 1700 moves to 1920 - 400 = 1520; max pins a window larger than the screen to the
  // top-left edge.
  if (!screen_area.isNull()) {
    // Keep the title bar on the screen when the anchor sits near an edge.
    g.moveLeft(std::clamp(g.left(), screen_area.left(),
                          std::max(screen_area.left(), screen_area.right() + 1 - g.width())));
    g.moveTop(std::clamp(g.top(), screen_area.top(),
                         std::max(screen_area.top(), screen_area.bottom() + 1 - g.height())));
  }
  w->setGeometry(g);
}

void TForm::SetParent(TControl* parent) {
  TControl::SetParent(parent);
  // An embedded form drops its window flags so it draws inside its parent.
  if (Widget() && parent) Widget()->setWindowFlags(Qt::Widget);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  CHECK_ON_MAIN_THREAD();
  border_style_ = style;
  QWidget* w = Widget();
  // An embedded form only records the style; it takes effect once the form is a window.
  if (!w || Parent()) return;
  if (style == bsSizeable) {
    // Sizeable lifts the limits a fixed style set earlier.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->setWindowFlags(Qt::Window);
    return;
  }
  // Fixed minimum and maximum sizes make the window manager offer neither a resize handle nor
  // maximising; the flags leave the maximise button out.
  w->setFixedSize(w->size());
  w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void TForm::SizeChanging(int width, int height) {
  // A fixed-border window's fixed size has to move with SetBounds, or the old minimum and maximum
  // would hold setGeometry to the old size.
  if (border_style_ != bsSizeable && Widget() && !Parent()) {
    Widget()->setFixedSize(std::max(0, width), std::max(0, height));
  }
}

int TForm::ShowModal() { return platform::ui::Dialogs().ShowModal(*this); }

void TForm::SetModalResult(int result) {
  CHECK_ON_MAIN_THREAD();
  modal_result_ = result;
  // OnModalResult fires only while the form is modal and for a real result; mrNone is stored
  // without notice.
  if (modal_ && result != mrNone && OnModalResult) OnModalResult();
}

void TForm::Close() {
  CHECK_ON_MAIN_THREAD();
  // OnCloseQuery vetoes by setting can_close to false, and then nothing more happens, not even
  // OnClose.
  if (OnCloseQuery) {
    bool can_close = true;
    OnCloseQuery(can_close);
    if (!can_close) return;
  }
  closing_ = true;
  if (OnClose) OnClose();
  closing_ = false;
  // A modal form with no result yet gets mrCancel, which SetModalResult reports; one that already
  // has a result keeps it, and a modeless form is hidden.
  if (modal_) {
    if (modal_result_ == mrNone) SetModalResult(mrCancel);
  } else {
    Hide();
  }
}

void TForm::BeginModal() {
  // The result is reset so Close sees mrNone and no result from an earlier showing is taken for
  // this one's.
  modal_ = true;
  modal_result_ = mrNone;
}

void TForm::EndModal() {
  modal_ = false;
  // OnModalResult is cleared with modal_, so the next showing starts without this showing's
  // handler.
  OnModalResult = nullptr;
}

TForm* GetParentForm(TControl* control) {
  // The control itself counts, so a form returns itself, and a control on an embedded page gets
  // the page rather than the window's form.
  for (TControl* c = control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  }
  return nullptr;
}
