// controls.h
//
// The standard controls of the desktop programs' forms, each a thin class over one Qt widget,
// named after the control kinds the forms were designed with. The skinned kinds (TTe...) keep
// the is-a relations the language code depends on: a skinned panel is a panel, the skinned
// radio group a skinned group box, TTeSComboBox a combo box; the plain radio group is not a
// group box. The skin itself is not drawn; skinned controls look like the plain ones.
//
// Change events (OnChange, OnClick of check boxes and radio groups) follow the form library:
// a combo box reports only the user's choice, a check box reports every change of Checked, a
// list box's OnClick runs when the user moves its selection with the mouse or a key.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/component.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/strings.h"

class QLabel;
class QPushButton;
class QToolButton;
class QCheckBox;
class QRadioButton;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QComboBox;
class QListWidget;
class QTabWidget;
class QProgressBar;
class QStatusBar;
class QTimer;
class QAction;
class QVBoxLayout;
class QButtonGroup;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  void SetAlignment(TAlignment alignment);
  void SetWordWrap(bool wrap);
  // Makes the label a link, as the pages' help links and the footer's entries are: underlined
  // in the link colour with the hand over it, reached by Tab (the focus mark then rings it), and
  // Return, Enter or Space run OnClick as a click does.
  void MakeLink();
  bool IsLink() const { return link_; }

 protected:
  TLabel(TComponent* AOwner, std::unique_ptr<QWidget> widget);
  void ApplyCaption() override;

 private:
  bool link_ = false;
};
class TTeLabel : public TLabel {
 public:
  using TLabel::TLabel;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container whose caption is drawn in its middle.
class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
  void SetBevelOuter(TBevelCut bevel);  // raised at creation
  // Draws one plain dark line around the whole panel in place of the bevel, which a light
  // background would half hide (the form library's single border).
  void SetSingleBorder();
  // Keeps the caption off the panel's first `left` pixels, where a picture on the panel sits;
  // the caption centres in the rest.
  void SetCaptionIndent(int left);

 protected:
  void ApplyCaption() override;

 private:
  QLabel* caption_label_;
};
class TTePanel : public TPanel {
 public:
  using TPanel::TPanel;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  // A button with a modal result ends its modal form with it after OnClick.
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result) { modal_result_ = result; }
  // Return in its form presses the default button, Escape the cancel button (unless a control
  // of the form takes the key, or another button has the focus for Return).
  bool Default() const { return default_; }
  void SetDefault(bool is_default);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool is_cancel) { cancel_ = is_cancel; }
  void Click() override;

 protected:
  bool ClickFromMouse() const override { return false; }
  // The caption is read in the code page of the font's character set, so a button whose form
  // names its own character set shows its text the same in every language.
  void ApplyCaption() override;
  void ApplyFont() override;

 private:
  int modal_result_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};
class TTeButton : public TButton {
 public:
  using TButton::TButton;
};
// A push button with a picture left of its caption.
class TBitBtn : public TButton {
 public:
  using TButton::TButton;
  // Shows the picture file (BMP, PNG, JPEG, GIF's first frame). False when it cannot be read;
  // the button then keeps its caption alone.
  bool LoadGlyph(const std::string& path);
  // Shows an SVG drawing as the picture, drawn afresh at every display scale. False when the
  // bytes are no drawing; the button then keeps its caption alone.
  bool LoadGlyphSvg(std::string_view svg);
  bool HasGlyph() const;
};

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  bool Down() const;
  void SetDown(bool down);

 protected:
  bool ClickFromMouse() const override { return false; }
  void ApplyCaption() override;
};
class TTeSpeedButton : public TSpeedButton {
 public:
  using TSpeedButton::TSpeedButton;
};

class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const;
  void SetChecked(bool checked);  // runs OnClick when it changes

 protected:
  bool ClickFromMouse() const override { return false; }
  void ApplyCaption() override;
};
class TTeCheckBox : public TCheckBox {
 public:
  using TCheckBox::TCheckBox;
};

class TRadioButton : public TControl {
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const;
  void SetChecked(bool checked);  // runs OnClick when it becomes checked

