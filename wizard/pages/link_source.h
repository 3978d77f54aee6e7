// link_source.h
//
// TfrmLinkSource, step 1 of the easy mode: connect the camera to power. A picture, a help link
// that opens the information board, and Back (the welcome page) and Next (step 2). The program
// body makes it at start-up; its texts come from the main window's language refresh.
//
// Main thread only.
#pragma once

#include "platform/ui/controls.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

class TfrmLinkSource : public TfrmPageBase {
 public:
  explicit TfrmLinkSource(TComponent* AOwner);

  bool Back() override;
  bool Next() override;

  // The help link: the board with IDS_LINKSOURCE.
  void StaticText1Click();
  // The hand cursor over the whole page while the mouse is on the link.
  void Label4MouseEnter();
  void Label4MouseLeave();

  TTeLabel* Label1;
  TImage* Image1;
  TTeLabel* Label4;
  TStepButtons Buttons;
};

void RegisterLinkSourcePage();
