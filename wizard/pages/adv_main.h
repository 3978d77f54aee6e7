// adv_main.h
//
// TfrmAdv_Main, the wizard's advanced-mode page. It shows the camera session (the live device
// list and its discovery, which the session owns for every page), shows the PC's own network
// connection and lets the user choose the adapter the session fits cameras into, shows the
// selected camera's parameters in editable fields, writes changed parameters to the camera with
// the camera's own protocol, derives settings that fit the PC's network ("One Key Set") and
// opens the camera's inner and outer web addresses.
//
// Life: made first of all pages and kept until the main window goes, over the main window's
// camera session, which the main window has started (the five discovery listeners bound, the
// outside library loaded) and closes. Making it starts the one-second timer; FormClose stops
// it. The page's tools (DDNS check, export, port mapping, upgrade, hidden key command) sit on
// its public controls; their handlers are in
// adv_main_tools.cpp.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/adapters.h"
#include "platform/os/callback_list.h"
#include "platform/ui/controls.h"
#include "platform/ui/lists.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/dev_info.h"
#include "wizard/discovery/device_list.h"
#include "wizard/discovery/search_passes.h"
#include "wizard/pages/ip_edit.h"
#include "wizard/router/router_list.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/page_base.h"

// The page's own settings; the defaults are the program's.
struct TAdvMainSettings {
  // The maker's DDNS domain for a DDNS server text without ".".
  std::string maker_ddns_domain = ".ddns.quorvin.net";
  bool start_timer = true;  // tests drive the timer by hand
};

class TfrmAdv_Main : public TfrmPageBase {
 public:
  // Shows `session` (the main window's, started; it must outlive the page).
  TfrmAdv_Main(TComponent* AOwner, TCameraSession* session, TAdvMainSettings settings = {});
  ~TfrmAdv_Main() override;

  // Back goes to the welcome page.
  bool Back() override;

  // ---- discovery and list (the device list's and search's operations of the page) ----
  DeviceList& Devices() { return Session()->Devices(); }
  SearchPasses& Passes() { return Session()->Passes(); }
  bool SearchRound(int tick, bool with_library) {
    return Session()->Passes().SearchRound(tick, with_library);
  }
  void btnFindClick();
  void Timer1Timer();
  void UpdateDeviceCount();

  // ---- details and apply ----
  void ShowDeviceDetails();
  // Copies the fields into `R` (a copy of the selected record). False, after telling the user,
  // when the HTTP or data port is not a port number or no address mode is chosen.
  bool ReadDetailEdits(TDevInfo& R);
  // The session's Apply (TCameraSession::ApplySettings); `AskLogin` has no effect.
  bool ApplySettings(const TDevInfo& Current, const TDevInfo& NewDev, bool AskLogin) {
    (void)AskLogin;
    return Session()->ApplySettings(Current, NewDev);
  }
  // True when the last ApplySettings failed because the camera refused the login sent.
  bool LastApplyRefused() const { return Session()->LastApplyRefused(); }
  void btnApplyClick();
  void btnFillClick();
  void spbOpenClick();
  void spbOpenOuterUrlClick();
  void ListViewDblClick();
  void cmbCardsChange();
  void edCurIPChange();
  void cmbIPAssChange();
  void edPortChange();
  void ListViewSelectItem();

  void FormShow();
  // An empty adapter list says why: no adapter of the PC has an IPv4 address.
  void ShowWhyNoCards();
  // Lists the session's adapters in "Network Card" with the session's chosen one selected.
  void FillCards();
  void FormHide();
  void FormClose();

  // ---- tools ----
  // Asks the DDNS service whether the shown camera's account is registered and online (the
  // service's host derived from the outer address) and says what it answered in a message box.
  // Blocks for up to 20 s per request.
  void spbCheckOuterUrlClick();
  // Export: asks for a file (preset "ipcam.txt") and writes one line per row in display order.
  // A file that cannot be written raises EFileWrite, which the error display shows.
  void btnExportClick();
  // Opens the port-mapping dialog for the selected camera with the ports in the edits.
  void BtnPortMapClick();
  // Runs UpgradeDevice for the shown kind; after a successful upgrade the row goes and Find
  // runs, so the camera comes back with its new firmware's reply.
  void btnUpgradeClick();
  // Asks for the camera's login and runs the upgrade dialog, the timer stopped and the button
  // disabled meanwhile (restored also when the dialog raises). True when it ended with OK.
  bool UpgradeDevice(int kind);
  // Ctrl+Alt+Shift+D on a listed IMAGIA camera asks it to answer again by its MAC; the row goes
  // and Find runs. The key is never marked handled.
  void FormShortCut(int key, TShiftState shift, bool& Handled);

