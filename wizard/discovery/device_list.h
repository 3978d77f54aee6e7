// device_list.h
//
// The wizard's live list of cameras (owned by the search passes of the camera session): the model
// behind the advanced page's list view and the easy mode's camera list. One row
// per camera, keyed by the exact MAC text its protocol reports (so one camera that two
// protocols spell differently gives two rows). Each row owns a heap copy of its record, so a
// record pointer handed out stays valid until that row is deleted, whatever the sorting does;
// pages must not keep one across a change of the list.
//
// A row lives 10 ticks (30 for kind 1, and for kind 8 until its first refresh) after its last
// reply; kind 4 rows never age. Pages subscribe to its change lists to redraw.
//
// A large site refreshes thousands of rows a second, so a refresh costs nothing that grows with
// the list: rows are found by MAC through an index, a changed row moves only when its sort key
// puts it elsewhere (its place found by binary search), and the lists report single rows
// inserted, deleted, moved or rewritten. Between BeginUpdate and EndUpdate the count is
// reported once, at the end.
//
// Main thread only: every producer hands its records over on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/callback_list.h"
#include "wizard/camera/dev_info.h"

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
  // first one. Inside BeginUpdate/EndUpdate this waits for the EndUpdate.
  void UpdateDeviceCount();
  // Opens (nested) a batch of changes; the EndUpdate that closes the outermost one runs the
  // UpdateDeviceCount that was asked for inside.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return update_depth_ > 0; }

  int Count() const { return static_cast<int>(rows_.size()); }
  const TDevInfo& Item(int index) const { return *rows_.at(index); }
  TDevInfo& Item(int index) { return *rows_.at(index); }
  // The row's texts as the view shows them: series code, name, IP, HTTP port.
  std::string Caption(int index) const;
  std::string SubItem(int index, int sub) const;

  // The selected row, -1 for none. The selection follows its record through re-sorts.
  int Selected() const;
  // The selected row's record, or null; unlike Selected() it takes no search.
  const TDevInfo* SelectedRecord() const { return selected_; }
  void Select(int index);

  // Sorting (the view's column click and compare handlers).
  void ListViewColumnClick(int column);
  // Negative when row a sorts before row b under the current sort state.
  int ListViewCompare(const TDevInfo& a, const TDevInfo& b) const;
  void AlphaSort();
  int SortColumn() const { return sort_column_; }
  bool SortAscending() const { return sort_ascending_; }

  // What the list reports, to every watcher that holds a subscription (Add); a watcher keeps
  // its subscriptions as members, so it is unhooked when it goes. Row events run as the change
  // happens, so a view that mirrors them stays row for row in step with the list. Only the list
  // notifies.
  platform::os::CallbackList<void(int index)> OnRowInserted;      // a new row at `index`
  platform::os::CallbackList<void(int index)> OnRowDeleted;       // the row at `index` went
  platform::os::CallbackList<void(int from, int to)> OnRowMoved;  // one row moved elsewhere
  // A row's main values were rewritten (after any move); `index` is its place (the page
  // refreshes its detail edits here).
  platform::os::CallbackList<void(int index)> OnRowTextsChanged;
  platform::os::CallbackList<void()> OnSorted;  // the whole list was sorted, or emptied
  platform::os::CallbackList<void(int count)> OnCountChanged;  // UpdateDeviceCount ran
  // Only a row's DDNS texts changed (a reply per camera and pass on a large site, so the row's
  // record is handed over rather than its place, which would take a search).
  platform::os::CallbackList<void(const TDevInfo& record)> OnDdnsRefreshed;
  // A row was selected (-1: none).
  platform::os::CallbackList<void(int index)> OnSelectionChanged;

 private:
  // Lifetime of a refreshed row, by its stored kind.
  static int32_t RefreshTtl(int32_t kind) { return kind == DevKind::kImagia ? 30 : 10; }

  // Where `row` goes among rows_ (which must not hold it) so that the list stays sorted, next
  // to `near` among the rows that sort equal to it (stable placement).
  size_t PlaceOf(const TDevInfo& row, size_t near) const;
  void EraseRow(size_t index);

  std::vector<std::unique_ptr<TDevInfo>> rows_;  // display order
  std::unordered_map<std::string, TDevInfo*> by_mac_;  // every row by its exact MAC text
  const TDevInfo* selected_ = nullptr;
  int update_depth_ = 0;
  bool count_pending_ = false;
  int sort_column_ = kSortIp;
  bool sort_ascending_ = true;
};
