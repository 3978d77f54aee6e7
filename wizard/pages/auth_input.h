// auth_input.h
//
// The camera login dialog: the user types a camera's account and password, and, when its
// caller switched testing on, the dialog tests them with the camera by its kind before OK
// closes it (HTTP get_params.cgi for kinds 2 and 8, a CTP "cfgusr" login for kind 5, the
// series driver for kind 9). With testing off, OK simply closes it with what was typed.
//
// Callers create it for one use, set kind, base URL, the edits' preset texts and (only where
// wanted) the testing switch, show it modally and read the edits when the result is OK.
// Check may also be called without showing the dialog.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/component.h"
#include "platform/ui/controls.h"

class TfrmAuthInput : public TForm {
 public:
  explicit TfrmAuthInput(TComponent* AOwner);

  // Stores the camera kind (TDevInfo.Kind); kind 5 also shows its default-account tip.
  void SetKind(int Kind);
  // Stores the camera's base URL, "http://" + IP + ":" + port.
  void SetUrl(const std::string& Url);
  // Switches testing on or off (off when the dialog is made).
  void SetCheck(bool On);
  // 0 accepted (at once when testing is off), -2 refused or not testable, -1 no connection
  // (kind 5 only).
  int8_t Check(const std::string& User, const std::string& Password);

  void btnOKClick();
  void btnCancelClick();

  // The HTTP wait of the kind 2 and 8 check (tests shorten it).
  int HttpTimeoutMs = 5000;

  TTeLabel* Label1;  // account label
  TTeLabel* Label2;  // password label
  TTeLabel* Label3;  // request text
  TTeLabel* lblTip;  // default-account tip
  TEdit* edUser;
  TEdit* edPwd;
  TTeButton* btnOK;
  TTeButton* btnCancel;
  TComponent* TeForm1;  // the skin of the form; the skin itself is not drawn

 private:
  bool check_ = false;
  int kind_ = 0;
  std::string url_;
};
