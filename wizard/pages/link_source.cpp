#include "wizard/pages/link_source.h"

#include "foundation/lang_apply.h"
#include "wizard/pages/q_info.h"

TfrmLinkSource::TfrmLinkSource(TComponent* AOwner) : TfrmPageBase(AOwner) {
  SetName("frmLinkSource");
  SetCaption("Step 1: Connect the power");
  SetBounds(0, 0, 652, 395);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 24, 12, 600, 40);
  Label1->SetWordWrap(true);
  Label1->SetCaption("Connect the IP camera to its power adapter and plug the adapter in.");
  Image1 = CreateControl<TImage>(this, this, "Image1", 24, 56, 600, 250);
  Label4 = CreateControl<TTeLabel>(this, this, "Label4", 24, 318, 600, 18);
  Label4->SetCaption("What if the camera does not start as shown?");
  Label4->Font().SetColor(0x00FF0000);
  Label4->OnClick = [this] { StaticText1Click(); };
  Label4->OnMouseEnter = [this] { Label4MouseEnter(); };
  Label4->OnMouseLeave = [this] { Label4MouseLeave(); };
  Buttons = MakeStepButtons(this);
  // The form makes no call of its own to apply its language texts: the main window's
  // language refresh brings them.
}

bool TfrmLinkSource::Back() {
  ShowPage(BackTarget("TfrmLinkSource"));
  return true;
}

bool TfrmLinkSource::Next() {
  ShowPage(NextTarget("TfrmLinkSource"));
  return true;
}

void TfrmLinkSource::StaticText1Click() {
  ShowInfoBoard("IDS_LINKSOURCE",
                "After the IP camera is connected to power. Work lights such as shown in the "
                "figure above, a green light for some time, then the IP camera self-test, the "
                "camera will automatically rotate the circle. If the above does not appear, "
                "please check:\r\n1. Is the power adapter normal;\r\n2. The power connection is "
                "working properly;");
}

void TfrmLinkSource::Label4MouseEnter() { SetCursor(TCursor::crHandPoint); }
void TfrmLinkSource::Label4MouseLeave() { SetCursor(TCursor::crDefault); }

void RegisterLinkSourcePage() { RegisterPageClass<TfrmLinkSource>("TfrmLinkSource"); }