 protected:
  bool ClickFromMouse() const override { return false; }
  void ApplyCaption() override;
};
class TTeRadioButton : public TRadioButton {
 public:
  using TRadioButton::TRadioButton;
};

// A framed container with a caption on its frame.
class TCustomGroupBox : public TControl {
 public:
  explicit TCustomGroupBox(TComponent* AOwner);

 protected:
  void ApplyCaption() override;
};
class TGroupBox : public TCustomGroupBox {
 public:
  using TCustomGroupBox::TCustomGroupBox;
};
class TTeGroupBox : public TCustomGroupBox {
 public:
  using TCustomGroupBox::TCustomGroupBox;
};

class RadioItems;  // the radio buttons of a radio group (controls.cpp)

// Radio choices made from Items; ItemIndex is the checked one (-1: none). OnClick runs when the
// user or the program changes ItemIndex. The form library's radio group is no group box; only
// the skinned one derives from its box.
class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);
  ~TRadioGroup() override;
  TStrings& Items();
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  void ApplyCaption() override;
  void ApplyFont() override;

 private:
  std::unique_ptr<RadioItems> radio_;
};
class TTeRadioGroup : public TTeGroupBox {
 public:
  explicit TTeRadioGroup(TComponent* AOwner);
  ~TTeRadioGroup() override;
  TStrings& Items();
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  void ApplyFont() override;

 private:
  std::unique_ptr<RadioItems> radio_;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* AOwner);
  std::string Caption() const override;  // what the field holds now
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  void SetMaxLength(int max_length);
  void SetPasswordChar(char c);  // 0: plain text
  void SelectAll();

  std::function<void()> OnChange;  // every change of the text, typed or set

 protected:
  void ApplyCaption() override;
  QLineEdit* edit_;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* AOwner);
  std::string Caption() const override;  // lines joined with CR LF
  int LineCount() const;
  std::string Lines(int index) const;
  void AddLine(const std::string& line);
  // Replaces line `index`; an index past the last line appends.
  void SetLine(int index, const std::string& line);
  void Clear() { SetText(""); }
  void SetReadOnly(bool read_only);

  std::function<void()> OnChange;

 protected:
  void ApplyCaption() override;

 private:
  QPlainTextEdit* memo_;
};

// A number field with arrows. What the user leaves in it stays there, an erased field included,
// until the program sets a value: leaving the field or pressing Return never puts the last number
// back, so a page that reads the text sees what the user sees.
class TSpinEdit : public TControl {
 public:
  explicit TSpinEdit(TComponent* AOwner);
  std::string Caption() const override;  // the text shown, possibly empty
  int Value() const;
  void SetValue(int value);
  void SetMinValue(int value);
  void SetMaxValue(int value);

  std::function<void()> OnChange;

 protected:
  void ApplyCaption() override;

 private:
  QSpinBox* spin_;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);  // -1: none; does not run OnChange
  void SetStyle(TComboBoxStyle style);
  // Shown greyed in the box while no line is chosen.
  void SetTextHint(const std::string& hint);
  std::string Caption() const override;  // the edit text, or the chosen line

  std::function<void()> OnChange;  // the user chose a line or typed

 protected:
  void ApplyCaption() override;

 private:
  TStrings items_;
  QComboBox* combo_;
  QMetaObject::Connection edit_connection_;  // the typed-text signal of an editable box
};
class TTeComboBox : public TComboBox {
 public:
  using TComboBox::TComboBox;
};
class TTeSComboBox : public TComboBox {
 public:
  using TComboBox::TComboBox;
};

