// The text-fit check finds what a person would call cut, overlapping, cramped or orphaned, and
// passes what fits.
#include "platform/ui/text_fit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace {

// One problem, or none, per case of a control with a text.
TEST(TextFit, FindsCutAndOverlappingTexts) {
  // Wider on one line than the 50 to 100 pixel buttons, boxes and drop-down list below.
  const std::string long_text = "A caption far too long for a small control";
  struct Case {
    const char* what;
    std::function<void(TForm&)> make;
    bool fits;
  };
  // Each case builds its controls on a fresh 300 by 120 form; fits says whether TextFitProblems
  // must come back empty.
  const Case cases[] = {
      {"button that holds its caption",
       [](TForm& f) { CreateControl<TButton>(&f, &f, "b", 10, 10, 80, 26)->SetCaption("&OK"); },
       true},
      {"cut button",
       [&](TForm& f) {
         CreateControl<TButton>(&f, &f, "b", 10, 10, 80, 26)->SetCaption(long_text);
       },
       false},
      {"cut speed button",
       [&](TForm& f) {
         CreateControl<TSpeedButton>(&f, &f, "s", 10, 10, 50, 24)->SetCaption(long_text);
       },
       false},
      {"cut radio button",
       [&](TForm& f) {
         CreateControl<TRadioButton>(&f, &f, "r", 10, 10, 100, 20)->SetCaption(long_text);
       },
       false},
      {"cut check box",
       [&](TForm& f) {
         CreateControl<TCheckBox>(&f, &f, "c", 10, 10, 100, 20)->SetCaption(long_text);
       },
       false},
      {"label beside a field",
       [](TForm& f) {
         CreateControl<TLabel>(&f, &f, "l", 10, 13, 60, 16)->SetCaption("Port:");
         CreateControl<TEdit>(&f, &f, "e", 80, 10, 100, 22);
       },
       true},
      {"label running into a field",
       [&](TForm& f) {
         // The field begins at 80, 10 pixels past the label's right edge at 70, so the long text
         // overlaps it.
         CreateControl<TLabel>(&f, &f, "l", 10, 13, 60, 16)->SetCaption(long_text);
         CreateControl<TEdit>(&f, &f, "e", 80, 10, 100, 22);
       },
       false},
      {"label running into a hidden field",
       [&](TForm& f) {
         CreateControl<TLabel>(&f, &f, "l", 10, 13, 60, 16)->SetCaption(long_text);
         // Hidden neighbours are skipped, so this label is measured only against its own room and
         // the form's edge.
         CreateControl<TEdit>(&f, &f, "e", 80, 10, 100, 22)->Hide();
       },
       true},
      {"label cut at the form's edge",
       [&](TForm& f) {
         // Starting at 250 leaves 50 pixels before the edge of the 300-pixel form.
         CreateControl<TLabel>(&f, &f, "l", 250, 13, 60, 16)->SetCaption(long_text);
       },
       false},
      {"wrapped label with room",
       [&](TForm& f) {
         auto* l = CreateControl<TLabel>(&f, &f, "l", 10, 10, 120, 80);
         l->SetWordWrap(true);
         l->SetCaption(long_text);
       },
       true},
      {"wrapped label without room",
       [&](TForm& f) {
         // 18 pixels of height are fewer than the lines the long text wraps to at 120 pixels wide.
         auto* l = CreateControl<TLabel>(&f, &f, "l", 10, 10, 120, 18);
         l->SetWordWrap(true);
         l->SetCaption(long_text);
       },
       false},
      {"label touching the field beside it",
       [](TForm& f) {
         auto* l = CreateControl<TLabel>(&f, &f, "l", 10, 13, 60, 16);
         l->SetCaption("Port:");
         // The field starts 2 pixels after the label's right edge, inside the 8-pixel gap the
         // check wants clear beside the text.
         CreateControl<TEdit>(&f, &f, "e", l->Left() + l->Width() + 2, 10, 100, 22);
       },
       false},
      {"picture just before a label",
       [](TForm& f) {
         // The picture ends before 32, where the label starts; clear room is kept only on the side
         // the text runs towards, here the right, so this passes.
         CreateControl<TImage>(&f, &f, "i", 10, 10, 20, 20);
         CreateControl<TLabel>(&f, &f, "l", 32, 13, 60, 16)->SetCaption("Port:");
       },
       true},
      {"button caption touching its frame",
       [](TForm& f) {
         auto* b = CreateControl<TButton>(&f, &f, "b", 10, 10, 80, 26);
         b->SetCaption("Check");
         // Advance plus 10 is 2 pixels short of the advance plus two 6-pixel margins the check
         // needs.
         b->SetWidth(QFontMetrics(b->Widget()->font()).horizontalAdvance("Check") + 10);
       },
       false},
      {"wrapped text leaving two letters alone",
       [](TForm& f) {
         auto* l = CreateControl<TLabel>(&f, &f, "l", 10, 10, 120, 80);
         l->SetWordWrap(true);
         // Room for "wrapped words " and 2 pixels more, so the third word wraps alone: "to" has
         // two letters and is reported, "too" below has three and passes.
         l->SetWidth(QFontMetrics(l->Widget()->font()).horizontalAdvance("wrapped words ") + 2);
         l->SetCaption("wrapped words to");
       },
       false},
      {"wrapped text with a word on its last line",
       [](TForm& f) {
         auto* l = CreateControl<TLabel>(&f, &f, "l", 10, 10, 120, 80);
         l->SetWordWrap(true);
         l->SetWidth(QFontMetrics(l->Widget()->font()).horizontalAdvance("wrapped words ") + 2);
         l->SetCaption("wrapped words too");
       },
       true},
      {"drop-down line too long",
       [&](TForm& f) {
         // The line also needs the scroll-bar extent plus 10 pixels for the arrow.
         CreateControl<TComboBox>(&f, &f, "c", 10, 10, 80, 22)->Items().Add(long_text);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 120);
    c.make(form);
    const std::vector<std::string> problems = platform::ui::TextFitProblems(form);
    // On failure the first problem is printed.
    EXPECT_EQ(problems.empty(), c.fits) << (problems.empty() ? "" : problems[0]);
  }

  // A text the program would put into a wrapped label, measured before it is shown.
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 120);
  // 36 pixels hold the short text but not two copies of the long one at 120 pixels wide.
  auto* hint = CreateControl<TLabel>(&form, &form, "hint", 10, 10, 120, 36);
  hint->SetWordWrap(true);
  // Measures the text at the label's size without setting it as the caption.
  EXPECT_TRUE(platform::ui::WrappedTextFitProblems(*hint, "Checking...").empty());
  EXPECT_FALSE(platform::ui::WrappedTextFitProblems(*hint, long_text + " " + long_text).empty());
}

}  // namespace
