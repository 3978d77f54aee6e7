// esy_sel_access.h
//
// TfrmEsy_SelAccess, step 8 of the easy mode: the camera is configured. It shows the camera's
// LAN and Internet URLs with buttons that open them, a link to the distributor's online CD in
// the current language, and "Set Other Camera", which goes back to the device list for the next
// camera. It also carries OpenFaq, which opens the FAQ page of the camera's series on the site
// of the camera's DDNS domain; no control calls it.
//
// The distributor's online-CD address and FAQ article number are the main window's, read once
// at start-up; the page copies them when it is made.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "wizard/camera/dev_info.h"
#include "wizard/pages/easy_common.h"

class TfrmEsy_SelAccess : public TEasyStep {
 public:
  TfrmEsy_SelAccess(TComponent* AOwner, TCameraSession* session);

  // "Set Other Camera": the next camera (Global::CameraNo) from the device list.
  bool Next() override;

  void FormShow();
  void spbOpenLanUrlClick();
  void spbOutUrlOpenClick();
  // Opens the online CD (Global::OnlineCdAddress of OnlineCD); nothing when OnlineCD is empty.
  void lblHowMobClick();
  // OpenFaq with the distributor's article number.
  void lblClientClick();
  // Opens the FAQ article `Article` of the chosen camera's series in the current language, in
  // English when the site does not answer that page with 200 (Probe).
  void OpenFaq(int Article);

  // "http://" + `Prefix` ("www" when empty) + the domain of `Device`'s DDNS server without its
  // port; empty when the server text has no ".".
  static std::string FaqBaseUrl(const TDevInfo& Device, const std::string& Prefix);

  // The distributor's values (the main window's, when it owns the page).
  std::string OnlineCD;
  int VideoId = 0;
  // Whether a URL answers with status 200. By default the main window's UrlAnswers200 (false
  // without a main window).
  std::function<bool(const std::string& url)> Probe;

  TTeLabel* lblTitle;
  TTeLabel* Label1;
  TEdit* edLanUrl;
  TTeSpeedButton* spbOpenLanUrl;
  TTeLabel* Label2;
  TEdit* edOuterUrl;
  TTeSpeedButton* spbOutUrlOpen;
  TTeLabel* lblHowMob;
  TStepButtons Buttons;
};

void RegisterEsySelAccessPage();
