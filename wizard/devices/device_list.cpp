/*
 * Keeps the camera rows as owned records in display order and finds them by linear scans.
 * AddOrUpdateDevice either appends a record and re-sorts the whole list, or rewrites a known row
 * and fires a hook for the page. Age counts rows down and removes the expired ones. Clearing,
 * deleting, ageing and adding a row all end in UpdateDeviceCount, which also selects row 0 when
 * nothing is selected. The selection is held as a record pointer, so Selected finds its index
 * again by searching after every sort.
 */
#include "wizard/devices/device_list.h"

#include <algorithm>
#include <cctype>

#include "foundation/tools_net.h"

namespace {

// Bytes are lowercased through unsigned char, which keeps values above 127 from reaching tolower
// as negatives. When one text is a prefix of the other, the shorter sorts first: "cam" comes
// before "Cam2".
int CompareTextNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The fields whose change rewrites a known row, in the order they are compared.
bool MainValuesDiffer(const TDevInfo& s, const TDevInfo& r) {
  return s.IP != r.IP || s.DevName != r.DevName || s.HttpPort != r.HttpPort || s.Kind != r.Kind ||
         s.NetMask != r.NetMask || s.Gateway != r.Gateway || s.Dns1 != r.Dns1 || s.Dns2 != r.Dns2 ||
         s.DataPort != r.DataPort || s.IPMode != r.IPMode;
}

}  // namespace

bool DeviceList::AddOrUpdateDevice(const TDevInfo& record) {
  if (record.Kind == DevKind::kNone) return false;
  const int index = FindItemByMac(record.Mac);
  if (index >= 0) {
    TDevInfo& stored = *rows_[index];
    // The TTL is renewed from the stored kind whether or not anything else changes. If the main
    // values differ, the assignment below also copies the record's TTL, so it is computed again
    // from the new kind.
    stored.TTL = RefreshTtl(stored.Kind);
    if (MainValuesDiffer(stored, record)) {
      // The record's address is taken before sorting because AlphaSort swaps the unique_ptrs and
      // not the records. The pointer therefore still finds the row's new index afterwards.
      const TDevInfo* self = &stored;
      stored = record;
      stored.TTL = RefreshTtl(stored.Kind);
      AlphaSort();
      if (OnRowTextsChanged) OnRowTextsChanged(FindItemByData(self));
    } else if ((stored.DdnsId != record.DdnsId || stored.DdnsPwd != record.DdnsPwd ||
                stored.DdnsServer != record.DdnsServer) &&
               !record.DdnsId.empty()) {
      // DDNS fields are copied only when the incoming ID is non-empty, so a reply without DDNS
      // data never blanks stored values. index is still valid here because nothing was re-sorted.
      stored.DdnsId = record.DdnsId;
      stored.DdnsPwd = record.DdnsPwd;
      stored.DdnsServer = record.DdnsServer;
      if (OnDdnsRefreshed) OnDdnsRefreshed(index);
    }
    // A known MAC returns false in every branch, including when only the TTL was renewed.
    return false;
  }

  auto copy = std::make_unique<TDevInfo>(record);
  // A kind-8 camera's first lifetime is the long one; its refreshes give the short one.
  copy->TTL = (copy->Kind == DevKind::kImagia || copy->Kind == DevKind::kBin) ? 30 : 10;
  // The new row is appended and then the whole list is re-sorted. UpdateDeviceCount then reports
  // the new count and selects row 0 if nothing is selected.
  rows_.push_back(std::move(copy));
  AlphaSort();
  UpdateDeviceCount();
  return true;
}

int DeviceList::FindItemByMac(std::string_view mac) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->Mac == mac) return static_cast<int>(i);
  }
  return -1;
}

int DeviceList::FindItemByIp(std::string_view ip) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->IP == ip) return static_cast<int>(i);
  }
  return -1;
}

TDevInfo* DeviceList::FindDeviceByMac(std::string_view mac) {
  const int index = FindItemByMac(mac);
  return index < 0 ? nullptr : rows_[index].get();
}

