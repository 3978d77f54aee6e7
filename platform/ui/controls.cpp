/*
 * Implements the concrete kinds of the form layer on top of TControl and TComponent. Each
 * control's constructor hands TControl a newly made Qt widget, sometimes a small subclass that
 * changes one Qt behaviour. It then connects the widget's signals so that user actions reach
 * OnClick, OnChange and the like through DispatchEvent. Captions live as 8-bit text in caption_
 * and are pushed into the widget by each kind's ApplyCaption, converted with ToQt either in the
 * language's code page or in CaptionCodePage(). Item lists are TStrings whose OnInserted,
 * OnChanged, OnDeleted and OnCleared hooks mirror every edit into the Qt list, combo box or radio
 * buttons.
 */
#include "platform/ui/controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/os/thread_check.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/text.h"

using platform::ui::DispatchEvent;
using platform::ui::FromQt;
using platform::ui::ToQt;

namespace {

// Labels show "&x" as an underlined x in the form library; Qt labels show the "&". Keep the
// letter, drop the marker ("&&" is a literal "&").
QString WithoutMnemonic(const std::string& caption, int code_page) {
  // Every byte is copied except an '&' that has a character after it. "&OK" gives "OK", and "A&&B"
  // gives "A&B": the first '&' is skipped and the second is copied as the letter. A trailing "&"
  // stays, since nothing follows it. The markers are removed on the 8-bit bytes, before the
  // conversion to QString.
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return ToQt(out, code_page);
}

template <class W>
W* As(const TControl* c) {
  // There is no check: callers must name the widget type their own constructor made. Widget() is
  // null once Qt has destroyed the widget.
  return static_cast<W*>(c->Widget());
}

// The rectangle of `area` that a drawing of `size` fills with its proportions kept, centred.
QRectF FittedRect(const QRectF& area, QSizeF size) {
  // A drawing with no size fills the whole area. Otherwise it is scaled to fit and centred. For
  // example, area 100x50 with size 20x20 scales to 50x50 and is placed at x = 50 - 25 = 25, y = 25
  // - 25 = 0.
  if (size.isEmpty()) return area;
  size.scale(area.size(), Qt::KeepAspectRatio);
  return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                size.width(), size.height());
}

// A drawing made into an icon: each size and display scale asked for is drawn from the
// vectors, so a button's picture stays sharp on a high-density screen. Disabled, it is faded.
class SvgIconEngine : public QIconEngine {
 public:
  // svg_ is declared before renderer_, so it already holds the moved-in bytes when the renderer
  // parses them.
  explicit SvgIconEngine(QByteArray svg) : svg_(std::move(svg)), renderer_(svg_) {}
  bool IsValid() const { return renderer_.isValid(); }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // save/restore keeps the fading opacity from leaking into the caller's painter.
    painter->save();
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    renderer_.render(painter, FittedRect(rect, renderer_.defaultSize()));
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  // `size` is in device pixels already (the icon multiplied it by the scale).
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The pixmap is drawn at the full device-pixel size and then tagged with the scale, so Qt
    // shows it at size/scale logical pixels. For example, 32x32 at scale 2 shows as 16x16 and
    // stays sharp. The inner scope ends the painter before the pixmap is handed out.
    QPixmap pix(size);
    pix.fill(Qt::transparent);
    {
      QPainter painter(&pix);
      painter.setRenderHint(QPainter::Antialiasing);
      paint(&painter, QRect(QPoint(0, 0), pix.size()), mode, state);
    }
    pix.setDevicePixelRatio(scale);
    return pix;
  }
  // A copy parses the bytes again and so has a renderer of its own.
  QIconEngine* clone() const override { return new SvgIconEngine(svg_); }
  QString key() const override { return QStringLiteral("zvsvg"); }

 private:
  QByteArray svg_;
  QSvgRenderer renderer_;
};

// A picture control's label: a pixmap as any label shows it, or an SVG drawing painted from
// its vectors at the widget's own display scale.
class PictureLabel : public QLabel {
 public:
  bool SetSvg(std::string_view svg) {
    // The new drawing is parsed into a renderer of its own first, so an invalid one returns false
    // and leaves the current pixmap or drawing shown. On success clear() drops a held pixmap, so
    // painting and HasPicture see only the drawing. The repaintNeeded connection (animated
    // drawings) goes with the renderer it comes from.
    auto renderer = std::make_unique<QSvgRenderer>(QByteArray(svg.data(), qsizetype(svg.size())));
    if (!renderer->isValid()) return false;
    clear();
    svg_ = std::move(renderer);
    QObject::connect(svg_.get(), &QSvgRenderer::repaintNeeded, this, [this] { update(); });
    update();
    return true;
  }
  void DropSvg() {
    svg_.reset();
    update();
  }
  bool HasSvg() const { return svg_ != nullptr; }
  QSize SvgSize() const { return svg_ ? svg_->defaultSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Without a drawing the label paints as any QLabel does (pixmap or text). With one, the
    // vectors are drawn into contentsRect on every paint at the widget's own display scale, so no
    // pixmap is kept.
    if (!svg_) return QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    svg_->render(&painter, FittedRect(contentsRect(), svg_->defaultSize()));
  }

