/*
 * Builds the small info board: a frameless cream dialog with a word-wrapped blue label and one
 * button that closes it with mrOk. SetInfoText stores the text and repaints the label.
 * ShowInfoBoard makes an ownerless board, fills it with the language text or the English fallback,
 * shows it modally and frees it when ShowModal returns.
 */
#include "wizard/pages/q_info.h"

#include <QWidget>
#include <memory>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "wizard/pages/easy_common.h"
#include "wizard/pictures/pictures.h"

namespace {
constexpr TColor kBlue = 0x00FF0000;
constexpr TColor kCream = 0x00F0FBFF;
constexpr int kGb2312Charset = 134;
}  // namespace

TFrmQInfo::TFrmQInfo(TComponent* AOwner) : TForm(AOwner) {
  SetName("FrmQInfo");
  SetCaption("");
  SetBounds(0, 0, 360, 220);
  SetPosition(poMainFormCenter);
  SetPosition(poMainFormCenter);
  if (QWidget* w = Widget()) w->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  SetColor(kCream);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 16, 14, 328, 150);
  Label1->SetWordWrap(true);
  Label1->Font().SetColor(kBlue);
  BitBtn1 = CreateControl<TBitBtn>(this, this, "BitBtn1", 130, 176, 100, 28);
  // The caption is looked up under the section "Form_" plus the form's name, here "Form_FrmQInfo".
  // An empty result is read as the language file having no such text.
  const std::string caption = StrRes::ReadLangString("Form_" + Name(), "BitBtn1.Caption");
  if (caption.empty()) {
    // A language file without the text: the board's own caption, in its own character set.
    BitBtn1->Font().SetName("\xCB\xCE\xCC\xE5");  // SimSun
    BitBtn1->Font().SetCharset(kGb2312Charset);
    BitBtn1->SetCaption(kQInfoCloseCaption);
  } else {
    // A text from the language file gets that language's font, so the button's font always matches
    // the text it shows.
    StrRes::SetLanguageFont(StrRes::CurLang, BitBtn1->Font());
    BitBtn1->SetCaption(caption);
  }
  Pictures::LoadGlyph(BitBtn1, "glyph_ok");
  // Pressing the button sets mrOk, which ends the ShowModal that ShowInfoBoard waits on.
  BitBtn1->SetModalResult(mrOk);
  BitBtn1->SetDefault(true);  // its only button: Return and Escape both close the board
  BitBtn1->SetCancel(true);
}

void TFrmQInfo::SetInfoText(const std::string& Text) {
  text_ = Text;
  Label1->SetCaption(text_);
  // Forces a repaint so that a new text shows at once, even on a board that is already visible.
  if (QWidget* w = Widget()) w->update();
}

void ShowInfoBoard(const std::string& text_id, const char* english) {
  // The board has no owner, so the unique_ptr alone frees it, right after the modal run ends.
  auto board = std::make_unique<TFrmQInfo>(nullptr);
  board->SetInfoText(LangText(text_id, english));
  board->ShowModal();
}