int DeviceList::FindItemByData(const TDevInfo* record) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == record) return static_cast<int>(i);
  }
  return -1;
}

void DeviceList::ClearDeviceList() {
  const bool had_selection = selected_ != nullptr;
  selected_ = nullptr;
  rows_.clear();
  if (had_selection && OnSelectionChanged) OnSelectionChanged(-1);
  UpdateDeviceCount();
}

bool DeviceList::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return false;
  const bool was_selected = rows_[index].get() == selected_;
  if (was_selected) selected_ = nullptr;
  rows_.erase(rows_.begin() + index);
  if (was_selected && OnSelectionChanged) OnSelectionChanged(-1);
  UpdateDeviceCount();
  return true;
}

void DeviceList::Age() {
  bool lost_selection = false;
  // Walking from the last row to the first lets erase remove row i without shifting any row still
  // to be visited.
  for (int i = Count() - 1; i >= 0; --i) {
    TDevInfo& row = *rows_[i];
    if (row.Kind == DevKind::kLibrary) continue;
    --row.TTL;
    if (row.TTL == 0) {
      // The selection hook waits until after the loop, so it fires once with -1 and the list
      // already in its final state.
      if (rows_[i].get() == selected_) {
        selected_ = nullptr;
        lost_selection = true;
      }
      rows_.erase(rows_.begin() + i);
    }
  }
  if (lost_selection && OnSelectionChanged) OnSelectionChanged(-1);
  UpdateDeviceCount();
}

void DeviceList::UpdateDeviceCount() {
  if (OnCountChanged) OnCountChanged(Count());
  // A list with rows therefore always ends up with a selection; Select(0) fires OnSelectionChanged
  // with 0.
  if (!rows_.empty() && selected_ == nullptr) Select(0);
}

std::string DeviceList::Caption(int index) const { return KindToSeries(Item(index).Kind); }

std::string DeviceList::SubItem(int index, int sub) const {
  const TDevInfo& r = Item(index);
  switch (sub) {
    case 0:
      return r.DevName;
    case 1:
      return r.IP;
    case 2:
      return std::to_string(r.HttpPort);
    default:
      return "";
  }
}

int DeviceList::Selected() const { return selected_ ? FindItemByData(selected_) : -1; }

void DeviceList::Select(int index) {
  const TDevInfo* target = (index >= 0 && index < Count()) ? rows_[index].get() : nullptr;
  // Selecting the row that is already selected, or -1 when nothing is selected, fires no hook.
  if (target == selected_) return;
  selected_ = target;
  if (OnSelectionChanged) OnSelectionChanged(Selected());
}

void DeviceList::ListViewColumnClick(int column) {
  // Clicking the current column flips the direction, while a new column always starts ascending.
  if (column == sort_column_) {
    sort_ascending_ = !sort_ascending_;
  } else {
    sort_column_ = column;
    sort_ascending_ = true;
  }
  AlphaSort();
}

int DeviceList::ListViewCompare(const TDevInfo& a, const TDevInfo& b) const {
  int result = 0;
  switch (sort_column_) {
    case kSortSeries:
      result = CompareTextNoCase(KindToSeries(a.Kind), KindToSeries(b.Kind));
      break;
    case kSortName:
      result = CompareTextNoCase(a.DevName, b.DevName);
      break;
    case kSortIp:
      result = TTools_Net::CompareVersion(a.IP, b.IP);
      break;
    default:
      break;
  }
  // Descending order negates the result, so rows that compare 0 stay equal in both directions.
  return sort_ascending_ ? result : -result;
}

void DeviceList::AlphaSort() {
  // A plain insertion sort: the list holds a few dozen rows, and it stays in bounds even when
  // camera-supplied addresses make the comparison inconsistent.
  for (size_t i = 1; i < rows_.size(); ++i) {
    // The strict < 0 stops at an equal row, so rows that compare equal keep their previous
    // relative order.
    for (size_t j = i; j > 0 && ListViewCompare(*rows_[j], *rows_[j - 1]) < 0; --j) {
      std::swap(rows_[j], rows_[j - 1]);
    }
  }
  if (OnSorted) OnSorted();
}
