/*
 * Builds step 8 of the easy mode and fills its two address boxes from the session's chosen camera
 * each time the page is shown. The Open buttons and Return in either box hand the box's text to
 * OpenCameraUrl. The online-CD link and OpenFaq use values copied from the main window when the
 * page is made. OpenFaq checks the localized FAQ address through Probe before opening it. Next
 * raises the camera count, then leaves through the step graph.
 */
#include "wizard/pages/esy_sel_access.h"

#include <optional>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/os/shell.h"
#include "wizard/shell/global.h"
#include "wizard/shell/main_form.h"

TfrmEsy_SelAccess::TfrmEsy_SelAccess(TComponent* AOwner, TCameraSession* session)
    : TEasyStep(AOwner, "TfrmEsy_SelAccess", session) {
  SetName("frmEsy_SelAccess");
  SetCaption("Step 8: Finish");
  SetBounds(0, 0, 652, 395);
  lblTitle = CreateControl<TTeLabel>(this, this, "lblTitle", 40, 30, 572, 24);
  lblTitle->SetCaption("Congratulations! Your IP camera is configured successfully.");
  lblTitle->Font().SetBold(true);
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 40, 93, 140, 18);
  Label1->SetCaption("LAN access URL:");
  edLanUrl = CreateControl<TEdit>(this, this, "edLanUrl", 216, 90, 310, 22);
  edLanUrl->SetReadOnly(true);
  spbOpenLanUrl = CreateControl<TTeSpeedButton>(this, this, "spbOpenLanUrl", 536, 89, 74, 24);
  spbOpenLanUrl->SetCaption("Open");
  spbOpenLanUrl->SetCursor(TCursor::crHandPoint);
  spbOpenLanUrl->OnClick = [this] { spbOpenLanUrlClick(); };
  Label2 = CreateControl<TTeLabel>(this, this, "Label2", 40, 133, 140, 18);
  Label2->SetCaption("Internet access URL:");
  edOuterUrl = CreateControl<TEdit>(this, this, "edOuterUrl", 216, 130, 310, 22);
  edOuterUrl->SetReadOnly(true);
  spbOutUrlOpen = CreateControl<TTeSpeedButton>(this, this, "spbOutUrlOpen", 536, 129, 74, 24);
  spbOutUrlOpen->SetCaption("Open");
  spbOutUrlOpen->SetCursor(TCursor::crHandPoint);
  spbOutUrlOpen->OnClick = [this] { spbOutUrlOpenClick(); };
  lblHowMob = CreateControl<TTeLabel>(this, this, "lblHowMob", 40, 190, 400, 18);
  lblHowMob->SetCaption("Browse Online CD, get more method used!");
  lblHowMob->MakeLink();
  lblHowMob->OnClick = [this] { lblHowMobClick(); };
  Buttons = MakeStepButtons(this);
  Buttons.btnNext->SetCaption("Set Other Camera");
  // The long caption takes the room of a wider button.
  Buttons.BtnJPre->SetBounds(330, 360, 30, 26);
  Buttons.btnPre->SetBounds(362, 360, 80, 26);
  Buttons.btnNext->SetBounds(452, 360, 128, 26);
  // Return in an address opens it, rather than starting over with another camera.
  edLanUrl->SetReturnPresses(spbOpenLanUrl);
  edOuterUrl->SetReturnPresses(spbOutUrlOpen);
  OnShow = [this] { FormShow(); };
  // Without a main window as owner, OnlineCD stays empty, so the online-CD link does nothing.
  // VideoId stays 0, and Probe always answers false, so OpenFaq always opens the English page.
  if (auto* main = dynamic_cast<TfrmMain*>(AOwner)) {
    OnlineCD = main->OemOnlineCD;
    VideoId = main->OemVideoId;
    Probe = [main](const std::string& url) { return main->UrlAnswers200(url); };
  } else {
    Probe = [](const std::string&) { return false; };
  }
  // Runs after every control is created, so the language pass reaches all of them.
  StrRes::ApplyLanguage(this);
}

// Refilled on every showing, so a newly chosen camera replaces the last one's addresses. Without a
// chosen camera, both boxes are cleared.
void TfrmEsy_SelAccess::FormShow() {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  edLanUrl->SetText(camera ? Global::LanUrl(*camera) : std::string());
  edOuterUrl->SetText(camera ? Global::OuterUrl(*camera) : std::string());
}

void TfrmEsy_SelAccess::spbOpenLanUrlClick() { OpenCameraUrl(edLanUrl->Text()); }

void TfrmEsy_SelAccess::spbOutUrlOpenClick() { OpenCameraUrl(edOuterUrl->Text()); }

void TfrmEsy_SelAccess::lblHowMobClick() {
  if (OnlineCD.empty()) return;
  platform::os::OpenWithDesktop(Global::OnlineCdAddress(OnlineCD, StrRes::CurLang));
}

void TfrmEsy_SelAccess::lblClientClick() { OpenFaq(VideoId); }

// Prefix and domain are joined directly, with no separator added between them.
std::string TfrmEsy_SelAccess::FaqBaseUrl(const TDevInfo& Device, const std::string& Prefix) {
  const std::string domain = Global::DdnsDomain(Device);
  if (domain.empty()) return "";
  return "http://" + (Prefix.empty() ? std::string("www") : Prefix) + domain;
}

// Gives up silently when there is no chosen camera or its DDNS server yields no domain.
void TfrmEsy_SelAccess::OpenFaq(int Article) {
  const std::optional<TDevInfo> camera = ChosenCamera(Session());
  if (!camera) return;
  const std::string base = FaqBaseUrl(*camera, "cd");
  if (base.empty()) return;
  const std::string page =
      base + "/faq.asp?series=" + TTools::UrlEncode(KindToSeries(camera->Kind));
  const std::string arc = "&arc=" + std::to_string(Article);
  std::string url = page + "&lan=" + TTools::UrlEncode(StrRes::CurLang) + arc;
  // Falls back to English when Probe is unset or the localized page does not answer 200. For
  // example, with CurLang "de" and Article 5, the tried URL ends in "&lan=de&arc=5", and the
  // fallback ends in "&lan=en&arc=5".
  if (!Probe || !Probe(url)) url = page + "&lan=en" + arc;
  OpenCameraUrl(url);
}

// The count goes up before the base Next moves to the following step.
bool TfrmEsy_SelAccess::Next() {
  ++Global::CameraNo;
  return TEasyStep::Next();
}

void RegisterEsySelAccessPage() { RegisterPageClass<TfrmEsy_SelAccess>("TfrmEsy_SelAccess"); }
