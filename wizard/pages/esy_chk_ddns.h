// esy_chk_ddns.h
//
// TfrmEsy_ChkDDNS, step 6 of the easy mode: shows the chosen camera's DDNS ID and server and
// checks its registration with the DDNS service (TCheckDDNSThread), whose progress lines fill a
// result box. Modify opens TfrmEsy_SetDDNS, which writes a new server, ID and password to the
// camera in the way of its protocol kind; the camera then restarts, the page waits for it with
// the restart countdown and checks again.
//
// Checks: every showing (and Redetect) starts a new one; only the latest reports into the page
// (TReportChecks); closing the page stops them and waits for them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "wizard/checks/ddns_check_thread.h"
#include "wizard/pages/easy_common.h"
#include "wizard/pages/report_checks.h"
#include "wizard/shell/page_base.h"

// The dialog that writes a camera's DDNS settings. OK writes and closes on success; a failure
// is shown and the dialog stays.
class TfrmEsy_SetDDNS : public TForm {
 public:
  // `session`: the camera session whose list and Apply a "uisp" camera is written through (it
  // must outlive the dialog); without one such a write fails.
  TfrmEsy_SetDDNS(TComponent* AOwner, TCameraSession* session);

  // The camera the dialog writes to.
  void SetCamera(const std::string& BaseUrl, const std::string& Mac, int32_t Kind,
                 const std::string& Ip, uint32_t HttpPort);

  void btnOKClick();
  void btnCancelClick();
  // The kind-2 write through set_ddns.cgi; true when the camera took it.
  bool SetDDNSRequest();

  TTeLabel* lblID;
  TEdit* edID;
  TTeLabel* lblPwd;
  TEdit* edPwd;
  TTeLabel* lblServer;
  TEdit* edServer;
  TImage* imgLabel;
  TTeLabel* lblLabel;
  TTeButton* btnOK;
  TTeButton* btnCancel;

  int TimeoutMs = 10000;  // the kind-2 request

 private:
  bool WriteTarn();
  bool WriteUisp();

  TCameraSession* session_;
  std::string base_url_;
  std::string mac_;
  int32_t kind_ = -1;
  std::string ip_;
  uint32_t http_port_ = 0;
};

class TfrmEsy_ChkDDNS : public TfrmPageBase {
 public:
  TfrmEsy_ChkDDNS(TComponent* AOwner, TCameraSession* session);

  bool Back() override;
  bool Next() override;

  void FormShow();
  void spbCheckClick();
  void spbChangeDDNSClick();
  // Starts a check of the chosen camera; the earlier one reports no more.
  void StartCheck();
  void DdnsCheckReport(TDdnsReportThread& Thread);
  // The latest check ended: without success the hint says so in place of "Checking...".
  void DdnsCheckEnded(TDdnsReportThread& Thread);

  // The check last started (null before the first).
  TCheckDDNSThread* LatestCheck() const {
    return static_cast<TCheckDDNSThread*>(checks_.Latest());
  }

  TTeLabel* Label1;
  TEdit* edDDNSID;
  TTeLabel* Label2;
  TEdit* edDDNSServer;
  TMemo* memResult;
  TTeLabel* lblOK;
  TTeSpeedButton* spbChangeDDNS;
  TTeSpeedButton* spbCheck;
  TImage* Image1;  // busy while a check runs
  TStepButtons Buttons;

 private:
  TReportChecks checks_;
  std::unique_ptr<TCheckBusySign> busy_;
};

void RegisterEsyChkDdnsPage();
