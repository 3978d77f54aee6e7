/*
 * Step 7 of the easy mode shows the chosen camera's address and ports read-only, with the router's
 * address taken from the session's adapter gateway. On each show, and on Redetect, it starts a
 * background check of the camera's Internet URL, and each report is written into memResult. A
 * report that ShowReportLine accepts reveals the arrow, the Open button and the success text. Set
 * port mapping opens the port-mapping dialog with the camera's needs; when that dialog returns OK,
 * the page moves the focus to Next and runs Redetect. Next bumps Global::CameraNo before the base
 * step moves on.
 */
#include "wizard/pages/esy_port_forward.h"

#include <memory>
#include <optional>
#include <string>

#include "foundation/forms/lang_apply.h"
#include "wizard/pages/port_forward.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

TfrmEsy_PortForward::TfrmEsy_PortForward(TComponent* AOwner, TCameraSession* session)
    : TEasyStep(AOwner, "TfrmEsy_PortForward", session) {
  SetName("frmEsy_PortForward");
  SetCaption("Step 7: Port forwarding");
  SetBounds(0, 0, 652, 395);
  // Each label sits 3 px below the given top, so its text lines up with the 22 px edit fields on
  // the same row.
  auto label = [this](const char* name, const char* caption, int left, int top, int width) {
    TTeLabel* l = CreateControl<TTeLabel>(this, this, name, left, top + 3, width, 18);
    l->SetCaption(caption);
    return l;
  };
  // The fields of the three rows line up in one column after the longest label.
  const int field = 210;
  Label1 = label("Label1", "IP address:", 40, 12, 90);
  edIP = CreateControl<TEdit>(this, this, "edIP", field, 12, 120, 22);
  Label2 = label("Label2", "Port:", 346, 12, 40);
  edPort = CreateControl<TEdit>(this, this, "edPort", 390, 12, 60, 22);
  Label5 = label("Label5", "RTSP Port:", 462, 12, 80);
  edDataPort = CreateControl<TEdit>(this, this, "edDataPort", 540, 12, 70, 22);
  // They show the camera's values, which the port-mapping dialog takes as they stand.
  for (TEdit* edit : {edIP, edPort, edDataPort}) edit->SetReadOnly(true);
  Label3 = label("Label3", "Router IP address:", 40, 42, 130);
  edRouterIP = CreateControl<TEdit>(this, this, "edRouterIP", field, 42, 140, 22);
  spbOpenRouter = CreateControl<TTeSpeedButton>(this, this, "spbOpenRouter", 356, 41, 70, 24);
  spbOpenRouter->SetCaption("Open");
  spbOpenRouter->SetCursor(TCursor::crHandPoint);
  spbOpenRouter->OnClick = [this] { spbOpenRouterClick(); };
  Label4 = label("Label4", "Internet access URL:", 40, 72, 130);
  imgArrow = CreateControl<TImage>(this, this, "imgArrow", 12, 72, 24, 24);
  Pictures::Load(imgArrow, "arrow");
  edOuterUrl = CreateControl<TEdit>(this, this, "edOuterUrl", field, 72, 320, 22);
  edOuterUrl->SetReadOnly(true);
  spbOpenOuter = CreateControl<TTeSpeedButton>(this, this, "spbOpenOuter", 536, 71, 74, 24);
  spbOpenOuter->SetCaption("Open");
  spbOpenOuter->SetCursor(TCursor::crHandPoint);
  spbOpenOuter->OnClick = [this] { spbOpenOuterClick(); };
  memResult = CreateControl<TMemo>(this, this, "memResult", 40, 104, 570, 176);
  memResult->SetReadOnly(true);
  memResult->SetTabStop(false);
  lblOK = CreateControl<TTeLabel>(this, this, "lblOK", 40, 316, 572, 40);
  lblOK->SetWordWrap(true);
  btnCheck = CreateControl<TTeButton>(this, this, "btnCheck", 276, 286, 130, 26);
  btnCheck->SetCaption("&Redetect");
  btnCheck->OnClick = [this] { btnCheckClick(); };
  BitBtn1 = CreateControl<TTeButton>(this, this, "BitBtn1", 410, 286, 200, 26);
  BitBtn1->SetCaption("&Set port mapping");
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  Image1 = CreateControl<TImage>(this, this, "Image1", 12, 316, 24, 24);
  Pictures::Load(Image1, "busy");
  // busy_ watches checks_ with Image1 as its sign; StartCheck calls Started after each launch.
  busy_ = std::make_unique<TCheckBusySign>(this, checks_, Image1);
  Buttons = MakeStepButtons(this);
  // The camera's address and ports and the router's address are what the port mapping takes;
  // the Internet URL is for opening.
  for (TEdit* edit : {edIP, edPort, edDataPort, edRouterIP}) edit->SetReturnPresses(BitBtn1);
  edOuterUrl->SetReturnPresses(spbOpenOuter);
  OnShow = [this] { FormShow(); };
  StrRes::ApplyLanguage(this);
  // The router address is filled once, at construction. The field is not read-only, and later
  // shows do not overwrite what the user typed.
  if (TCameraSession* session = Session()) edRouterIP->SetText(session->AdapterGateway());
}

