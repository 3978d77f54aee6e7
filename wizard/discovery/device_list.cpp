/*
 * Keeps the camera rows in display order with a MAC index, by_mac_, beside them, and keeps the
 * order sorted incrementally. New and changed rows are placed by binary search instead of by
 * re-sorting the whole list. Each change fires a specific hook: inserted, moved, deleted, texts
 * changed, DDNS refreshed or sorted. Count changes go through UpdateDeviceCount, which BeginUpdate
 * and EndUpdate can defer. rows_ and by_mac_ must change together, as the insert path, EraseRow
 * and ClearDeviceList do. Adding, clearing, deleting, ageing and selecting check that they run on
 * the main thread.
 */
#include "wizard/discovery/device_list.h"

#include <algorithm>
#include <cctype>

#include "foundation/tools_net.h"
#include "platform/os/thread_check.h"

namespace {

// Lowercases each byte through unsigned char. When one text is a prefix of the other, the shorter
// sorts first: "cam" comes before "Cam2".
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
  CHECK_ON_MAIN_THREAD();
  if (record.Kind == DevKind::kNone) return false;
  // The by_mac_ lookup replaces a scan of rows_.
  const auto known = by_mac_.find(record.Mac);
  if (known != by_mac_.end()) {
    TDevInfo& stored = *known->second;
    stored.TTL = RefreshTtl(stored.Kind);
    if (MainValuesDiffer(stored, record)) {
      // Overwriting in place keeps the record's address, so by_mac_ and selected_ still point at
      // it. The Mac cannot change here because it was the lookup key.
      stored = record;
      stored.TTL = RefreshTtl(stored.Kind);
      // Re-sorting a sorted list in which one row changed moves at most that row.
      const size_t from = static_cast<size_t>(FindItemByData(&stored));
      // The row counts as in order when it sorts no earlier than its left neighbour and no later
      // than its right one. Sorting by IP, a row whose new IP still falls between its neighbours
      // neither moves nor fires OnRowMoved.
      const bool in_order =
          (from == 0 || ListViewCompare(*rows_[from - 1], stored) <= 0) &&
          (from + 1 == rows_.size() || ListViewCompare(stored, *rows_[from + 1]) <= 0);
      size_t to = from;
      if (!in_order) {
        // The row is taken out before PlaceOf, so the binary searches run over the remaining rows,
        // which are still sorted. from is passed as the preferred place among equal rows.
        std::unique_ptr<TDevInfo> row = std::move(rows_[from]);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from));
        to = PlaceOf(*row, from);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
        // OnRowMoved fires only when the index changed. OnRowTextsChanged then reports the final
        // index in either case.
        if (to != from) OnRowMoved.Notify(static_cast<int>(from), static_cast<int>(to));
      }
      OnRowTextsChanged.Notify(static_cast<int>(to));
    } else if ((stored.DdnsId != record.DdnsId || stored.DdnsPwd != record.DdnsPwd ||
                stored.DdnsServer != record.DdnsServer) &&
               !record.DdnsId.empty()) {
      stored.DdnsId = record.DdnsId;
      stored.DdnsPwd = record.DdnsPwd;
      stored.DdnsServer = record.DdnsServer;
      // The hook gets the record itself, because no index was computed on this path.
      OnDdnsRefreshed.Notify(stored);
    }
    return false;
  }

  auto copy = std::make_unique<TDevInfo>(record);
  // A kind-8 camera's first lifetime is the long one; its refreshes give the short one.
  copy->TTL = (copy->Kind == DevKind::kImagia || copy->Kind == DevKind::kBin) ? 30 : 10;
  // Where appending and sorting would put it: after the rows that sort equal to it.
  const size_t at = PlaceOf(*copy, rows_.size());
  // The index entry is made while copy still holds the pointer. Moving the unique_ptr into rows_
  // leaves the record's address unchanged.
  by_mac_.emplace(copy->Mac, copy.get());
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  // The insert hook fires before UpdateDeviceCount, so the view already has the row when the count
  // hook and a possible Select(0) refer to it.
  OnRowInserted.Notify(static_cast<int>(at));
  UpdateDeviceCount();
  return true;
}

size_t DeviceList::PlaceOf(const TDevInfo& row, size_t near) const {
  // The rows that sort equal to `row` are [lo, hi); a stable sort keeps `near` among them.
  size_t lo = 0, hi = rows_.size();
  // A new row goes after all of them; only the upper end is needed.
  if (near < rows_.size()) {
    // Lower bound: the first row that does not sort before `row`.
    size_t first = 0, count = rows_.size();
    while (count > 0) {
      const size_t half = count / 2;
      if (ListViewCompare(*rows_[first + half], row) < 0) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    lo = first;
  }
  {
    // Upper bound: the first row that sorts after `row`.
    size_t first = 0, count = rows_.size();
    while (count > 0) {
      const size_t half = count / 2;
      if (ListViewCompare(row, *rows_[first + half]) >= 0) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    hi = std::max(first, lo);  // a comparison that is not consistent may cross them
  }
  // Example, sorting by IP over rows 1, 2, 2, 3. For a new row 2, near is 4, lo stays 0 and hi is
  // 3, so the result is 3, after the existing 2s. For a moved row 3 with near 1, lo is 3 and hi is
  // 4, so the result is 3.
  return std::clamp(near, lo, hi);
}

void DeviceList::EraseRow(size_t index) {
  // The index entry goes first, while rows_[index] still exists to supply its Mac.
  by_mac_.erase(rows_[index]->Mac);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  OnRowDeleted.Notify(static_cast<int>(index));
}

int DeviceList::FindItemByMac(std::string_view mac) const {
  // The key lookup gives the record, and the row index is then found by scanning rows_ for that
  // pointer.
  const auto it = by_mac_.find(std::string(mac));
  return it == by_mac_.end() ? -1 : FindItemByData(it->second);
}

int DeviceList::FindItemByIp(std::string_view ip) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->IP == ip) return static_cast<int>(i);
  }
  return -1;
}