 private:
  std::unique_ptr<QSvgRenderer> svg_;
};

}  // namespace

// ----- TLabel -----

namespace {

// A label's widget. A link takes the focus by Tab (the focus mark shows it there) and runs its
// control's click on Return, Enter or Space.
class TextLabel : public QLabel {
 public:
  // Left empty for a plain label, which then handles keys exactly as QLabel does.
  std::function<void()> activate;  // set for a link

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // The keypad flag is masked out, so the keypad's Enter counts, while Shift+Space and the like
    // go on to QLabel. An auto-repeated key is still accepted, so it goes no further up the widget
    // tree, but it runs no second click.
    if (activate && press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (!event->isAutoRepeat()) activate();
      return;
    }
    QLabel::keyPressEvent(event);
  }
};

}  // namespace

// The second constructor lets a kind supply its own widget. Plain-text format is only set on a
// QLabel, so markup in a caption shows literally.
TLabel::TLabel(TComponent* AOwner) : TLabel(AOwner, std::make_unique<TextLabel>()) {}
TLabel::TLabel(TComponent* AOwner, std::unique_ptr<QWidget> widget)
    : TControl(AOwner, std::move(widget)) {
  if (auto* l = qobject_cast<QLabel*>(Widget())) l->setTextFormat(Qt::PlainText);
}
void TLabel::ApplyCaption() {
  if (auto* l = qobject_cast<QLabel*>(Widget())) {
    l->setText(WithoutMnemonic(caption_, CaptionCodePage()));
    // A single-line label grows or shrinks to its text. A word-wrapped one keeps its bounds, so
    // the text flows within its width.
    if (!l->wordWrap()) l->adjustSize();
  }
}
void TLabel::SetAlignment(TAlignment alignment) {
  if (auto* l = qobject_cast<QLabel*>(Widget())) {
    // Any value other than centred or right-justified is left. Text always sits at the top.
    Qt::Alignment a = alignment == taCenter         ? Qt::AlignHCenter
                      : alignment == taRightJustify ? Qt::AlignRight
                                                    : Qt::AlignLeft;
    l->setAlignment(a | Qt::AlignTop);
  }
}
void TLabel::MakeLink() {
  // Only a label built on TextLabel (the default constructor) becomes a link; any other widget
  // leaves the label unchanged with link_ unset. 0x00FF0000 in 0x00BBGGRR is blue. TabFocus lets
  // Tab reach the link, and a mouse click does not move the focus onto it. Keyboard activation
  // goes through DispatchEvent as the widget signals do.
  auto* label = dynamic_cast<TextLabel*>(Widget());
  if (!label) return;
  link_ = true;
  Font().SetColor(0x00FF0000);
  Font().SetUnderline(true);
  SetCursor(TCursor::crHandPoint);
  label->setFocusPolicy(Qt::TabFocus);
  label->activate = [this] { DispatchEvent([this] { Click(); }); };
}
void TLabel::SetWordWrap(bool wrap) {
  if (auto* l = qobject_cast<QLabel*>(Widget())) l->setWordWrap(wrap);
}

// ----- TPanel -----

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, std::make_unique<QFrame>()) {
  // The caption label fills the frame through a zero-margin layout. Mouse events pass through it
  // to the panel's own widget. lower() keeps it beneath the child controls placed inside the
  // panel, and ApplyCaption lowers it again.
  As<QFrame>(this)->setFrameStyle(QFrame::Panel | QFrame::Raised);
  caption_label_ = new QLabel(Widget());  // a child of the frame; Qt frees it with the frame
  caption_label_->setAlignment(Qt::AlignCenter);
  caption_label_->setTextFormat(Qt::PlainText);
  caption_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(Widget());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption_label_);
  caption_label_->lower();
}
void TPanel::SetBevelOuter(TBevelCut bevel) {
  auto* frame = As<QFrame>(this);
  switch (bevel) {
    case bvNone:
      frame->setFrameStyle(QFrame::NoFrame);
      break;
    case bvLowered:
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case bvRaised:
      frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
  }
}
void TPanel::SetSingleBorder() {
  auto* frame = As<QFrame>(this);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setLineWidth(1);
}
// Indents the caption by the layout's left margin; the constructor made the layout, so layout() is
// not null.
void TPanel::SetCaptionIndent(int left) { Widget()->layout()->setContentsMargins(left, 0, 0, 0); }
void TPanel::ApplyCaption() {
  caption_label_->setText(WithoutMnemonic(caption_, CaptionCodePage()));
  caption_label_->lower();
}

// ----- buttons -----

