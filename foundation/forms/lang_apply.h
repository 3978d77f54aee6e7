// lang_apply.h
//
// The current language on forms: message boxes built from two text keys, a language's font, and
// a language file applied to a form.
//
// ApplyLanguage applies the current language file to a form: the form's caption and font, then,
// component by component in the form's creation order, captions, hints, list lines, column titles,
// tree node texts and file-dialog filters, with the language's font. A component is matched against
// a fixed table of control kinds in order (the first kind it is, or derives from, decides), so a
// skinned panel gets only its hint and a skinned radio group its lines. Every value read has the
// current text as its default, so a missing key changes nothing; the first error ends the pass
// quietly.
//
// Main thread only.
#pragma once

#include <string>

class TFont;
class TForm;

namespace StrRes {

// Shows a message box with the texts of `TextId` and `CaptionId` and the message-box flags
// `Flags` (platform/ui/dialog_service.h); returns the button pressed (6 Yes, 7 No, 1 OK).
int MsgBox(const std::string& TextId, const std::string& CaptionId, int Flags);
// The font of a language: "cn" SimSun/134, "b5" PMingLiU/136, "jp" MS Mincho/128, 8 points
// becoming 9; any other code Tahoma/1, 9 points becoming 8. Other sizes stay.
void SetLanguageFont(const std::string& Code, TFont& Font);

// Applies section "Form_" + `Section` (or + the form's name when `Section` is empty).
void ApplyLanguage(TForm* Form, const std::string& Section = "");

}  // namespace StrRes
