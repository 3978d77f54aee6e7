// component.h
//
// The base of the form layer: components with an owner, controls over a Qt widget, and forms.
//
// Ownership follows the form library the programs were designed with: every component names an
// owner when it is made, the owner lists what it owns in creation order (a flat list, separate
// from the parent tree of the controls) and destroys it with itself. Components made with
// Create<T>(owner) are freed by their owner; components that live elsewhere (members, the
// stack) only leave the owner's list when they go. The parent tree decides where a control is
// shown: SetParent() puts its widget inside the parent's widget. Each control frees its own
// widget: a control whose parent goes first loses its parent and keeps its (hidden) widget.
//
// Texts (captions, hints, item texts) are 8-bit strings in the current language's code page
// (platform/ui/text.h); the conversion happens inside the controls.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  // The owned components in creation order (index 0 is the first made).
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // The owned component with this name (case-insensitive), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  const std::string& Name() const { return name_; }
  virtual void SetName(std::string name) { name_ = std::move(name); }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

 protected:
  // Frees the owned components that the owner created, last first. Derived classes whose
  // components depend on their own state call it first thing in their destructor.
  void DestroyComponents();

 private:
  template <class T, class... A>
  friend T* Create(TComponent* owner, A&&... args);

  TComponent* owner_;
  std::vector<TComponent*> components_;  // not owning unless freed_by_owner_ is set on them
  bool freed_by_owner_ = false;
  std::string name_;
  int tag_ = 0;
};

// Makes a component that its owner frees (the form library's `new TLabel(Owner)`). `owner` must
// not be null; an ownerless form is held in a std::unique_ptr instead.
template <class T, class... A>
T* Create(TComponent* owner, A&&... args) {
  auto made = std::make_unique<T>(owner, std::forward<A>(args)...);
  made->freed_by_owner_ = owner != nullptr;
  return made.release();
}

// Font of a form or control: face name (8-bit, in the code page of its character set),
// character set number as the form library numbers them (1 default, 134 GB2312, 136 Big5, 128
// Shift-JIS) and size in points.
class TFont {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  int Charset() const { return charset_; }
  void SetCharset(int charset);
  int Size() const { return size_; }
  void SetSize(int size);
  bool Bold() const { return bold_; }
  void SetBold(bool bold);
  bool Underline() const { return underline_; }
  void SetUnderline(bool underline);
  uint32_t Color() const { return color_; }  // 0x00BBGGRR
  void SetColor(uint32_t color);
  // Takes every property of `source` (not its OnChange) and tells the owner once, also when
  // nothing differs.
  void Assign(const TFont& source);

  std::function<void()> OnChange;  // the owning control refreshes its widget

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::string name_ = "Tahoma";
  int charset_ = 1;
  int size_ = 8;
  bool bold_ = false;
  bool underline_ = false;
  uint32_t color_ = 0;
};

// Colours: 0x00BBGGRR, or one of the system colours below.
using TColor = uint32_t;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindowText = 0x80000008;

enum class TCursor { crDefault, crHandPoint, crHourGlass, crArrow };

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The modifier keys held with a key press; combine with |.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;