// OnClick runs when the user clicks a row or moves the selection with a key; not when the
// program sets ItemIndex. Tab into a list with no row chosen marks the first row without
// choosing it (ItemIndex stays -1); the first Down or Up then chooses that row.
class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* AOwner);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  bool ClickFromMouse() const override { return false; }
  QListWidget* list_;

 private:
  TStrings items_;
};
class TCheckListBox : public TListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner);
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  std::function<void()> OnClickCheck;
};
class TTeFileListBox : public TListBox {
 public:
  using TListBox::TListBox;
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  // Shows the picture file (BMP, PNG, JPEG, GIF's first frame). False when it cannot be read;
  // the picture shown before stays then.
  bool LoadFromFile(const std::string& path);
  // Shows an SVG drawing, fitted into the control with its proportions kept and centred, drawn
  // afresh at every display scale (an animated drawing keeps moving). False when the bytes are
  // no drawing; the picture shown before stays then.
  bool LoadFromSvg(std::string_view svg);
  // Empties the picture.
  void Clear();
  void SetStretch(bool stretch);
  // With auto-size the control takes the size of each picture it is given; its position stays.
  void SetAutoSize(bool auto_size);
  bool HasPicture() const;

 private:
  void AdjustSize();
  QLabel* label_;  // a label that also draws an SVG drawing (controls.cpp)
  bool auto_size_ = false;
};

class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  void SetSimpleText(const std::string& text);
  std::string SimpleText() const { return simple_text_; }

 private:
  std::string simple_text_;
  QLabel* label_;
};
class TTeStatusBar : public TStatusBar {
 public:
  using TStatusBar::TStatusBar;
};

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Position() const;
  void SetPosition(int position);
  void SetRange(int min, int max);

 private:
  QProgressBar* bar_;
};

class TToolBar : public TControl {
 public:
  explicit TToolBar(TComponent* AOwner);
};
class TToolButton : public TControl {
 public:
  explicit TToolButton(TComponent* AOwner);

 protected:
  bool ClickFromMouse() const override { return false; }
  void ApplyCaption() override;
};

class TTabSheet;
// Tab pages: each TTabSheet given this control as parent becomes a tab.
class TPageControl : public TControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  int PageCount() const;
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  void UpdateTabText(TTabSheet* page);

  std::function<void()> OnChange;

 protected:
  void InsertChild(TControl* child) override;
  void RemoveChild(TControl* child) override;

 private:
  QTabWidget* tabs_;
};
class TTePageControl : public TPageControl {
 public:
  using TPageControl::TPageControl;
};
class TTabSheet : public TControl {
 public:
  explicit TTabSheet(TComponent* AOwner);

 protected:
  void ApplyCaption() override;
};
class TTeTabSheet : public TTabSheet {
 public:
  using TTabSheet::TTabSheet;
};

// The CD index's shaped bitmap button and check box derive from these; the base keeps the
// caption and hint and reports clicks from the mouse.
class TJetButton : public TControl {
 public:
  explicit TJetButton(TComponent* AOwner);

 protected:
  TJetButton(TComponent* AOwner, std::unique_ptr<QWidget> widget);
};
class TJetCheckbox : public TControl {
 public:
  explicit TJetCheckbox(TComponent* AOwner);
  bool Checked() const { return checked_; }
  virtual void SetChecked(bool checked) { checked_ = checked; }

 protected:
  TJetCheckbox(TComponent* AOwner, std::unique_ptr<QWidget> widget);

 private:
  bool checked_ = false;
};

// ----- components without a window -----

// Runs OnTimer every Interval milliseconds while Enabled (both set; enabled from the start).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

  std::function<void()> OnTimer;

 private:
  void Restart();
  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);
  QAction* Action() const { return action_.get(); }
  void Click();

  std::function<void()> OnClick;

 private:
  std::string caption_;
  std::unique_ptr<QAction> action_;
};

// A skinned form's item: a caption and a hint, nothing shown by itself.
class TTeItem : public TComponent {
 public:
  using TComponent::TComponent;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }

 private:
  std::string caption_;
  std::string hint_;
};

// File dialogs; Execute asks through the dialog service and sets FileName on success.
class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;
  bool Execute();
  std::string Filter;  // "Text files|*.txt|All|*.*"
  int FilterIndex = 1;
  std::string FileName;
  std::string DefaultExt;
  std::string InitialDir;
  std::string Title;

 protected:
  virtual bool IsSave() const { return false; }
};
class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool IsSave() const override { return true; }
};
