// port_forward.h
//
// TfrmPortForward, the modal dialog that maps a camera's ports on the user's home router. The
// opening page makes it for one use, sets FRouterIP, calls AddNeed once per wanted port, shows
// it modally and frees it. The user picks the router model (each served by a plug-in in the
// Router folder), types the router's login and presses OK: the dialog reads the router's
// mappings through the plug-in, settles clashes with the wanted ports (asking before it
// replaces a mapping), writes the whole list back, checks the router's answer and closes with
// OK. "New Version" fetches a newer plug-in from the maker's server.
//
// Downloads and plug-in calls run on a worker thread while the windows keep painting, look busy
// and take no input, so that a wait can neither be left nor started a second time.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "wizard/router/port_table.h"
#include "wizard/router/router_list.h"

// The router login the dialog proposes: the option file's "Login"/"User" (option.ini), else
// the customary management account name.
std::string DefaultRouterUser();

class TfrmPortForward : public TForm {
 public:
  explicit TfrmPortForward(TComponent* AOwner, TRouterSettings settings = {});
  ~TfrmPortForward() override;

  // Adds one wanted mapping of `port_text` (a decimal port; other text raises EConvertError)
  // for `address` with `protocol` to dsNeed.
  void AddNeed(const std::string& address, const std::string& port_text,
               const std::string& protocol);

  // ---- handlers ----
  void FormCreate();
  void BitBtn1Click();  // OK: read, settle clashes, merge, write, verify
  void BitBtn2Click();  // Cancel
  void BitBtn3Click();  // New Version

  // ---- steps of the OK run ----
  // Marks each visible wanted row whose port and protocol the router maps elsewhere (isUse),
  // or already maps to the same address (isUpdate 0). True when a clash was found.
  bool FindConflicts();
  // Hides (isUpdate 3) the router rows that clash with wanted rows and clears isUse.
  void ReplaceConflicts();
  // Appends every wanted row still to be added to dsRouter.
  void MergeNeeds();

  // ---- plug-in and port list ----
  uint8_t CallPlugin(const std::string& library_path, const char* export_name, std::string& xml);
  bool ReadRouterXml(const std::string& xml);
  std::string BuildXml() const;
  static bool VerifyReply(const std::string& sent, const std::string& reply);

  // ---- state ----
  int FMaxCount = 0;
  std::string FRouterIP;
  bool FHasPort2 = false;
  TPortTable dsNeed;
  TPortTable dsRouter;

  // ---- controls ----
  TLabel* Label1;
  TComboBox* cmbRouter;
  TLabel* Label2;
  TEdit* edtUser;
  TLabel* Label3;
  TEdit* edtPassword;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;

 private:
  // Runs `work` on a worker thread and keeps the windows painting, busy and closed to input
  // until it is done.
  void RunInBackground(const std::function<void()>& work);
  // The selected model, or null.
  const TRouter* SelectedRouter() const;
  // The path of the selected model's plug-in (the existing file, any case).
  std::string PluginPath(const TRouter& router) const;
  void ShowCodeMessage(uint8_t code);

  TRouterSettings settings_;
};
