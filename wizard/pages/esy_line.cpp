#include "wizard/pages/esy_line.h"

#include "foundation/lang_apply.h"
#include "wizard/pages/q_info.h"

TfrmEsy_Line::TfrmEsy_Line(TComponent* AOwner) : TfrmPageBase(AOwner) {
  SetName("frmEsy_Line");
  SetCaption("Step 2: Connect the network cable");
  SetBounds(0, 0, 652, 395);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 24, 12, 600, 40);
  Label1->SetWordWrap(true);
  Label1->SetCaption("Connect the IP camera to your router or switch with the network cable.");
  Image1 = CreateControl<TImage>(this, this, "Image1", 24, 56, 600, 250);
  Label3 = CreateControl<TTeLabel>(this, this, "Label3", 24, 318, 600, 18);
  Label3->SetCaption("What if the network lights are not as shown?");
  Label3->Font().SetColor(0x00FF0000);
  Label3->OnClick = [this] { StaticText1Click(); };
  Label3->OnMouseEnter = [this] { Label3MouseEnter(); };
  Label3->OnMouseLeave = [this] { Label3MouseLeave(); };
  Buttons = MakeStepButtons(this);
  StrRes::ApplyLanguage(this);
}

bool TfrmEsy_Line::Back() {
  ShowPage(BackTarget("TfrmEsy_Line"));
  return true;
}

bool TfrmEsy_Line::Next() {
  ShowPage(NextTarget("TfrmEsy_Line"));
  return true;
}

void TfrmEsy_Line::StaticText1Click() {
  ShowInfoBoard("IDS_LINKNETWORK",
                "After the IP camera is connected. Indicator of network line interface such as "
                "shown in the figure above, a light lit, a light flashes. If the above does not "
                "appear, please check:\r\n1. Is the power adapter is normal;\r\n2. Is network "
                "cable normal;\r\n3. Is the cable connection normal;\r\n4. Is the "
                "switcher/router normal;");
}

void TfrmEsy_Line::Label3MouseEnter() { SetCursor(TCursor::crHandPoint); }
void TfrmEsy_Line::Label3MouseLeave() { SetCursor(TCursor::crDefault); }

void RegisterEsyLinePage() { RegisterPageClass<TfrmEsy_Line>("TfrmEsy_Line"); }
