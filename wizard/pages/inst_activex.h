// inst_activex.h
//
// TfrmInstActiveX, the page that checks the player control is installed before the easy mode:
// it looks for the control's file in the system folder, starts the control's installer from
// the CD (the folder "ActiveX" beside the program, named in "Config.ini") when the file is
// missing, and then checks that the PC has a network connection. Two seconds after the page is
// shown, or after "Redetect", both checks run once; when both pass the page goes on to step 1,
// otherwise it offers Redetect and Next.
//
// The program body makes it at start-up and keeps it for the program's life; no step of the
// wizard leads to it, so in the program it stays hidden.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/net/adapters.h"
#include "platform/ui/controls.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

// Where the page looks; the defaults are the program's. Tests use temporary folders and feed
// the adapters.
struct TInstActiveXSettings {
  // Where the installed control is looked for; empty: the system library folder.
  std::string system_folder;
  // The PC's adapters; empty: GetAdapters.
  std::function<void(TAdapterList&)> get_adapters;
};

class TfrmInstActiveX : public TfrmPageBase {
 public:
  explicit TfrmInstActiveX(TComponent* AOwner);
  TfrmInstActiveX(TComponent* AOwner, TInstActiveXSettings settings);

  // Back goes to the welcome page, Next to step 1.
  bool Back() override;
  bool Next() override;

  void FormCreate();
  void FormShow();
  void FormHide();
  void Timer1Timer();
  void btnRepairClick();

  // True when the control's file is in the system folder, also once its installer, started
  // here without waiting, has put it there. The status line says which.
  bool CheckActiveX();
  // True when an adapter that is up has an IPv4 address. The status line says which.
  bool CheckInternet();

  TTePanel* Panel1;
  TImage* Image1;
  TTeLabel* Label1;      // the status line
  TStepButtons Buttons;  // btnNext and btnJNext hidden until a check has run
  TTeButton* btnRepair;
  TTimer* Timer1;

 private:
  void SetStatus(const std::string& id, const char* english);

  TInstActiveXSettings settings_;
};