namespace {

// A push button drawn alike with and without the focus: the style would give a focused button
// the default button's frame, so that two buttons looked pressed by Return. The focus shows by
// the mark around the button (focus_mark.h).
class PushButton : public QPushButton {
 protected:
  void initStyleOption(QStyleOptionButton* option) const override {
    QPushButton::initStyleOption(option);
    // Dropping the focus flag from the style option is what keeps a focused button from being
    // drawn as the default one.
    option->state &= ~QStyle::State_HasFocus;
  }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<PushButton>()) {
  // A user's click goes through Click(), so it also ends a modal form when the button carries a
  // modal result.
  QObject::connect(As<QPushButton>(this), &QPushButton::clicked,
                   [this] { DispatchEvent([this] { Click(); }); });
}
void TButton::ApplyCaption() {
  // A design caption's own code page wins; otherwise the code page comes from the font's character
  // set rather than the language. With charset 134 a GBK caption shows correctly while the
  // language is 20127, as the tests check.
  As<QPushButton>(this)->setText(
      ToQt(caption_, caption_code_page_ ? caption_code_page_
                                        : platform::ui::CodePageForCharset(Font().Charset())));
}
void TButton::ApplyFont() {
  // A change of character set changes how the caption bytes decode, so every font change redraws
  // the caption.
  TControl::ApplyFont();
  ApplyCaption();
}
void TButton::SetDefault(bool is_default) {
  default_ = is_default;
  As<QPushButton>(this)->setDefault(is_default);
}
void TButton::Click() {
  // OnClick runs first. Then a button with a modal result sets it on the form that holds it, which
  // ends that form's modal run. A button with mrOk clicked inside ShowModal makes ShowModal return
  // mrOk after one OnClick. With mrNone only OnClick runs.
  TControl::Click();
  if (modal_result_ != mrNone) {
    if (TForm* form = GetParentForm(this)) form->SetModalResult(modal_result_);
  }
}

bool TBitBtn::LoadGlyph(const std::string& path) {
  QPixmap picture;
  // A failed load clears the icon so an earlier glyph does not stay. The icon size is set to the
  // picture's own size, so the glyph is not scaled to the style's icon size.
  if (!picture.load(QString::fromLocal8Bit(path.c_str()))) {
    As<QPushButton>(this)->setIcon(QIcon());
    return false;
  }
  As<QPushButton>(this)->setIcon(QIcon(picture));
  As<QPushButton>(this)->setIconSize(picture.size());
  return true;
}
bool TBitBtn::LoadGlyphSvg(std::string_view svg) {
  // The engine draws at whatever size the button asks, so the icon size is left as it is. An
  // invalid drawing clears the icon. QIcon takes over the engine, hence release().
  auto engine = std::make_unique<SvgIconEngine>(QByteArray(svg.data(), qsizetype(svg.size())));
  if (!engine->IsValid()) {
    As<QPushButton>(this)->setIcon(QIcon());
    return false;
  }
  As<QPushButton>(this)->setIcon(QIcon(engine.release()));  // the icon owns its engine
  return true;
}
bool TBitBtn::HasGlyph() const { return !As<QPushButton>(this)->icon().isNull(); }

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<QToolButton>()) {
  // Framed as the form library draws a speed button that is not flat: it reads as a button
  // beside the push buttons, and its frame lights up under the mouse.
  As<QToolButton>(this)->setAutoRaise(false);
  QObject::connect(As<QToolButton>(this), &QToolButton::clicked,
                   [this] { DispatchEvent([this] { Click(); }); });
}
void TSpeedButton::ApplyCaption() {
  As<QToolButton>(this)->setText(ToQt(caption_, CaptionCodePage()));
}
bool TSpeedButton::Down() const { return As<QToolButton>(this)->isChecked(); }
void TSpeedButton::SetDown(bool down) {
  // The button becomes checkable on the first SetDown; one never given SetDown reports Down() as
  // false.
  As<QToolButton>(this)->setCheckable(true);
  As<QToolButton>(this)->setChecked(down);
}

TCheckBox::TCheckBox(TComponent* AOwner) : TControl(AOwner, std::make_unique<QCheckBox>()) {
  // toggled is emitted for every change of state, the program's SetChecked included, so OnClick
  // runs then too. Setting the state it already has emits nothing.
  QObject::connect(As<QCheckBox>(this), &QCheckBox::toggled,
                   [this](bool) { DispatchEvent([this] { Click(); }); });
}
void TCheckBox::ApplyCaption() { As<QCheckBox>(this)->setText(ToQt(caption_, CaptionCodePage())); }
bool TCheckBox::Checked() const { return As<QCheckBox>(this)->isChecked(); }
void TCheckBox::SetChecked(bool checked) { As<QCheckBox>(this)->setChecked(checked); }

TRadioButton::TRadioButton(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<QRadioButton>()) {
  // Only the button that becomes checked clicks; the sibling that Qt unchecks in the same move
  // stays silent.
  QObject::connect(As<QRadioButton>(this), &QRadioButton::toggled, [this](bool on) {
    if (on) DispatchEvent([this] { Click(); });
  });
}
void TRadioButton::ApplyCaption() {
  As<QRadioButton>(this)->setText(ToQt(caption_, CaptionCodePage()));
}
bool TRadioButton::Checked() const { return As<QRadioButton>(this)->isChecked(); }
void TRadioButton::SetChecked(bool checked) { As<QRadioButton>(this)->setChecked(checked); }

// ----- group boxes and radio groups -----

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<QGroupBox>()) {}
void TCustomGroupBox::ApplyCaption() {
  As<QGroupBox>(this)->setTitle(WithoutMnemonic(caption_, CaptionCodePage()));
}

