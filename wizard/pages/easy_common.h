// easy_common.h
//
// What the numbered steps of the easy mode share: their message texts with an English
// fall-back (a program run without language files still reads), the Back and Next buttons
// every step carries, and the information board behind their help links.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class TfrmPageBase;

// The message text `id` of the current language, or `english` when the language has none.
std::string LangText(const std::string& id, const char* english);

// A step's Back and Next buttons: the long ones and their short twins. Their clicks run the
// page's Back and Next.
struct TStepButtons {
  TTeButton* btnPre;
  TTeButton* BtnJPre;
  TTeButton* btnNext;
  TTeButton* btnJNext;
};
TStepButtons MakeStepButtons(TfrmPageBase* page);
