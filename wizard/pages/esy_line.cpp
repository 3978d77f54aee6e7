/*
 * Builds step 2 of the easy mode, connecting the network cable: the shared connect-step base gets
 * the page class, the help link's name, and the board's string id with its default text.
 */
#include "wizard/pages/esy_line.h"

#include "foundation/forms/lang_apply.h"
#include "wizard/pictures/pictures.h"

TfrmEsy_Line::TfrmEsy_Line(TComponent* AOwner)
    : TEasyConnectStep(
          AOwner, "TfrmEsy_Line", "Label3", "IDS_LINKNETWORK",
          "After the IP camera is connected. Indicator of network line interface such as shown "
          "in the figure above, a light lit, a light flashes. If the above does not appear, "
          "please check:\r\n1. Is the power adapter is normal;\r\n2. Is network cable "
          "normal;\r\n3. Is the cable connection normal;\r\n4. Is the switcher/router normal;") {
  SetName("frmEsy_Line");
  SetCaption("Step 2: Connect the network cable");
  Label1->SetCaption("Connect the IP camera to your router or switch with the network cable.");
  Pictures::Load(Image1, "step2_network");
  // Label3 is the base class's link_, not a new control, so its caption is set before
  // ApplyLanguage runs over the page.
  Label3 = link_;
  Label3->SetCaption("What if the network lights are not as shown?");
  StrRes::ApplyLanguage(this);
}

void RegisterEsyLinePage() { RegisterPageClass<TfrmEsy_Line>("TfrmEsy_Line"); }
