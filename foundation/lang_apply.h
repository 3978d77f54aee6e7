// lang_apply.h
//
// Applies the current language file to a form: the form's caption and font, then, component by
// component in the form's creation order, captions, hints, list lines, column titles, tree node
// texts and file-dialog filters, with the language's font. A component is matched against a
// fixed table of control kinds in order (the first kind it is, or derives from, decides), so a
// skinned panel gets only its hint and a skinned radio group its lines. Every value read has the
// current text as its default, so a missing key changes nothing; the first error ends the pass
// quietly.
//
// Main thread only.
#pragma once

#include <string>

class TForm;

namespace StrRes {

// Applies section "Form_" + `Section` (or + the form's name when `Section` is empty).
void ApplyLanguage(TForm* Form, const std::string& Section = "");

}  // namespace StrRes
