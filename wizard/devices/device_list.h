// device_list.h
//
// The wizard's live list of cameras: the model behind the advanced page's list view. One row
// per camera, keyed by the exact MAC text its protocol reports (so one camera that two
// protocols spell differently gives two rows). Each row owns a heap copy of its record, so a
// record pointer handed out stays valid until that row is deleted, whatever the sorting does;
// pages must not keep one across a change of the list.
//
// A row lives 10 ticks (30 for kind 1, and for kind 8 until its first refresh) after its last
// reply; kind 4 rows never age. The page connects to the hooks to redraw.
//
// Main thread only: every producer hands its records over on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/devices/dev_info.h"

class DeviceList {
 public:
  // Sort columns of the list view.
  enum SortColumn { kSortSeries = 0, kSortName = 1, kSortIp = 2 };

  DeviceList() = default;
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  // Adds the camera as a new row (true) or refreshes the row with the same `Mac` (false). A
  // record whose `Kind` is -1 is ignored (false). The list keeps a copy.
  bool AddOrUpdateDevice(const TDevInfo& record);

  // First row in display order whose record's `Mac` (resp. `IP`) equals the text exactly; -1.
  int FindItemByMac(std::string_view mac) const;
  int FindItemByIp(std::string_view ip) const;
  // The record of FindItemByMac, or null.
  TDevInfo* FindDeviceByMac(std::string_view mac);
  // The row that holds this very record, or -1.
  int FindItemByData(const TDevInfo* record) const;

  // Deletes every row, then UpdateDeviceCount.
  void ClearDeviceList();
  // Deletes the row at `index` (apply, upgrade and hidden command do this on success), then
  // UpdateDeviceCount. False when there is no such row.
  bool DeleteItem(int index);
  // One ageing tick: from the last row to the first, every row but kind 4 loses one unit of
  // TTL and goes when it reaches exactly 0. Then UpdateDeviceCount.
  void Age();
  // Reports the count (OnCountChanged) and, when rows exist and none is selected, selects the
  // first one.
  void UpdateDeviceCount();

  int Count() const { return static_cast<int>(rows_.size()); }
  const TDevInfo& Item(int index) const { return *rows_.at(index); }
  TDevInfo& Item(int index) { return *rows_.at(index); }
  // The row's texts as the view shows them: series code, name, IP, HTTP port.
  std::string Caption(int index) const;
  std::string SubItem(int index, int sub) const;

  // The selected row, -1 for none. The selection follows its record through re-sorts.
  int Selected() const;
  void Select(int index);

  // Sorting (the view's column click and compare handlers).
  void ListViewColumnClick(int column);
  // Negative when row a sorts before row b under the current sort state.
  int ListViewCompare(const TDevInfo& a, const TDevInfo& b) const;
  void AlphaSort();
  int SortColumn() const { return sort_column_; }
  bool SortAscending() const { return sort_ascending_; }

  // Hooks the page connects to; each may be left empty.
  // A row's main values were rewritten and the list re-sorted; `index` is the row's new place
  // (the page refreshes its detail edits here).
  std::function<void(int index)> OnRowTextsChanged;
  std::function<void()> OnSorted;                     // the display order may have changed
  std::function<void(int count)> OnCountChanged;      // UpdateDeviceCount ran
  std::function<void(int index)> OnDdnsRefreshed;     // only a row's DDNS texts changed
  std::function<void(int index)> OnSelectionChanged;  // a row was selected (-1: none)

 private:
  // Lifetime of a refreshed row, by its stored kind.
  static int32_t RefreshTtl(int32_t kind) { return kind == DevKind::kImagia ? 30 : 10; }

  std::vector<std::unique_ptr<TDevInfo>> rows_;  // display order
  const TDevInfo* selected_ = nullptr;
  int sort_column_ = kSortIp;
  bool sort_ascending_ = true;
};
