// link_source.h
//
// TfrmLinkSource, step 1 of the easy mode: connect the camera to power. A picture, a help link
// (Label4) that opens the information board, and Back (the welcome page) and Next (step 2).
// The program body makes it at start-up; its texts come from the main window's language
// refresh.
//
// Main thread only.
#pragma once

#include "wizard/pages/easy_common.h"

class TfrmLinkSource : public TEasyConnectStep {
 public:
  explicit TfrmLinkSource(TComponent* AOwner);

  // The help link: the board with IDS_LINKSOURCE.
  void StaticText1Click() { ShowHelp(); }
  void Label4MouseEnter() { LinkMouseEnter(); }
  void Label4MouseLeave() { LinkMouseLeave(); }

  TTeLabel* Label4;
};

void RegisterLinkSourcePage();
