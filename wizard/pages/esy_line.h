// esy_line.h
//
// TfrmEsy_Line, step 2 of the easy mode: connect the network cable. A picture, a help link that
// opens the information board, and Back (step 1) and Next (step 3). Made on first use and kept.
//
// Main thread only.
#pragma once

#include "platform/ui/controls.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

class TfrmEsy_Line : public TfrmPageBase {
 public:
  explicit TfrmEsy_Line(TComponent* AOwner);

  bool Back() override;
  bool Next() override;

  // The help link: the board with IDS_LINKNETWORK.
  void StaticText1Click();
  void Label3MouseEnter();
  void Label3MouseLeave();

  TTeLabel* Label1;
  TImage* Image1;
  TTeLabel* Label3;
  TStepButtons Buttons;
};

void RegisterEsyLinePage();