void TfrmEsy_PortForward::HideOpen() {
  imgArrow->Hide();
  spbOpenOuter->Hide();
}

void TfrmEsy_PortForward::FormShow() {
  // With no chosen camera, every field except the router's is emptied and no check is started.
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (camera) {
    // Only kBin cameras show the RTSP port, and only they get the second mapping in BitBtn1Click.
    const bool data_port = camera->Kind == DevKind::kBin;
    edDataPort->SetVisible(data_port);
    Label5->SetVisible(data_port);
    edIP->SetText(camera->IP);
    edPort->SetText(std::to_string(camera->HttpPort));
    edDataPort->SetText(std::to_string(camera->DataPort));
    edOuterUrl->SetText(Global::OuterUrl(*camera));
    StartCheck();
  } else {
    for (TEdit* edit : {edIP, edPort, edDataPort, edOuterUrl}) edit->SetText("");
  }
  // Hidden on every show, so the Open button reappears only after an accepted report from this
  // show's check.
  HideOpen();
  lblOK->SetCaption(LangText("IDS_SETPORTMAPPING",
                             "Click the \"Set port mapping\" button,which can set up port mapping "
                             "on the router automatically."));
}

void TfrmEsy_PortForward::btnCheckClick() {
  // The earlier check is detached first, even when no camera is chosen and none is started.
  checks_.Detach();
  if (!ChosenCamera(Session())) return;
  StartCheck();
  HideOpen();
}

void TfrmEsy_PortForward::StartCheck() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  // FormShow reaches this without detaching, so any earlier check is dropped here before memResult
  // is cleared.
  checks_.Detach();
  memResult->Clear();
  // The check gets the DDNS server and id, the outer URL and the login stored by step 3; each
  // report goes to OuterCheckReport.
  checks_.Start(std::make_unique<TCheckFortwordThread>(checks_.MainThread(), camera->DdnsServer,
                                                       Global::OuterUrl(*camera), Global::CamUser,
                                                       Global::CamPassword, camera->DdnsId),
                [this](TDdnsReportThread& thread) { OuterCheckReport(thread); });
  busy_->Started();
}

void TfrmEsy_PortForward::OuterCheckReport(TDdnsReportThread& Thread) {
  // A report that ShowReportLine rejects changes nothing else.
  if (!ShowReportLine(*memResult, Thread)) return;
  imgArrow->Show();
  spbOpenOuter->Show();
  lblOK->SetCaption(
      LangText("IDS_PORTMAPPINGOK",
               "Port Forward setting successfully, click \"Next\" button to continue."));
}

void TfrmEsy_PortForward::BitBtn1Click() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  TCameraSession* session = Session();
  auto dialog = std::make_unique<TfrmPortForward>(
      nullptr, session ? session->Settings().router : TRouterSettings{});
  // The dialog takes the texts shown in the fields, including a router address the user edited,
  // rather than the camera record.
  dialog->FRouterIP = edRouterIP->Text();
  dialog->AddNeed(edIP->Text(), edPort->Text(), "TCP");
  if (camera->Kind == DevKind::kBin) dialog->AddNeed(edIP->Text(), edDataPort->Text(), "TCP");
  // A cancelled dialog leaves the focus and the last check as they were.
  if (dialog->ShowModal() != mrOk) return;
  Buttons.btnNext->SetFocus();  // mapped: Return goes on rather than mapping again
  // Runs btnCheckClick, so the new mapping is checked again.
  btnCheck->Click();
}

void TfrmEsy_PortForward::spbOpenOuterClick() { OpenCameraUrl(edOuterUrl->Text()); }

void TfrmEsy_PortForward::spbOpenRouterClick() {
  const std::string router = edRouterIP->Text();
  if (!router.empty()) OpenCameraUrl("http://" + router);
}

bool TfrmEsy_PortForward::Next() {
  // Step 3 set CameraNo to the row index plus one; a camera from row 0 has 1 and leaves this step
  // with 2.
  ++Global::CameraNo;
  return TEasyStep::Next();
}

void RegisterEsyPortForwardPage() { RegisterPageClass<TfrmEsy_PortForward>("TfrmEsy_PortForward"); }
