// esy_line.h
//
// TfrmEsy_Line, step 2 of the easy mode: connect the network cable. A picture, a help link
// (Label3) that opens the information board, and Back (step 1) and Next (step 3). Made on
// first use and kept.
//
// Main thread only.
#pragma once

#include "wizard/pages/easy_common.h"

class TfrmEsy_Line : public TEasyConnectStep {
 public:
  explicit TfrmEsy_Line(TComponent* AOwner);

  // The help link: the board with IDS_LINKNETWORK.
  void StaticText1Click() { ShowHelp(); }
  void Label3MouseEnter() { LinkMouseEnter(); }
  void Label3MouseLeave() { LinkMouseLeave(); }

  TTeLabel* Label3;
};

void RegisterEsyLinePage();