// A visible component: one Qt widget, placed inside its parent's widget.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TControl* Parent() const { return parent_; }
  // Moves the control into `parent` (nullptr: no parent; a form becomes a window again).
  virtual void SetParent(TControl* parent);
  // The child controls in the order they were given this parent.
  int ControlCount() const { return static_cast<int>(children_.size()); }
  TControl* Controls(int index) const;

  // Caption and Text are one text, as in the form library; each kind maps it to its widget.
  virtual std::string Caption() const { return caption_; }
  virtual void SetCaption(const std::string& caption);
  std::string Text() const { return Caption(); }
  void SetText(const std::string& text) { SetCaption(text); }
  // A caption in a code page of its own rather than the language's: a text the form was
  // designed with, shown through `code_page` whatever language is current. Setting the same
  // bytes again keeps that code page (a language pass that found no text of its own for the
  // control); any other caption is in the language's code page again. Labels, panels, buttons,
  // check boxes, group boxes and forms show it so.
  void SetDesignCaption(const std::string& caption, int code_page);
  // The code page the caption is shown through.
  int CaptionCodePage() const;

  const std::string& Hint() const { return hint_; }
  virtual void SetHint(const std::string& hint);

  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }

  // The control's own flags, whatever its parent's state.
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Shown on screen: visible itself and every parent visible, the top one shown as a window.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  void SetCursor(TCursor cursor);
  void SetFocus();
  // Whether Tab stops at the control. A control taken out of the Tab order (a read-only text that
  // only reports) still takes the focus when it is clicked.
  bool TabStop() const;
  void SetTabStop(bool tab_stop);
  // Whether the control holds its window's focus: it has the keyboard focus whenever the
  // window is the active one.
  bool Focused() const;
  void BringToFront();
  // Paints the control now, without waiting for the event loop's next turn.
  void Repaint();

  // The Qt widget (for embedding video, screenshots and tests). Null once Qt destroyed it.
  QWidget* Widget() const { return widget_; }
  // The widget that holds child controls (the widget itself unless a kind says otherwise).
  virtual QWidget* ClientWidget() const { return widget_; }

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  std::function<void(TMouseButton, int x, int y)> OnMouseDown;
  std::function<void(TMouseButton, int x, int y)> OnMouseUp;
  std::function<void(int x, int y)> OnMouseMove;
  std::function<void()> OnEnter;  // focus came in
  std::function<void()> OnExit;   // focus went out
  std::function<void(int& key)> OnKeyDown;
  std::function<void()> OnResize;

  // Runs OnClick as a user's click would (the form library's Click).
  virtual void Click();

  // Return in this control, or in any control inside it, presses `target` (a button, a speed
  // button) in place of the form's default button, and only when `target` is shown and enabled;
  // with nullptr it presses nothing. For fields that feed an action of their own on a page
  // (a network's name and key and their Apply): Return then does that action, or nothing, and
  // never goes on with what was typed unsaved. The control nearest the focus that names a
  // target decides; a focused button still presses itself.
  void SetReturnPresses(TControl* target);
  // Whether this control names what Return presses (SetReturnPresses), and that control (null
  // for nothing, or once it is gone).
  bool NamesReturnTarget() const { return return_named_; }
  TControl* ReturnTarget() const { return return_target_widget_ ? return_target_ : nullptr; }

 protected:
  TControl(TComponent* AOwner, std::unique_ptr<QWidget> widget);
  // Whether a mouse release on the widget is a click (kinds with their own click signal: no).
  virtual bool ClickFromMouse() const { return true; }
  // Places `child`'s widget inside this control (tab pages override it).
  virtual void InsertChild(TControl* child);
  virtual void RemoveChild(TControl* child);
  virtual void ApplyFont();
  virtual void ApplyCaption() {}
  // Told of the size SetBounds is about to give the control.
  virtual void SizeChanging(int /*width*/, int /*height*/) {}

  std::string caption_;        // kinds that show their text elsewhere keep it here
  int caption_code_page_ = 0;  // 0: the language's (TextCodePage()); see SetDesignCaption

 private:
  friend class ControlEventFilter;
  bool HandleEvent(QWidget* watched, void* event);  // QEvent*, see component.cpp

  QPointer<QWidget> widget_;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  std::string hint_;
  TFont font_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clDefault;
  Qt::FocusPolicy tab_policy_ = Qt::NoFocus;  // the policy SetTabStop(false) took away
  std::unique_ptr<QObject> filter_;
  bool return_named_ = false;
  TControl* return_target_ = nullptr;  // valid while its widget lives
  QPointer<QWidget> return_target_widget_;
};

// Results of modal forms and message-box buttons.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

// Where a form appears when it is shown as a window: where its bounds put it, centred on the
// screen, on the program's main form, or on the window of its owner (the main form when the
// owner shows no window).
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