TDevInfo* DeviceList::FindDeviceByMac(std::string_view mac) {
  const auto it = by_mac_.find(std::string(mac));
  return it == by_mac_.end() ? nullptr : it->second;
}

int DeviceList::FindItemByData(const TDevInfo* record) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == record) return static_cast<int>(i);
  }
  return -1;
}

void DeviceList::ClearDeviceList() {
  CHECK_ON_MAIN_THREAD();
  const bool had_selection = selected_ != nullptr;
  selected_ = nullptr;
  // rows_ and by_mac_ are cleared together, and OnSorted stands in for per-row deletions so the
  // view redraws everything.
  rows_.clear();
  by_mac_.clear();
  OnSorted.Notify();
  if (had_selection) OnSelectionChanged.Notify(-1);
  UpdateDeviceCount();
}

bool DeviceList::DeleteItem(int index) {
  CHECK_ON_MAIN_THREAD();
  if (index < 0 || index >= Count()) return false;
  const bool was_selected = rows_[index].get() == selected_;
  if (was_selected) selected_ = nullptr;
  EraseRow(static_cast<size_t>(index));
  if (was_selected) OnSelectionChanged.Notify(-1);
  UpdateDeviceCount();
  return true;
}

void DeviceList::Age() {
  CHECK_ON_MAIN_THREAD();
  bool lost_selection = false;
  // Going backwards, each OnRowDeleted from EraseRow carries an index that is valid at the moment
  // it fires.
  for (int i = Count() - 1; i >= 0; --i) {
    TDevInfo& row = *rows_[i];
    if (row.Kind == DevKind::kLibrary) continue;
    --row.TTL;
    if (row.TTL == 0) {
      if (rows_[i].get() == selected_) {
        selected_ = nullptr;
        lost_selection = true;
      }
      EraseRow(static_cast<size_t>(i));
    }
  }
  if (lost_selection) OnSelectionChanged.Notify(-1);
  UpdateDeviceCount();
}

void DeviceList::UpdateDeviceCount() {
  // Inside BeginUpdate and EndUpdate, the count report and the auto-selection are postponed. Any
  // number of calls collapse into one at the outermost EndUpdate.
  if (update_depth_ > 0) {
    count_pending_ = true;
    return;
  }
  OnCountChanged.Notify(Count());
  if (!rows_.empty() && selected_ == nullptr) Select(0);
}

void DeviceList::BeginUpdate() { ++update_depth_; }

void DeviceList::EndUpdate() {
  // An EndUpdate at depth 0 is ignored, and only the call that brings the depth to 0 flushes.
  // Example: Begin, Begin, Age, End leaves depth 1 and does nothing; the second End reaches 0 and
  // sends one OnCountChanged.
  if (update_depth_ == 0 || --update_depth_ > 0) return;
  if (count_pending_) {
    count_pending_ = false;
    UpdateDeviceCount();
  }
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
  CHECK_ON_MAIN_THREAD();
  const TDevInfo* target = (index >= 0 && index < Count()) ? rows_[index].get() : nullptr;
  if (target == selected_) return;
  selected_ = target;
  // The hook receives the index recomputed from the pointer, which is -1 when nothing is selected.
  OnSelectionChanged.Notify(Selected());
}

void DeviceList::ListViewColumnClick(int column) {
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
  return sort_ascending_ ? result : -result;
}

void DeviceList::AlphaSort() {
  // A stable merge sort that only ever indexes within the list, so camera-supplied addresses
  // that make the comparison inconsistent cannot lead it astray.
  std::vector<std::unique_ptr<TDevInfo>> scratch(rows_.size());
  // Merges from the bottom up: runs of width 1, 2, 4 and so on are merged in pairs into scratch,
  // then the buffers swap. Five rows take passes of width 1, 2 and 4.
  for (size_t width = 1; width < rows_.size(); width *= 2) {
    for (size_t lo = 0; lo < rows_.size(); lo += 2 * width) {
      // mid and hi are clamped, so the last run may be short or have no right half. In that case
      // the copy loops below move it unchanged.
      const size_t mid = std::min(lo + width, rows_.size());
      const size_t hi = std::min(lo + 2 * width, rows_.size());
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        // Take from the right run only when strictly before: equal rows keep their order.
        scratch[out++] =
            std::move(ListViewCompare(*rows_[b], *rows_[a]) < 0 ? rows_[b++] : rows_[a++]);
      }
      while (a < mid) scratch[out++] = std::move(rows_[a++]);
      while (b < hi) scratch[out++] = std::move(rows_[b++]);
    }
    // After the swap, scratch holds the moved-from pointers of the earlier pass, and the next pass
    // overwrites every one of their slots.
    rows_.swap(scratch);
  }
  OnSorted.Notify();
}
