// camera_session.h
//
// TCameraSession, the wizard's model of the cameras on the PC's network, shared by every page:
// the live device list and its discovery (the search passes with their listeners, the "DH"
// series driver, the outside search library), the PC's adapters and the one chosen of them (its
// address and gateway are what the easy steps fit a camera into), the login the dialogs
// propose, the camera chosen in the list, and Apply (the set command of the camera's kind).
//
// The main window owns it: it makes the session before its pages and hands it to each page and
// dialog when that is made (TfrmPageBase::Session()); the advanced page shows it and drives its
// timer. A page never reads another page's controls for any of this, and nothing looks a
// session up globally.
//
// Life: Start() binds the listeners and loads the outside library (the main window calls it
// once start-up has passed the single-instance check, before its first page is made).
// Close() stops every receiver (listeners, "DH" receivers, the library's search) before the
// list is emptied, so no camera reaches a list that is going away (the main window calls it
// when it closes, before its pages close and go); the destructor closes too. The program's "DH"
// driver, TarnDevice, is made with the session (unless the settings bring one) and released with
// it.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/adapters.h"
#include "platform/net/main_thread_hook.h"
#include "platform/os/callback_list.h"
#include "wizard/camera/dev_info.h"
#include "wizard/discovery/device_list.h"
#include "wizard/discovery/search_passes.h"
#include "wizard/router/router_list.h"

class ITarnSeries;

// How the session is made; the defaults are the program's. Tests move the ports, feed
// adapters and bring their own drivers.
struct TCameraSessionSettings {
  SearchPassOptions listeners;
  // The "DH" series driver; null: the program's TarnDevice (made when missing).
  std::shared_ptr<ITarnSeries> tarn;
  // Where the outside search library is looked for; empty: the program's folder.
  std::string library_folder;
  // The PC's adapters; empty: GetAdapters.
  std::function<void(TAdapterList&)> get_adapters;
  // The login the dialogs propose. The cameras' factory account, kept as a setting (the option
  // file's section "Login" overrides it) rather than written into the code.
  std::string default_user = "rediz";
  std::string default_password = "rediz";
  // How the port-mapping dialog reaches the maker's server.
  TRouterSettings router;
};

// The program's settings: the login defaults read from the option file ("option.ini", section
// "Login", keys "User" and "Password") over the built-in ones.
TCameraSessionSettings CameraSessionSettingsFromOptions();

class TCameraSession {
 public:
  // `hook` hands the listeners' and receivers' results to the main thread; null: the
  // application's dispatcher.
  explicit TCameraSession(TCameraSessionSettings settings,
                          std::unique_ptr<platform::net::MainThreadHook> hook = nullptr);
  ~TCameraSession();
  TCameraSession(const TCameraSession&) = delete;
  TCameraSession& operator=(const TCameraSession&) = delete;

  const TCameraSessionSettings& Settings() const { return settings_; }

  // ---- discovery and the live list ----
  // Reads the PC's adapters (choosing the first), binds the listeners and loads the outside
  // library. Once; later calls do nothing.
  void Start();
  bool Started() const { return started_; }
  DeviceList& Devices() { return passes_->List(); }
  const DeviceList& Devices() const { return passes_->List(); }
  SearchPasses& Passes() { return *passes_; }
  // Find: empties the list and searches every protocol, the library's too.
  void Find();
  // Stops every receiver, then empties the list. Idempotent.
  void Close();
  bool Closed() const { return passes_->Closed(); }

  // ---- the PC ----
  // The adapters of the last read; ReadAdapters replaces the records.
  const TAdapterList& Adapters() const { return adapters_; }
  // Reads the PC's adapters again, so that a PC connected since it started is seen without a
  // restart. The chosen adapter stays chosen when it is still there (by its connection name),
  // else the first is chosen. Then OnAdaptersChanged.
  void ReadAdapters();
  // True when the chosen adapter has a dotted IPv4 address.
  bool AdapterHasAddress() const;
  // After ReadAdapters: whoever kept a record of Adapters() lets it go and reads them anew.
  platform::os::CallbackList<void()> OnAdaptersChanged;
  // Chooses adapter `index` (-1 or out of range: none).
  void ChooseAdapter(int index);
  int ChosenAdapter() const { return adapter_; }
  // The chosen adapter's address, mask and default gateway; empty without one.
  std::string AdapterIP() const;
  std::string AdapterMask() const;
  std::string AdapterGateway() const;

  // ---- login defaults ----
  const std::string& DefaultUser() const { return settings_.default_user; }
  const std::string& DefaultPassword() const { return settings_.default_password; }

  // ---- the chosen camera and Apply ----
  // The list's record of the chosen camera (Global::CurrentDevice); none without one.
  std::optional<TDevInfo> ChosenCamera() const;
  // The "DH" series driver the session works with.
  const std::shared_ptr<ITarnSeries>& Tarn() const { return tarn_; }
  // Writes `NewDev`'s network settings to the camera of `Current` with the protocol of its kind
  // and the shared login (Global::CamUser, Global::CamPassword). True when the command reports
  // success.
  bool ApplySettings(const TDevInfo& Current, const TDevInfo& NewDev);
  // True when the last set failed because the camera refused the login sent.
  bool LastApplyRefused() const { return passes_->LastSetRefused(); }

 private:
  TCameraSessionSettings settings_;
  std::unique_ptr<platform::net::MainThreadHook> hook_;
  std::shared_ptr<ITarnSeries> tarn_;
  bool own_tarn_ = false;  // the session made the program's TarnDevice
  std::unique_ptr<SearchPasses> passes_;
  TAdapterList adapters_;
  int adapter_ = -1;
  bool started_ = false;
};