// A window's frame: a sizeable one, or a dialog's or single frame, which keeps the form's size
// (the user can neither drag it nor maximise it; there is no maximise button).
enum TFormBorderStyle { bsSizeable, bsDialog, bsSingle };

// A window, or a page embedded in a panel of another form (SetParent).
//
// Return and Escape that no control of the form takes press its buttons as the form library's
// dialogs do: Return the focused button, else what the focused control or a container around
// it names (TControl::SetReturnPresses), else the default button; Escape the cancel button.
// Tab and Shift+Tab move the focus through a window's controls in reading order
// (platform/ui/focus_order.h).
class TForm : public TControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override;
  void SetVisible(bool visible) override;
  void SetParent(TControl* parent) override;

  // Shows the form modally through the dialog service and returns its ModalResult.
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modal_result_; }
  // Setting a result other than mrNone ends a modal run.
  void SetModalResult(int result);

  // Asks OnCloseQuery first; when it allows, runs OnClose, and a modal form then ends with
  // mrCancel (unless a result is set), any other form is hidden.
  void Close();

  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  // The window this form belongs to: its owner's window, else the main form's; nullptr for the
  // main form itself or when there is none.
  QWidget* OwnerWindow() const;

  std::function<void()> OnShow;
  std::function<void()> OnHide;
  // Told before the form closes (Close, the window's close box); setting CanClose to false
  // keeps it open.
  std::function<void(bool& CanClose)> OnCloseQuery;
  std::function<void()> OnClose;
  // Told of every key pressed while the form or any control inside it has the focus, before
  // the focused control sees it; a form inside another form is told first. `key` is the
  // virtual-key number OnKeyDown gets. Setting Handled keeps the key from the control (and
  // from the outer forms).
  std::function<void(int key, TShiftState shift, bool& Handled)> OnShortCut;

  // The control that takes the keyboard focus when the form is shown (the form's first field,
  // or the button that goes on). Without one, the first control in Tab order that takes the
  // focus does, a label (a link) never. A control that cannot take the focus then (hidden,
  // disabled) leaves the focus on the form itself, so no other control is pressed by mistake.
  TControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TControl* control) { active_control_ = control; }
  // Gives the focus as showing the form does (see ActiveControl). A form embedded in another
  // takes it whenever it is shown; a window when it is shown with no control of its own focused.
  void SelectFirst();

  // Used by the dialog service's modal loop.
  void BeginModal();
  void EndModal();
  std::function<void()> OnModalResult;  // the running modal loop waits for this

 protected:
  void ApplyCaption() override;

 private:
  friend class TControl;
  // A form with a fixed frame takes the new size as its fixed size.
  void SizeChanging(int width, int height) override;
  // Presses the button that Return (13) or Escape (27) stands for; false when there is none.
  bool DialogKey(int key);
  void ApplyPosition();
  TControl* active_control_ = nullptr;  // one of the form's own controls, freed with it
  bool modal_ = false;
  TPosition position_ = poDesigned;
  TFormBorderStyle border_style_ = bsSizeable;
  int modal_result_ = mrNone;
  bool closing_ = false;
};

namespace platform::ui {
// The program's main form (the form library's Application.MainForm): what poMainFormCenter
// centres on and what an ownerless dialog belongs to. The program body sets it; nullptr clears.
void SetMainForm(TForm* form);
TForm* MainForm();
// Gives a main window the form library's dialog frame: a fixed client size, the system menu, a
// minimize and a close button, no maximize.
void SetFixedMainFrame(TForm* form, int client_width, int client_height);
}  // namespace platform::ui

// The form that holds `control` (walking up parents), or nullptr.
TForm* GetParentForm(TControl* control);

// Makes a named control at the given bounds inside `parent`, freed by `owner`: what a form's
// layout declares for each of its controls.
template <class T>
T* CreateControl(TComponent* owner, TControl* parent, const char* name, int left, int top,
                 int width, int height) {
  T* control = Create<T>(owner);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}