// Shared by TRadioGroup and TTeRadioGroup. Each insert, delete or clear rebuilds all buttons,
// while a changed text is set in place. A button's id in the group is its item index, and index_
// mirrors the chosen button.
class RadioItems {
 public:
  RadioItems(TControl* owner, QGroupBox* box) : owner_(owner), box_(box) {
    group_.setExclusive(true);
    layout_ = new QVBoxLayout(box);  // freed with the box
    items_.OnInserted = [this](int) { Rebuild(); };
    items_.OnDeleted = [this](int) { Rebuild(); };
    items_.OnCleared = [this] { Rebuild(); };
    items_.OnChanged = [this](int i) {
      if (i < static_cast<int>(buttons_.size())) buttons_[i]->setText(ToQt(items_.Strings(i)));
    };
    // OnClick runs once for each new choice, whether the user clicked it or SetItemIndex chose it.
    // A Rebuild that restores the choice blocks the group's signals, so it runs none.
    QObject::connect(&group_, &QButtonGroup::idToggled, [this](int id, bool on) {
      if (on && id != index_) {
        index_ = id;
        DispatchEvent([this] { owner_->Click(); });
      }
    });
  }
  ~RadioItems() {
    for (QRadioButton* b : buttons_) delete b;
  }
  TStrings& Items() { return items_; }
  int ItemIndex() const { return index_; }
  void SetItemIndex(int index) {
    // Any index outside the buttons, -1 included, chooses none. An exclusive group will not let
    // its checked button go unchecked, so exclusivity is lifted meanwhile. Clearing runs no
    // OnClick. An index in range checks that button, and the group's signal updates index_ and
    // clicks unless the button was already chosen.
    if (index < 0 || index >= static_cast<int>(buttons_.size())) {
      index_ = -1;
      group_.setExclusive(false);
      for (QRadioButton* b : buttons_) b->setChecked(false);
      group_.setExclusive(true);
      return;
    }
    buttons_[static_cast<size_t>(index)]->setChecked(true);
  }
  void ApplyFont(const QFont& font) {
    for (QRadioButton* b : buttons_) b->setFont(font);
  }

 private:
  void Rebuild() {
    // The choice is kept by position. With items a and b and index 1, deleting a keeps index 1,
    // which no longer exists, so the choice clears to -1. Deleting an item after the chosen one
    // keeps both the index and the item. Text changes never reach here: OnChanged renames in
    // place. New buttons take the box's font, and texts use the language's code page.
    int keep = index_;
    for (QRadioButton* b : buttons_) delete b;
    buttons_.clear();
    index_ = -1;
    for (int i = 0; i < items_.Count(); ++i) {
      auto* b = new QRadioButton(ToQt(items_.Strings(i)), box_);
      b->setFont(box_->font());
      group_.addButton(b, i);
      layout_->addWidget(b);
      buttons_.push_back(b);
    }
    if (keep >= 0 && keep < items_.Count()) {
      QSignalBlocker block(&group_);
      buttons_[static_cast<size_t>(keep)]->setChecked(true);
      index_ = keep;
    }
  }
  TControl* owner_;
  QGroupBox* box_;
  QVBoxLayout* layout_;
  QButtonGroup group_;
  std::vector<QRadioButton*> buttons_;
  TStrings items_;
  int index_ = -1;
};

TRadioGroup::TRadioGroup(TComponent* AOwner) : TControl(AOwner, std::make_unique<QGroupBox>()) {
  // radio_ is null until this body has run, and the widget can be gone; ApplyFont checks both
  // before handing the font to the buttons.
  radio_ = std::make_unique<RadioItems>(this, As<QGroupBox>(this));
}
TRadioGroup::~TRadioGroup() = default;
TStrings& TRadioGroup::Items() { return radio_->Items(); }
int TRadioGroup::ItemIndex() const { return radio_->ItemIndex(); }
void TRadioGroup::SetItemIndex(int index) { radio_->SetItemIndex(index); }
void TRadioGroup::ApplyCaption() {
  As<QGroupBox>(this)->setTitle(WithoutMnemonic(caption_, CaptionCodePage()));
}
void TRadioGroup::ApplyFont() {
  TControl::ApplyFont();
  if (radio_ && Widget()) radio_->ApplyFont(Widget()->font());
}

TTeRadioGroup::TTeRadioGroup(TComponent* AOwner) : TTeGroupBox(AOwner) {
  radio_ = std::make_unique<RadioItems>(this, As<QGroupBox>(this));
}
TTeRadioGroup::~TTeRadioGroup() = default;
TStrings& TTeRadioGroup::Items() { return radio_->Items(); }
int TTeRadioGroup::ItemIndex() const { return radio_->ItemIndex(); }
void TTeRadioGroup::SetItemIndex(int index) { radio_->SetItemIndex(index); }
void TTeRadioGroup::ApplyFont() {
  TControl::ApplyFont();
  if (radio_ && Widget()) radio_->ApplyFont(Widget()->font());
}

