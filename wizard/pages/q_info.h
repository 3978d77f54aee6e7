// q_info.h
//
// TFrmQInfo, the small borderless board the easy steps' help links show: one message text in
// blue on cream and a button that closes it. Made for one showing, without owner, shown
// modally and freed by the step (ShowInfoBoard does all of it).
//
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/component.h"
#include "platform/ui/controls.h"

class TFrmQInfo : public TForm {
 public:
  explicit TFrmQInfo(TComponent* AOwner);

  // Stores the text and shows it.
  void SetInfoText(const std::string& Text);
  const std::string& InfoText() const { return text_; }

  TTeLabel* Label1;
  // Its caption comes from the language file; without one there it is the form's own, written
  // in code page 936, with a font that names that character set.
  TBitBtn* BitBtn1;

 private:
  std::string text_;
};

// The board's button caption when the language file gives none, in code page 936.
inline constexpr const char* kQInfoCloseCaption = "\xCE\xD2\xD6\xAA\xB5\xC0\xC1\xCB";

// Shows the board with the message text `text_id` (or `english` when the language has none).
void ShowInfoBoard(const std::string& text_id, const char* english);