  // The record of the selected row, or null.
  TDevInfo* SelectedDevice();
  // How the page was made.
  const TAdvMainSettings& Settings() const { return settings_; }

  // ---- controls ----
  TTeGroupBox* TeGroupBox1;
  TTeLabel* lblCard;
  TTeComboBox* cmbCards;
  TTeLabel* lblCurIP;
  TEdit* edCurIP;
  TTeLabel* lblCurSubmask;
  TEdit* edCurSubmask;
  TTeLabel* lblCurGate;
  TEdit* edCurGate;

  TTeGroupBox* TeGroupBox2;
  TTeListView* ListView;
  TTeLabel* lblDevNum;
  TTePanel* plInfo;
  TTeButton* btnFind;
  TTeSpeedButton* spbExport;

  TTeGroupBox* TeGroupBox3;
  TTePageControl* PageControl;
  TTeTabSheet* tabBase;
  TTeTabSheet* tabOther;
  TTeLabel* Label1;
  TEdit* edName;
  TTeLabel* Label3;
  TSpinEdit* edPort;
  TTeLabel* lblDataPort;
  TSpinEdit* edDataPort;
  TTeLabel* Label4;
  TTeComboBox* cmbIPAss;
  TTeComboBox* cmbIPAssBak;
  TTeLabel* lblIP;
  TIPEdit* edIP;
  TTeLabel* lblSubmask;
  TIPEdit* edSubMask;
  TTeLabel* lblGateway;
  TIPEdit* edGateway;
  TTeLabel* Label5;
  TEdit* edUrl;
  TTeSpeedButton* spbOpen;
  TTeLabel* Label6;
  TEdit* edOuterUrl;
  TTeSpeedButton* spbCheckOuterUrl;
  TTeSpeedButton* spbOpenOuterUrl;
  TTeLabel* lblPreMac;
  TEdit* lblMac;
  TTeLabel* Label2;
  TEdit* edDDnsPwd;
  TTeLabel* Label11;
  TEdit* edVersion;
  TTeButton* btnUpgrade;
  TTeButton* btnFill;
  TTeButton* BtnPortMap;
  TTeButton* btnApply;
  TSaveDialog* SaveDialog1;
  TTimer* Timer1;

  // Sort state of the list (column 2, ascending at creation).
  int FSortColumn() const { return Session()->Devices().SortColumn(); }
  bool FSortAscending() const { return Session()->Devices().SortAscending(); }

 private:
  void FormCreate();
  void BuildControls();
  void ConnectList();
  void SyncListView();
  // Shows row `index` of the list in `item`.
  void FillRow(TListItem* item, int index);
  void RefreshOuterUrl(const TDevInfo& device);
  void SetTreeEnabled(TControl* control, bool enabled);
  void SetReadOnlyLook(TEdit* edit, bool read_only);
  // Asks for the login of the Apply button. False when cancelled.
  bool AskLogin(int kind, const std::string& password_preset, std::string& user,
                std::string& password);
  void Warn(const std::string& text_id, const std::string& english, TControl* focus);
  // Deletes the row of `mac`, if still listed, and runs Find.
  void RemoveAndFind(const std::string& mac);

  TAdvMainSettings settings_;
  bool FFilling = false;
  bool syncing_view_ = false;
  bool closed_ = false;
  // The view's hooks on the session's list; they point at the page's controls, so they end
  // with the page, before an own session (declared above) goes.
  std::vector<platform::os::CallbackSubscription> list_subscriptions_;
  // "Network Card" is listed again whenever the session reads the adapters again.
  platform::os::CallbackSubscription adapters_subscription_;
};

// Registers the page's factory with the page host ("TfrmAdv_Main").
void RegisterAdvMainPage();

// The main window's advanced page once it is made, else nullptr.
TfrmAdv_Main* AdvMainPage();
