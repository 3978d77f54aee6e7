// esy_dev_list.h
//
// TfrmEsy_DevList, step 3 of the easy mode: choose the camera to set up. Its list mirrors the
// camera session's device list every 500 ms while the page is shown, for the kinds the easy
// mode can set up (2, 3, 5, 8, 9); Next stores the chosen camera in the wizard state and opens
// step 4.
//
// A row refers to a record of the session's list and keeps the record's MAC: it counts
// as held only while that list still has that very record with that MAC (a freed record's
// memory may come back as another camera's), and Next finds the camera again by its MAC. Row
// captions are the row count when the row was appended and are never renumbered.
//
// Made on first use and kept; main thread only.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/lists.h"
#include "wizard/camera/dev_info.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

class DeviceList;

class TfrmEsy_DevList : public TEasyStep {
 public:
  TfrmEsy_DevList(TComponent* AOwner, TCameraSession* session);

  // Stores the selected camera (SelectedMac, SelectedIp, the factory login, CameraNo) and
  // shows step 4; nothing happens without a selected row or when its camera left the list.
  bool Next() override;

  // One mirror pass. `by_timer` is false for the pass of FormShow, which selects the first
  // row of a filled list.
  void Timer1Timer(bool by_timer);
  // The first row whose camera has exactly this MAC text, or -1.
  int FindRowByMac(const std::string& mac) const;
  void FormShow();
  void FormHide();
  // Empties the list, reads the PC's adapters again and searches anew.
  void btnRefreshClick();
  void Label2Click();

  TTimer* Timer1;
  TTeListView* ListView1;
  TTeButton* btnRefresh;
  TTePanel* plInfo;
  TImage* Image1;
  TTeLabel* Label2;
  TStepButtons Buttons;

 private:
  // The row's record while the session's list still holds it with the row's MAC.
  const TDevInfo* HeldRecord(const TListItem& item) const;
  DeviceList* Source() const;
};

void RegisterEsyDevListPage();
