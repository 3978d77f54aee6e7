#include "wizard/pages/link_source.h"
#include "wizard/pictures/pictures.h"

TfrmLinkSource::TfrmLinkSource(TComponent* AOwner)
    : TEasyConnectStep(
          AOwner, "TfrmLinkSource", "Label4", "IDS_LINKSOURCE",
          "After the IP camera is connected to power. Work lights such as shown in the figure "
          "above, a green light for some time, then the IP camera self-test, the camera will "
          "automatically rotate the circle. If the above does not appear, please check:\r\n1. "
          "Is the power adapter normal;\r\n2. The power connection is working properly;") {
  SetName("frmLinkSource");
  SetCaption("Step 1: Connect the power");
  Label1->SetCaption("Connect the IP camera to its power adapter and plug the adapter in.");
  Pictures::Load(Image1, "step1_power");
  Label4 = link_;
  Label4->SetCaption("What if the camera does not start as shown?");
  // The form makes no call of its own to apply its language texts: the main window's
  // language refresh brings them.
}

void RegisterLinkSourcePage() { RegisterPageClass<TfrmLinkSource>("TfrmLinkSource"); }