// ----- edits -----

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, std::make_unique<QLineEdit>()) {
  // textChanged is emitted for the program's SetText as well as for typing, so OnChange runs for
  // both.
  edit_ = As<QLineEdit>(this);
  QObject::connect(edit_, &QLineEdit::textChanged, [this](const QString&) {
    if (OnChange) DispatchEvent(OnChange);
  });
}
// The text is read live from the widget, not from caption_, and converted to the language's code
// page.
std::string TEdit::Caption() const { return FromQt(edit_->text()); }
void TEdit::ApplyCaption() { edit_->setText(ToQt(caption_)); }
bool TEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TEdit::SetReadOnly(bool read_only) { edit_->setReadOnly(read_only); }
void TEdit::SetMaxLength(int max_length) {
  // 0 or a negative length gives 32767, Qt's own default.
  edit_->setMaxLength(max_length > 0 ? max_length : 32767);
}
void TEdit::SetPasswordChar(char c) {
  // Any nonzero character turns on Qt's password echo, which shows the style's own mask rather
  // than `c`.
  edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}
void TEdit::SelectAll() { edit_->selectAll(); }

namespace {
// A CR LF line break of the programs' texts as the memo keeps it (LF alone).
std::string WithoutCr(std::string text) {
  // Every CR is removed, a lone one as well.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}
}  // namespace

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner, std::make_unique<QPlainTextEdit>()) {
  memo_ = As<QPlainTextEdit>(this);
  QObject::connect(memo_, &QPlainTextEdit::textChanged, [this] {
    if (OnChange) DispatchEvent(OnChange);
  });
}
std::string TMemo::Caption() const {
  // A CR goes back before each LF: "a\nb" reads "a\r\nb". ApplyCaption strips the CRs again, so a
  // CR LF text survives a round trip.
  std::string text = FromQt(memo_->toPlainText());
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
void TMemo::ApplyCaption() {
  std::string plain;
  for (char c : caption_) {
    if (c != '\r') plain += c;
  }
  memo_->setPlainText(ToQt(plain));
}
int TMemo::LineCount() const {
  // An empty document still has one block, so empty text counts 0 lines, while "a" counts 1.
  return memo_->toPlainText().isEmpty() ? 0 : memo_->document()->blockCount();
}
std::string TMemo::Lines(int index) const {
  // An index past the end finds an invalid block, whose text is empty.
  return FromQt(memo_->document()->findBlockByNumber(index).text());
}
void TMemo::AddLine(const std::string& line) { memo_->appendPlainText(ToQt(WithoutCr(line))); }
void TMemo::SetLine(int index, const std::string& line) {
  // An index outside the lines appends instead: with 2 lines, SetLine(5, "x") gives 3 lines with
  // "x" last.
  CHECK_ON_MAIN_THREAD();
  const QTextBlock block = memo_->document()->findBlockByNumber(index);
  if (index < 0 || index >= LineCount() || !block.isValid()) {
    AddLine(line);
    return;
  }
  // The cursor selects the block from its start to its end, so inserting replaces just that line's
  // text and keeps the line breaks around it.
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(ToQt(WithoutCr(line)));
}
void TMemo::SetReadOnly(bool read_only) { memo_->setReadOnly(read_only); }

namespace {

// Qt's spin box puts the last valid number back into an emptied field when it loses the focus
// or takes Return; the form library's field keeps the empty text for the page to find.
class KeepTextSpinBox : public QSpinBox {
 protected:
  void focusOutEvent(QFocusEvent* event) override {
    // With text present Qt's handling runs. With an empty field the event goes straight to the
    // line edit, and to QWidget's handler, skipping the spin box's step that would write the last
    // number back.
    if (!lineEdit()->text().isEmpty()) {
      QSpinBox::focusOutEvent(event);
      return;
    }
    QCoreApplication::sendEvent(lineEdit(), event);  // the caret stops as usual
    QWidget::focusOutEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ignoring lets the key travel up to the form's own Return handling.
    if (enter && lineEdit()->text().isEmpty()) {
      event->ignore();  // the form may still press its default button
      return;
    }
    QSpinBox::keyPressEvent(event);
  }
};

}  // namespace

TSpinEdit::TSpinEdit(TComponent* AOwner) : TControl(AOwner, std::make_unique<KeepTextSpinBox>()) {
  spin_ = As<QSpinBox>(this);
  // The range starts at 0 to 65535. valueChanged is emitted for SetValue and SetCaption as well as
  // for typing and stepping, when the value changes.
  spin_->setRange(0, 65535);
  QObject::connect(spin_, &QSpinBox::valueChanged, [this](int) {
    if (OnChange) DispatchEvent(OnChange);
  });
}
std::string TSpinEdit::Caption() const { return FromQt(spin_->text()); }
// Text that is not a number gives 0, and setValue clamps to the range: a caption of "70000" shows
// 65535.
void TSpinEdit::ApplyCaption() { spin_->setValue(ToQt(caption_).toInt()); }
int TSpinEdit::Value() const { return spin_->value(); }
void TSpinEdit::SetValue(int value) { spin_->setValue(value); }
void TSpinEdit::SetMinValue(int value) { spin_->setMinimum(value); }
void TSpinEdit::SetMaxValue(int value) { spin_->setMaximum(value); }

// ----- combo and list boxes -----

namespace {

// Qt's drop-down list is a window of its own that grows past its box, and past the form, to
// fit its longest line. The form library's list drops from its box, as wide as the box (whose
// lines the forms make fit) and in the box's font, which Qt's menu-style list takes from a box
// given a font of its own, as every control here is.
class BoxWideComboBox : public QComboBox {
 public:
  void showPopup() override {
    // After Qt has placed the list, it is moved to the box's left edge on screen and given the
    // box's width. Its height and top stay. The comparison skips a needless geometry change.
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    const int left = mapToGlobal(QPoint(0, 0)).x();
    if (popup->width() != width() || popup->x() != left) {
      popup->setGeometry(left, popup->y(), width(), popup->height());
    }
  }
};

}  // namespace

TComboBox::TComboBox(TComponent* AOwner) : TControl(AOwner, std::make_unique<BoxWideComboBox>()) {
  combo_ = As<QComboBox>(this);
  items_.OnInserted = [this](int i) {
    // Qt chooses the first line put into an empty box; the form library chooses none and keeps
    // the typed text, and pages test for "nothing chosen".
    const bool first = combo_->count() == 0;
    const QString typed = combo_->currentText();
    combo_->insertItem(i, ToQt(items_.Strings(i)));
    if (first) {
      combo_->setCurrentIndex(-1);
      if (combo_->isEditable()) combo_->setEditText(typed);
    }
  };
  items_.OnChanged = [this](int i) { combo_->setItemText(i, ToQt(items_.Strings(i))); };
  items_.OnDeleted = [this](int i) { combo_->removeItem(i); };
  items_.OnCleared = [this] { combo_->clear(); };
  // activated comes only from the user's choice in the list, so SetItemIndex runs no OnChange;
  // typing is reported through SetStyle's connection.
  QObject::connect(combo_, &QComboBox::activated, [this](int) {
    if (OnChange) DispatchEvent(OnChange);
  });
}
int TComboBox::ItemIndex() const { return combo_->currentIndex(); }
void TComboBox::SetItemIndex(int index) {
  // Any index outside the items chooses none. After deleting PPPoE from PPPoE, DHCP, Static, index
  // 1 is "Static", whose data is 2.
  combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}
void TComboBox::SetTextHint(const std::string& hint) { combo_->setPlaceholderText(ToQt(hint)); }
void TComboBox::SetStyle(TComboBoxStyle style) {
  // The first call holds no connection, and disconnect then does nothing. The line edit exists
  // only once the box is editable, so the connection is made after setEditable. textEdited comes
  // from typing only, not from setEditText.
  QObject::disconnect(edit_connection_);  // one connection, however often the style is set
  combo_->setEditable(style == csDropDown);
  if (style == csDropDown) {
    edit_connection_ =
        QObject::connect(combo_->lineEdit(), &QLineEdit::textEdited, [this](const QString&) {
          if (OnChange) DispatchEvent(OnChange);
        });
  }
}
std::string TComboBox::Caption() const { return FromQt(combo_->currentText()); }
void TComboBox::ApplyCaption() {
  // An editable box takes the text as typed. A list-only box chooses the item equal to the
  // caption, and any index outside the list means none.
  if (combo_->isEditable()) {
    combo_->setEditText(ToQt(caption_));
  } else {
    SetItemIndex(items_.IndexOf(caption_));
  }
}

namespace {

// The form library's list box reports a selection the user moves with a key (an arrow, Home,
// End, a page key, a typed letter) as a click, as it does a click with the mouse; a selection
// the program sets is not reported.
class KeyClickListWidget : public QListWidget {
 public:
  std::function<void()> OnKeyMove;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int before = currentRow();
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    // After Tab comes in, a row can be current without being selected. The first plain Up or Down
    // then selects that row instead of moving past it, and reports it. Otherwise Qt moves the
    // selection, and a move to another valid row is reported. The program's setCurrentRow never
    // passes here, so it is not reported.
    if (arrow && event->modifiers() == Qt::NoModifier && before >= 0 && selectedItems().isEmpty()) {
      // Coming in by Tab with no row chosen marks the first row without choosing it: the first
      // arrow chooses the marked row rather than the one after it.
      setCurrentRow(before);
      event->accept();
      if (OnKeyMove) OnKeyMove();
      return;
    }
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0 && OnKeyMove) OnKeyMove();
  }
};

}  // namespace

