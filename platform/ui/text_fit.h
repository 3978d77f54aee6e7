// text_fit.h
//
// Whether the texts on a form fit their controls, as a person looking at the form would judge:
// a label's text must stay inside its parent and keep a visible margin from the visible control
// it runs towards, a wrapped label must hold all its lines and leave more than a character or
// two on the last line of each paragraph, and a button, check box, radio button, speed button,
// group box, panel or drop-down list must show its whole caption, a button's with clear room on
// both sides. Tests run it on every form in every language.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

class TControl;

namespace platform::ui {

// One line per text that does not fit, naming the control, the text and what is wrong; empty
// when every text of `root` and of the controls inside it fits. Hidden controls are measured
// too; only a visible label is checked against its visible neighbours.
std::vector<std::string> TextFitProblems(TControl& root);

// The same for one text that `label` (a word-wrapped label) would show, without showing it.
std::vector<std::string> WrappedTextFitProblems(TControl& label, const std::string& text);

}  // namespace platform::ui
