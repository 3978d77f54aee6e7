// esy_port_forward.h
//
// TfrmEsy_PortForward, step 7 of the easy mode: shows the chosen camera's LAN address and ports,
// the router's address and the camera's Internet URL, and checks through the DDNS service
// whether the camera can be reached from outside (TCheckFortwordThread); the progress lines
// fill a result box. "Set port mapping" opens the router dialog with the camera's ports entered;
// after a mapping the check runs again.
//
// The router address is the gateway of the camera session's chosen adapter, taken once when the
// page is made; the user may edit it. Every showing and Redetect start a new check; only the latest
// reports into the page (TReportChecks).
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/controls.h"
#include "wizard/pages/easy_common.h"
#include "wizard/pages/report_checks.h"

class TfrmEsy_PortForward : public TEasyStep {
 public:
  TfrmEsy_PortForward(TComponent* AOwner, TCameraSession* session);

  // Next counts the camera as done (Global::CameraNo) before it leaves.
  bool Next() override;

  void FormShow();
  void btnCheckClick();
  void OuterCheckReport(TDdnsReportThread& Thread);
  void BitBtn1Click();
  void spbOpenOuterClick();
  void spbOpenRouterClick();

  // The check last started (null before the first).
  TCheckFortwordThread* LatestCheck() const {
    return static_cast<TCheckFortwordThread*>(checks_.Latest());
  }

  TTeLabel* Label1;
  TEdit* edIP;
  TTeLabel* Label2;
  TEdit* edPort;
  TTeLabel* Label5;
  TEdit* edDataPort;
  TTeLabel* Label3;
  TEdit* edRouterIP;
  TTeSpeedButton* spbOpenRouter;
  TTeLabel* Label4;
  TEdit* edOuterUrl;
  TTeSpeedButton* spbOpenOuter;
  TImage* imgArrow;
  TMemo* memResult;
  TTeLabel* lblOK;
  TTeButton* btnCheck;
  TTeButton* BitBtn1;
  TImage* Image1;  // busy while a check runs
  TStepButtons Buttons;

 private:
  // Starts a check of the chosen camera; the earlier one reports no more.
  void StartCheck();
  void HideOpen();

  TReportChecks checks_;
  std::unique_ptr<TCheckBusySign> busy_;
};

void RegisterEsyPortForwardPage();