TListBox::TListBox(TComponent* AOwner) : TControl(AOwner, std::make_unique<KeyClickListWidget>()) {
  list_ = As<QListWidget>(this);
  static_cast<KeyClickListWidget*>(list_)->OnKeyMove = [this] {
    DispatchEvent([this] { Click(); });
  };
  items_.OnInserted = [this](int i) {
    auto* item = new QListWidgetItem(ToQt(items_.Strings(i)));
    list_->insertItem(i, item);
    // The check is made at insert time: inside TListBox's constructor the object is not yet a
    // TCheckListBox. Each item of a check list box starts unchecked.
    if (dynamic_cast<TCheckListBox*>(this)) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
  };
  items_.OnChanged = [this](int i) { list_->item(i)->setText(ToQt(items_.Strings(i))); };
  // takeItem hands the item back, and it is freed here.
  items_.OnDeleted = [this](int i) { delete list_->takeItem(i); };
  items_.OnCleared = [this] { list_->clear(); };
  QObject::connect(list_, &QListWidget::itemClicked,
                   [this](QListWidgetItem*) { DispatchEvent([this] { Click(); }); });
  QObject::connect(list_, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
    if (OnDblClick) DispatchEvent(OnDblClick);
  });
}
int TListBox::ItemIndex() const {
  // The row Tab marks on coming in is not chosen until an arrow or a click chooses it.
  const QListWidgetItem* item = list_->currentItem();
  // Only a current row that is also selected counts as chosen; otherwise -1.
  return item && item->isSelected() ? list_->currentRow() : -1;
}
void TListBox::SetItemIndex(int index) { list_->setCurrentRow(index); }

