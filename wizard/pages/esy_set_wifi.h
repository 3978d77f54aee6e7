// esy_set_wifi.h
//
// TfrmEsy_SetWIFI, step 5 of the easy mode: the chosen camera's wireless settings. Each showing
// scans the networks the camera sees and reads its current settings; Apply writes new ones (use
// WiFi or not, network name, security, keys), after which the camera restarts and the page waits
// for it with the restart countdown, asking the user to unplug the network cable so that it
// comes back over WiFi. Every operation goes the way of the camera's protocol kind: the series
// driver for kind 9, CTP/1.0 for kind 5, the "/cgi-bin/" forms for kind 8 and the plain CGI
// forms for the others.
//
// Rows of the network list carry what the scan made: a TWiFi (CGI kinds), a TWiFiRecord
// (kind 9) or a TWiFi2 (kind 5).
//
// Main thread only; each request blocks it for up to 10 s under the hourglass cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/dev_info.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

class TStrings;

// A network found by a CGI scan.
struct TWiFi {
  std::string Name;
  int32_t Security = 0;
  int32_t Mode = 0;
};

// Fills `List` from a get_wifi_scan_result.cgi reply: one row per network with a non-empty
// name (cut before a "["), at most 1024.
void ParseCgiWifiScan(const std::string& Reply, TStrings& List);

// The authmode and encryptype a kind-5 camera is given for a scanned network.
void CtpSecurity(const TWiFi2& Network, std::string& AuthMode, std::string& EncrypType);
// The security entry (the security box's index) matching what a kind-5 camera is given for
// `Network` (CtpSecurity), the camera's current encryptype standing where the network names
// none: 0 None, 1 WEP, 2 or 3 WPA-PSK with AES or TKIP, 4 or 5 WPA2-PSK with AES or TKIP.
int CtpSecurityIndex(const TWiFi2& Network, const std::string& KeptEncrypType);

class TfrmEsy_SetWIFI : public TfrmPageBase {
 public:
  TfrmEsy_SetWIFI(TComponent* AOwner, TCameraSession* session);

  bool Back() override;
  bool Next() override;

  void FormShow();
  void FormHide();
  void BitBtn1Click();  // Scan
  void BitBtn2Click();  // Apply
  void BitBtn3Click();  // Refresh
  void lstWiFiClick();
  void chkUseWiFiClick();
  void Label1Click();
  void edtShareKeyChange();
  void cmbSecurityChange();
  void cmbSelKeyChange();
  // Shows a network's security and mode with the WEP boxes at their first entries, and the
  // fields that security asks for.
  void ShowSecurity(int security, int mode);

  // Fills the page from the camera's settings; true when it was filled.
  bool ReadWiFi();
  bool ReadWiFiCtp();
  void ScanWiFiCtp();
  void ApplyWiFiCtp();
  // Starts the kind-5 camera's restart; false when no thread could be started.
  bool RebootCtp(const std::string& Ip, int Port);
  // Waits for the camera `Mac` to come back after the write.
  void RestartWait(const std::string& Mac);

  TTeCheckBox* chkUseWiFi;
  TTeLabel* Label1;
  TPanel* plNetworks;  // the list and Scan
  TListBox* lstWiFi;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TTeLabel* lblSSID;
  TEdit* edtSSID;
  TTeLabel* lblShareKey;
  TEdit* edtShareKey;
  TTeLabel* lblSecurity;
  TComboBox* cmbSecurity;
  TTeLabel* lblMode;
  TComboBox* cmbMode;
  TTeLabel* lblAuthMode;
  TComboBox* cmbAuthMode;
  TTeLabel* lblHex;
  TComboBox* chkHex;
  TTeLabel* lblSelKey;
  TComboBox* cmbSelKey;
  TEdit* edtKey[4];
  TTeLabel* lblKey[4];
  TComboBox* cmbHex[4];
  TTeLabel* lblOK;
  TStepButtons Buttons;

  // The kind-5 settings kept from the last read (none before one succeeded).
  const TDEVWiFi* CtpRecord() const { return ctp_wifi_.get(); }

 private:
  bool ReadWiFiCgi(const TDevInfo& Camera);
  bool ReadWiFiTarn();
  void ScanCgi(const TDevInfo& Camera);
  void ApplyCgi(const TDevInfo& Camera);
  void ApplyTarn();
  void ClearSettings();
  std::unique_ptr<TDEVWiFi> ctp_wifi_;
  std::string wifi_set_mac_;  // the camera the success text in lblOK speaks of
};

void RegisterEsySetWifiPage();
