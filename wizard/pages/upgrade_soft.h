// upgrade_soft.h
//
// The upgrade dialog: the user picks a file, says whether it holds system firmware or the
// camera's web pages, and uploads it to the camera chosen in the advanced mode, the way the
// camera's kind requires: a multipart POST to the camera's CGI (kinds 2 and 8, each with its
// own paths), a firmware package over TCP (kind 5, socket_thread.h), or the "DH" driver's
// uploads (any other kind).
//
// The opening page creates it for one use, sets the five camera fields, shows it modally and
// releases it; the result is OK after a successful upload. An upload blocks the main thread
// (for a minute or more for kind 5); meanwhile the buttons are disabled and a request to close
// the dialog waits until the upload has ended. During the kind-5 upload the dialog says that
// the camera is being upgraded and every window is veiled (busy_wait.h).
//
// Main thread only.
#pragma once

#include <string>

#include "platform/os/clock.h"
#include "platform/ui/component.h"
#include "platform/ui/controls.h"

class TfrmUpgradeSoft : public TForm {
 public:
  explicit TfrmUpgradeSoft(TComponent* AOwner);

  void FormCreate();
  void BitBtn1Click();  // browse
  void BitBtn2Click();  // upgrade
  void BitBtn3Click();  // exit

  // The uploads, one per kind; each ends in the common way (a message, OK on success).
  void PostToCgi();     // kind 2
  void PostToCgiBin();  // kind 8
  void SendPackage();   // kind 5
  void UpgradeTarn();   // any other kind

  // "http://" + FIP, with ":" + FPort unless it is 80.
  std::string BaseUrl() const;
  bool Busy() const { return busy_; }

  // Set by the opening page.
  int FKind = 0;
  std::string FIP;
  int FPort = 80;
  std::string FUser;
  std::string FPassword;

  // Limits of the HTTP uploads (tests shorten them) and the clock of the kind-5 upload.
  int HttpConnectMs = 60000;
  int HttpTotalMs = 600000;
  platform::os::Clock* Clock = &platform::os::SystemClock();

  TLabel* Label1;
  TEdit* Edit1;
  TBitBtn* BitBtn1;
  TRadioButton* RadioButton1;  // system firmware
  TRadioButton* RadioButton2;  // web pages
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TOpenDialog* OpenDialog1;
  TLabel* lblUpgrading;  // IDS_UPGRADING while a package upload runs, else hidden

 private:
  // The chosen file, trimmed, when it can be read and holds at least four bytes; its first four
  // bytes in `head`. Shows IDS_ERRFILE otherwise.
  bool ReadHead(std::string& file, std::string& head);
  void Finish(bool ok, const std::string& detail = "");
  void SetBusy(bool busy);

  bool busy_ = false;
  bool close_wanted_ = false;  // a close was asked for during an upload
};