TCheckListBox::TCheckListBox(TComponent* AOwner) : TListBox(AOwner) {
  // itemChanged comes for any change to an item's data, not only its check mark. A new text
  // through OnChanged and SetChecked also run OnClickCheck.
  QObject::connect(list_, &QListWidget::itemChanged, [this](QListWidgetItem*) {
    if (OnClickCheck) DispatchEvent(OnClickCheck);
  });
}
bool TCheckListBox::Checked(int index) const {
  QListWidgetItem* item = list_->item(index);
  return item && item->checkState() == Qt::Checked;
}
void TCheckListBox::SetChecked(int index, bool checked) {
  if (QListWidgetItem* item = list_->item(index)) {
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
}

// ----- pictures, bars -----

TImage::TImage(TComponent* AOwner) : TControl(AOwner, std::make_unique<PictureLabel>()) {
  label_ = As<QLabel>(this);
}
bool TImage::LoadFromFile(const std::string& path) {
  // A file that fails to load leaves the current picture. A loaded one replaces a drawing and
  // resizes the control under AutoSize.
  QPixmap pix;
  if (!pix.load(QString::fromLocal8Bit(path.c_str()))) return false;
  static_cast<PictureLabel*>(label_)->DropSvg();
  label_->setPixmap(pix);
  AdjustSize();
  return true;
}
bool TImage::LoadFromSvg(std::string_view svg) {
  // An invalid drawing returns false and keeps the current picture; SetSvg has already cleared any
  // pixmap on success.
  if (!static_cast<PictureLabel*>(label_)->SetSvg(svg)) return false;
  AdjustSize();
  return true;
}
void TImage::Clear() {
  static_cast<PictureLabel*>(label_)->DropSvg();
  label_->clear();
}
void TImage::SetStretch(bool stretch) { label_->setScaledContents(stretch); }
void TImage::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustSize();
}
void TImage::AdjustSize() {
  // Only under AutoSize. A drawing's own size wins over a pixmap's. Left and Top stay, and with no
  // picture the bounds stay as they are. Turning AutoSize on resizes to an already loaded picture
  // at once.
  if (!auto_size_) return;
  const QPixmap pix = label_->pixmap();
  const QSize drawing = static_cast<PictureLabel*>(label_)->SvgSize();
  if (!drawing.isEmpty()) {
    SetBounds(Left(), Top(), drawing.width(), drawing.height());
  } else if (!pix.isNull()) {
    SetBounds(Left(), Top(), pix.width(), pix.height());
  }
}
bool TImage::HasPicture() const {
  return static_cast<PictureLabel*>(label_)->HasSvg() || !label_->pixmap().isNull();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TControl(AOwner, std::make_unique<QFrame>()) {
  As<QFrame>(this)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The text sits in a child label of the sunken frame. SimpleText keeps the 8-bit text and shows
  // it in the language's code page.
  label_ = new QLabel(Widget());
  label_->setTextFormat(Qt::PlainText);
  auto* layout = new QVBoxLayout(Widget());
  layout->setContentsMargins(2, 0, 2, 0);
  layout->addWidget(label_);
}
void TStatusBar::SetSimpleText(const std::string& text) {
  simple_text_ = text;
  label_->setText(ToQt(text));
}

TProgressBar::TProgressBar(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<QProgressBar>()) {
  bar_ = As<QProgressBar>(this);
  // The bar starts at 0 of 0 to 100. Qt ignores a position outside the range, so a new range must
  // be set before a position that lies in it.
  bar_->setRange(0, 100);
  bar_->setValue(0);
}
int TProgressBar::Position() const { return bar_->value(); }
void TProgressBar::SetPosition(int position) { bar_->setValue(position); }
void TProgressBar::SetRange(int min, int max) { bar_->setRange(min, max); }

TToolBar::TToolBar(TComponent* AOwner) : TControl(AOwner, std::make_unique<QFrame>()) {}

TToolButton::TToolButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<QToolButton>()) {
  // Auto-raise draws the button flat until the mouse is over it, unlike TSpeedButton's framed
  // look.
  As<QToolButton>(this)->setAutoRaise(true);
  QObject::connect(As<QToolButton>(this), &QToolButton::clicked,
                   [this] { DispatchEvent([this] { Click(); }); });
}
void TToolButton::ApplyCaption() {
  As<QToolButton>(this)->setText(ToQt(caption_, CaptionCodePage()));
}

