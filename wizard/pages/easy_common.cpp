/*
 * Holds what the easy-mode steps share: the connect error box, the chosen-camera lookup, language
 * captions for skinned panels and the four-button Back/Next row. The chosen-camera lookup also
 * points TarnDevice at a "DH" camera. TEasyStep keeps its class name and sends Back and Next to
 * the pages BackTarget and NextTarget give for it. TEasyConnectStep builds a fixed layout of text,
 * picture, help link and button row.
 */
#include "wizard/pages/easy_common.h"

#include <utility>

#include "foundation/str_res.h"
#include "platform/ui/dialog_service.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pages/q_info.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

void ShowCantConnect() {
  platform::ui::MessageBox(LangText("IDS_CANTCONNECT", "Unable to connect cameras!"),
                           LangText("IDS_ERROR", "Error"), platform::ui::MB_ICONERROR);
}

std::optional<TDevInfo> ChosenCamera(const TCameraSession* session) {
  std::optional<TDevInfo> camera = session ? session->ChosenCamera() : std::nullopt;
  // Only a "DH" camera, and only while a series driver exists, updates the driver; other kinds and
  // a null TarnDevice leave it as it was.
  if (camera && camera->Kind == DevKind::kDh && TarnDevice) TarnDevice->SetDevice(*camera);
  return camera;
}

void ApplyPanelCaption(TForm* form, TControl* panel) {
  const std::string text = StrRes::ReadLangString("Form_" + form->Name(), panel->Name() + ".Caption");
  // An empty text keeps the caption already set on the form.
  if (!text.empty()) panel->SetCaption(text);
}

TStepButtons MakeStepButtons(TfrmPageBase* page) {
  TStepButtons b;
  // One row at y 360, 26 high: the 30-wide short twins flank the 80-wide long buttons, << at
  // 372–402, Back 404–484, Next 500–580, >> 582–612.
  b.BtnJPre = CreateControl<TTeButton>(page, page, "BtnJPre", 372, 360, 30, 26);
  b.BtnJPre->SetCaption("<<");
  b.btnPre = CreateControl<TTeButton>(page, page, "btnPre", 404, 360, 80, 26);
  b.btnPre->SetCaption("&Back");
  b.btnNext = CreateControl<TTeButton>(page, page, "btnNext", 500, 360, 80, 26);
  b.btnNext->SetCaption("&Next");
  b.btnJNext = CreateControl<TTeButton>(page, page, "btnJNext", 582, 360, 30, 26);
  b.btnJNext->SetCaption(">>");
  // Return goes on from anywhere on the step, and arriving there puts the focus on Next.
  b.btnNext->SetDefault(true);
  page->SetActiveControl(b.btnNext);
  // The handlers call the page's virtual Back and Next, so a step's override decides where the
  // click goes.
  for (TTeButton* back : {b.btnPre, b.BtnJPre}) back->OnClick = [page] { page->Back(); };
  for (TTeButton* next : {b.btnNext, b.btnJNext}) next->OnClick = [page] { page->Next(); };
  return b;
}

TEasyStep::TEasyStep(TComponent* AOwner, std::string class_name, TCameraSession* session)
    : TfrmPageBase(AOwner, session), class_name_(std::move(class_name)) {}

bool TEasyStep::Back() {
  // Always reports success; where the host goes is left to BackTarget for this class name.
  ShowPage(BackTarget(class_name_));
  return true;
}

bool TEasyStep::Next() {
  ShowPage(NextTarget(class_name_));
  return true;
}

TEasyConnectStep::TEasyConnectStep(TComponent* AOwner, std::string class_name,
                                   const char* link_name, const char* help_id,
                                   const char* help_english)
    : TEasyStep(AOwner, std::move(class_name)), help_id_(help_id), help_english_(help_english) {
  // 652 by 395 leaves the button row (ending at y 386) inside the page.
  SetBounds(0, 0, 652, 395);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 24, 12, 600, 40);
  Label1->SetWordWrap(true);
  Image1 = CreateControl<TImage>(this, this, "Image1", 24, 56, 600, 250);
  // The link takes its name from the caller, so each step's link keeps the control name its
  // language texts use.
  link_ = CreateControl<TTeLabel>(this, this, link_name, 24, 318, 600, 18);
  link_->MakeLink();
  link_->OnClick = [this] { ShowHelp(); };
  link_->OnMouseEnter = [this] { LinkMouseEnter(); };
  link_->OnMouseLeave = [this] { LinkMouseLeave(); };
  // Made last, so the Next button that MakeStepButtons makes active is the page's focus once the
  // page's other controls exist.
  Buttons = MakeStepButtons(this);
}

void TEasyConnectStep::ShowHelp() { ShowInfoBoard(help_id_, help_english_); }
void TEasyConnectStep::LinkMouseEnter() { SetCursor(TCursor::crHandPoint); }
void TEasyConnectStep::LinkMouseLeave() { SetCursor(TCursor::crDefault); }