// ----- tab pages -----

TPageControl::TPageControl(TComponent* AOwner) : TControl(AOwner, std::make_unique<QTabWidget>()) {
  tabs_ = As<QTabWidget>(this);
  // currentChanged also comes when the program changes the page and when the first tab is added,
  // so OnChange runs then too.
  QObject::connect(tabs_, &QTabWidget::currentChanged, [this](int) {
    if (OnChange) DispatchEvent(OnChange);
  });
}
int TPageControl::PageCount() const { return tabs_->count(); }
TTabSheet* TPageControl::Pages(int index) const {
  // The tab's widget is matched against the children's widgets. A tab that is no TTabSheet gives
  // nullptr. An index with no tab finds no widget to match against a living child.
  QWidget* w = tabs_->widget(index);
  for (int i = 0; i < ControlCount(); ++i) {
    if (Controls(i)->Widget() == w) return dynamic_cast<TTabSheet*>(Controls(i));
  }
  return nullptr;
}
TTabSheet* TPageControl::ActivePage() const { return Pages(tabs_->currentIndex()); }
void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->Widget()) tabs_->setCurrentWidget(page->Widget());
}
void TPageControl::UpdateTabText(TTabSheet* page) {
  int i = tabs_->indexOf(page->Widget());
  if (i >= 0) tabs_->setTabText(i, ToQt(page->Caption()));
}
void TPageControl::InsertChild(TControl* child) {
  // A tab sheet becomes a tab titled with its caption. Any other child is placed as in any
  // control.
  if (dynamic_cast<TTabSheet*>(child) && child->Widget()) {
    tabs_->addTab(child->Widget(), ToQt(child->Caption()));
    return;
  }
  TControl::InsertChild(child);
}
void TPageControl::RemoveChild(TControl* child) {
  // A child that was a tab loses its tab before the base removes it from the children.
  if (child->Widget()) {
    int i = tabs_->indexOf(child->Widget());
    if (i >= 0) tabs_->removeTab(i);
  }
  TControl::RemoveChild(child);
}

TTabSheet::TTabSheet(TComponent* AOwner) : TControl(AOwner, std::make_unique<QWidget>()) {}
void TTabSheet::ApplyCaption() {
  // Only a sheet inside a page control retitles its tab. A sheet outside one keeps the text in
  // caption_, and InsertChild reads it when the sheet is added.
  if (auto* pc = dynamic_cast<TPageControl*>(Parent())) pc->UpdateTabText(this);
}

// ----- the CD index's bitmap controls -----

TJetButton::TJetButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<QWidget>()) {}
TJetButton::TJetButton(TComponent* AOwner, std::unique_ptr<QWidget> widget)
    : TControl(AOwner, std::move(widget)) {}
TJetCheckbox::TJetCheckbox(TComponent* AOwner) : TControl(AOwner, std::make_unique<QWidget>()) {}
TJetCheckbox::TJetCheckbox(TComponent* AOwner, std::unique_ptr<QWidget> widget)
    : TControl(AOwner, std::move(widget)) {}

// ----- TTimer -----

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), timer_(std::make_unique<QTimer>()) {
  // Each tick runs OnTimer through DispatchEvent. The constructor's Restart starts the timer at
  // once when the initial state allows.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer) DispatchEvent(OnTimer);
  });
  Restart();
}
TTimer::~TTimer() { timer_->stop(); }
void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}
void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Restart();
}
// Any change of enabled state or interval starts the countdown afresh. A disabled timer or an
// interval of 0 or less leaves it stopped.
void TTimer::Restart() {
  timer_->stop();
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

// ----- TMenuItem -----

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner), action_(std::make_unique<QAction>()) {
  // A menu choice runs OnClick through DispatchEvent, while Click() below calls it directly.
  // SetChecked makes the action checkable first.
  QObject::connect(action_.get(), &QAction::triggered, [this](bool) {
    if (OnClick) DispatchEvent(OnClick);
  });
}
TMenuItem::~TMenuItem() = default;
void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  action_->setText(ToQt(caption));
}
bool TMenuItem::Checked() const { return action_->isChecked(); }
void TMenuItem::SetChecked(bool checked) {
  action_->setCheckable(true);
  action_->setChecked(checked);
}
void TMenuItem::SetEnabled(bool enabled) { action_->setEnabled(enabled); }
void TMenuItem::SetVisible(bool visible) { action_->setVisible(visible); }
void TMenuItem::Click() {
  if (OnClick) OnClick();
}

// ----- file dialogs -----

bool TOpenDialog::Execute() {
  // The public fields are copied into a request for the dialog service. An empty answer means
  // cancelled: Execute returns false and FileName stays as it was. A chosen name replaces
  // FileName. IsSave() tells the service whether to save or open.
  platform::ui::FileDialogRequest r;
  r.save = IsSave();
  r.title = Title;
  r.filter = Filter;
  r.filter_index = FilterIndex;
  r.default_ext = DefaultExt;
  r.initial_dir = InitialDir;
  r.file_name = FileName;
  auto chosen = platform::ui::Dialogs().FileDialog(r);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}
