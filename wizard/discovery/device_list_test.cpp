// The device list: refresh rules, lifetimes, identity, sort order and hooks.
#include "wizard/discovery/device_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "wizard/discovery/device_list_test_util.h"

namespace {

// Default MAC of Camera, so every record built without a MAC text lands in the same row and a
// second add refreshes it.
constexpr char kMac[] = "00:11:22:33:44:55";

// The fields besides kind, IP and MAC are fixed, so two calls with the same arguments give equal
// records and a second add counts as an unchanged reply.
TDevInfo Camera(int32_t kind, std::string ip, std::string mac = kMac) {
  TDevInfo d;
  d.Kind = kind;
  d.Mac = std::move(mac);
  d.IP = std::move(ip);
  d.DevName = "cam";
  d.HttpPort = 80;
  d.NetMask = "255.255.255.0";
  return d;
}

// SubItem column 1 is the IP, as the first test shows.
std::vector<std::string> Ips(const DeviceList& list) {
  std::vector<std::string> ips;
  for (int i = 0; i < list.Count(); ++i) ips.push_back(list.SubItem(i, 1));
  return ips;
}

}  // namespace

// A new row's TTL by kind: 30 for kinds 1 and 8, otherwise 10, kind 4 included even though it
// never ages; the caption is the kind's series code.
TEST(DeviceList, NewCameraRowAndLifetime) {
  struct Case {
    int32_t kind;
    int ttl;
  };
  for (const Case& c : {Case{9, 10}, Case{1, 30}, Case{8, 30}, Case{2, 10}, Case{4, 10}}) {
    SCOPED_TRACE(c.kind);
    DeviceList list;
    TDevInfo cam = Camera(c.kind, "10.0.0.5");
    cam.HttpPort = 8080;
    EXPECT_TRUE(list.AddOrUpdateDevice(cam));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0).TTL, c.ttl);
    EXPECT_EQ(list.Caption(0), KindToSeries(c.kind));
    EXPECT_EQ(list.SubItem(0, 0), "cam");
    EXPECT_EQ(list.SubItem(0, 1), "10.0.0.5");
    EXPECT_EQ(list.SubItem(0, 2), "8080");
  }
}

// Kind -1 marks an unfilled record: the add reports false and no row appears.
TEST(DeviceList, UnfilledRecordIsIgnored) {
  DeviceList list;
  EXPECT_FALSE(list.AddOrUpdateDevice(Camera(-1, "10.0.0.5")));
  EXPECT_EQ(list.Count(), 0);
}

// A second reply for the same MAC, one row per case.
TEST(DeviceList, RefreshRules) {
  // Each case lists a row of first_kind, lowers its TTL, hands over `second` with the same MAC,
  // then checks the TTL and which of the two hooks fired.
  struct Case {
    const char* what;
    int32_t first_kind;
    TDevInfo second;
    int ttl_after;
    bool texts_changed;
    bool ddns_refreshed;
  };
  TDevInfo ip_changed = Camera(9, "10.0.0.6");
  TDevInfo dns2_changed = Camera(9, "10.0.0.5");
  dns2_changed.Dns2 = "8.8.4.4";
  TDevInfo ddns_only = Camera(9, "10.0.0.5");
  ddns_only.DdnsId = "id1";
  ddns_only.DdnsPwd = "pw1";
  ddns_only.DdnsServer = "ddns.example";
  ddns_only.Version = "1.2.3";  // not a compared field: ignored with the DDNS refresh
  // A DDNS server without an ID does not count as a DDNS refresh: neither hook fires and the
  // stored server stays empty.
  TDevInfo ddns_no_id = Camera(9, "10.0.0.5");
  ddns_no_id.DdnsServer = "ddns.example";
  // SerialNo is not compared, so a reply differing only there stores nothing.
  TDevInfo serial_only = Camera(9, "10.0.0.5");
  serial_only.SerialNo = "SN";
  // The TTL follows the stored kind after the refresh: kind 8 starts at 30 but any refresh gives
  // 10, and a row whose kind becomes 1 gets 30.
  const Case cases[] = {
      {"identical reply", 9, Camera(9, "10.0.0.5"), 10, false, false},
      {"identical kind 1 keeps 30", 1, Camera(1, "10.0.0.5"), 30, false, false},
      {"kind 8 refresh gives 10", 8, Camera(8, "10.0.0.5"), 10, false, false},
      {"IP changed", 9, ip_changed, 10, true, false},
      {"second DNS changed", 9, dns2_changed, 10, true, false},
      {"kind changed to 1", 9, Camera(1, "10.0.0.5"), 30, true, false},
      {"DDNS only", 9, ddns_only, 10, false, true},
      {"DDNS without ID", 9, ddns_no_id, 10, false, false},
      {"uncompared field only", 9, serial_only, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceList list;
    int texts = 0, ddns = 0, sorts = 0;
    list.AddOrUpdateDevice(Camera(c.first_kind, "10.0.0.5"));
    // TTL 3 is below every expected value, so each case shows that any reply, even an identical
    // one, restores the full lifetime.
    list.Item(0).TTL = 3;
    // The subscriptions are locals, so each ends with its loop pass.
    auto texts_sub = list.OnRowTextsChanged.Add([&](int index) {
      EXPECT_EQ(index, 0);
      ++texts;
    });
    auto ddns_sub = list.OnDdnsRefreshed.Add([&](const TDevInfo& record) {
      // The hook hands over the row's own stored record, not the reply.
      EXPECT_EQ(&record, &list.Item(0));
      ++ddns;
    });
    auto sorts_sub = list.OnSorted.Add([&] { ++sorts; });
    EXPECT_FALSE(list.AddOrUpdateDevice(c.second));
    ASSERT_EQ(list.Count(), 1);
    const TDevInfo& stored = list.Item(0);
    EXPECT_EQ(stored.TTL, c.ttl_after);
    EXPECT_EQ(texts, c.texts_changed ? 1 : 0);
    EXPECT_EQ(sorts, 0) << "a refresh moves its own row at most";
    EXPECT_EQ(ddns, c.ddns_refreshed ? 1 : 0);
    // A changed compared field takes over the whole reply, except the TTL the list sets itself.
    if (c.texts_changed) {
      TDevInfo expected = c.second;
      expected.TTL = c.ttl_after;
      EXPECT_EQ(stored, expected);  // every field taken over
    } else if (c.ddns_refreshed) {
      EXPECT_EQ(stored.DdnsId, c.second.DdnsId);
      EXPECT_EQ(stored.DdnsPwd, c.second.DdnsPwd);
      EXPECT_EQ(stored.DdnsServer, c.second.DdnsServer);
      EXPECT_EQ(stored.Version, "");
    } else {
      EXPECT_EQ(stored.DdnsServer, "");
      EXPECT_EQ(stored.SerialNo, "");
    }
  }
}

// A row with TTL n survives n-1 ticks and goes on the nth, when it reaches exactly 0; kind 4 is
// still there after 100 ticks.
TEST(DeviceList, AgeingRemovesOnTheLastTick) {
  struct Case {
    int32_t kind;
    int ticks_to_live;  // -1: never removed
  };
  for (const Case& c : {Case{9, 10}, Case{1, 30}, Case{8, 30}, Case{4, -1}}) {
    SCOPED_TRACE(c.kind);
    DeviceList list;
    list.AddOrUpdateDevice(Camera(c.kind, "10.0.0.5"));
    const int ticks = c.ticks_to_live < 0 ? 100 : c.ticks_to_live;
    for (int t = 1; t < ticks; ++t) list.Age();
    EXPECT_EQ(list.Count(), 1);
    list.Age();
    EXPECT_EQ(list.Count(), c.ticks_to_live < 0 ? 1 : 0);
  }
}

// Worked: 9 ticks take TTL 10 to 1, the reply sets it back to 10, 9 more leave 1, and the tenth
// removes the row.
TEST(DeviceList, AReplyRestoresTheLifetime) {
  DeviceList list;
  list.AddOrUpdateDevice(Camera(9, "10.0.0.5"));
  for (int t = 0; t < 9; ++t) list.Age();
  list.AddOrUpdateDevice(Camera(9, "10.0.0.5"));
  for (int t = 0; t < 9; ++t) list.Age();
  EXPECT_EQ(list.Count(), 1);
  list.Age();
  EXPECT_EQ(list.Count(), 0);
}

// Three spellings of one address give three rows; lookups match the exact text, letter case
// included.
TEST(DeviceList, IdentityIsTheExactMacText) {
  DeviceList list;
  EXPECT_TRUE(list.AddOrUpdateDevice(Camera(5, "10.0.0.5", "00-1A-2B-3C-4D-5E")));
  EXPECT_TRUE(list.AddOrUpdateDevice(Camera(9, "10.0.0.5", "00:1A:2B:3C:4D:5E")));
  EXPECT_TRUE(list.AddOrUpdateDevice(Camera(9, "10.0.0.5", "00:1a:2b:3c:4d:5e")));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindDeviceByMac("00:1A:2B:3C:4D:5E")->Kind, 9);
  EXPECT_EQ(list.FindDeviceByMac("00:1a:2b:3c:4d:5E"), nullptr);
  EXPECT_EQ(list.FindItemByMac("nothing"), -1);
}

// Under the default ascending IP sort, B goes to row 0 and pushes A to row 1, yet the pointer
// taken while A was alone still names A's row.
TEST(DeviceList, LookupsSurviveResorting) {
  DeviceList list;
  list.AddOrUpdateDevice(Camera(9, "10.0.0.20", "A"));
  TDevInfo* a = list.FindDeviceByMac("A");
  list.AddOrUpdateDevice(Camera(9, "10.0.0.3", "B"));
  list.AddOrUpdateDevice(Camera(9, "10.0.0.100", "C"));
  // The record pointer is the row's own copy and keeps pointing at it after re-sorting.
  EXPECT_EQ(list.FindItemByData(a), list.FindItemByMac("A"));
  EXPECT_EQ(list.FindItemByIp("10.0.0.3"), 0);
  EXPECT_EQ(list.FindItemByIp("10.0.0.30"), -1);
  TDevInfo outside = Camera(9, "10.0.0.20", "A");
  // FindItemByData compares addresses, so an equal record outside the list is not found.
  EXPECT_EQ(list.FindItemByData(&outside), -1);
}

TEST(DeviceList, SortOrders) {
  DeviceList list;
  TDevInfo b = Camera(2, "10.0.0.20", "1");
  b.DevName = "beta";
  TDevInfo a = Camera(9, "10.0.0.3", "2");
  a.DevName = "Alpha";
  TDevInfo c = Camera(5, "10.0.0.100", "3");
  c.DevName = "gamma";
  for (const TDevInfo& d : {b, a, c}) list.AddOrUpdateDevice(d);

  // IP ascending at creation: numeric fields, not text order.
  EXPECT_EQ(Ips(list), (std::vector<std::string>{"10.0.0.3", "10.0.0.20", "10.0.0.100"}));
  // Clicking the current column reverses the direction.
  list.ListViewColumnClick(DeviceList::kSortIp);  // same column: reversed
  EXPECT_FALSE(list.SortAscending());
  EXPECT_EQ(Ips(list), (std::vector<std::string>{"10.0.0.100", "10.0.0.20", "10.0.0.3"}));

  // A different column starts ascending, whatever the previous direction.
  list.ListViewColumnClick(DeviceList::kSortName);  // names, case-insensitive, ascending again
  EXPECT_TRUE(list.SortAscending());
  EXPECT_EQ(list.SubItem(0, 0), "Alpha");
  EXPECT_EQ(list.SubItem(1, 0), "beta");
  EXPECT_EQ(list.SubItem(2, 0), "gamma");

  list.ListViewColumnClick(DeviceList::kSortSeries);
  for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.Caption(i - 1), list.Caption(i));

  // A changed IP re-sorts under the current column.
  list.ListViewColumnClick(DeviceList::kSortIp);
  // From the series sort the first click gives IP ascending; these two reverse it and restore it,
  // so the list ends ascending by IP.
  list.ListViewColumnClick(DeviceList::kSortIp);
  list.ListViewColumnClick(DeviceList::kSortIp);
  TDevInfo moved = a;
  moved.IP = "10.0.0.200";
  list.AddOrUpdateDevice(moved);
  EXPECT_EQ(Ips(list), (std::vector<std::string>{"10.0.0.20", "10.0.0.100", "10.0.0.200"}));
}

TEST(DeviceList, CountSelectionAndClearing) {
  DeviceList list;
  std::vector<int> counts;
  std::vector<int> selections;
  auto count_sub = list.OnCountChanged.Add([&](int n) { counts.push_back(n); });
  auto selection_sub = list.OnSelectionChanged.Add([&](int i) { selections.push_back(i); });
  // On an empty list the count 0 is reported and nothing is selected.
  list.UpdateDeviceCount();
  EXPECT_EQ(counts, std::vector<int>{0});
  EXPECT_EQ(list.Selected(), -1);

  // Outside a batch each add reports the count, giving 0, 1, 2, and the first row is selected
  // since none was.
  list.AddOrUpdateDevice(Camera(9, "10.0.0.20", "A"));
  EXPECT_EQ(list.Selected(), 0);  // the first camera becomes the selected row
  list.AddOrUpdateDevice(Camera(9, "10.0.0.3", "B"));
  // The selection follows its record to its new place.
  EXPECT_EQ(list.Selected(), 1);
  EXPECT_EQ(list.Item(list.Selected()).Mac, "A");
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));

  // Deleting the selected row B leaves no selection, so the count update selects the remaining row
  // A; index 5 does not exist, so that delete changes nothing.
  list.Select(0);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_FALSE(list.DeleteItem(5));
  EXPECT_EQ(list.Selected(), 0);  // the remaining row is selected again
  EXPECT_EQ(list.Item(0).Mac, "A");

  list.ClearDeviceList();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Selected(), -1);
  EXPECT_EQ(counts.back(), 0);
  EXPECT_EQ(selections.back(), -1);
}

namespace {

using testutil::SiteCamera;

constexpr int kSite = 4000;

// The row texts a view would show, kept only through the row hooks.
struct Mirror {
  // Each hook edits the mirror by index only, reading texts from the list at the moment of the
  // event, so the list must already hold the change.
  explicit Mirror(DeviceList& list) : list(list) {
    subscriptions.push_back(list.OnRowInserted.Add([this](int i) {
      rows.insert(rows.begin() + i, Texts(i));
      ++inserted;
    }));
    subscriptions.push_back(list.OnRowDeleted.Add([this](int i) { rows.erase(rows.begin() + i); }));
    // Erase then insert, so `to` is the row's final index.
    subscriptions.push_back(list.OnRowMoved.Add([this](int from, int to) {
      auto row = rows[from];
      rows.erase(rows.begin() + from);
      rows.insert(rows.begin() + to, row);
      moves.emplace_back(from, to);
    }));
    subscriptions.push_back(list.OnRowTextsChanged.Add([this](int i) {
      rows[i] = Texts(i);
      rewritten.push_back(i);
    }));
    // A full sort or emptying gives no row events, so the mirror is rebuilt; this->list names the
    // member, since the lambda does not capture the constructor's parameter of the same name.
    subscriptions.push_back(list.OnSorted.Add([this] {
      rows.clear();
      for (int i = 0; i < this->list.Count(); ++i) rows.push_back(Texts(i));
      ++sorts;
    }));
  }
  std::vector<std::string> Texts(int i) const {
    return {list.Caption(i), list.SubItem(i, 0), list.SubItem(i, 1), list.SubItem(i, 2)};
  }
  bool InStep() const {
    if (static_cast<int>(rows.size()) != list.Count()) return false;
    for (int i = 0; i < list.Count(); ++i) {
      if (rows[i] != Texts(i)) return false;
    }
    return true;
  }
  void Reset() {
    moves.clear();
    rewritten.clear();
    sorts = 0;
    inserted = 0;
  }
  DeviceList& list;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<int, int>> moves;
  std::vector<int> rewritten;
  int sorts = 0;
  int inserted = 0;
  std::vector<platform::os::CallbackSubscription> subscriptions;  // end with the mirror
};

// Holds when no adjacent pair compares greater, so rows that sort equal may stand in any order.
bool Sorted(const DeviceList& list) {
  for (int i = 1; i < list.Count(); ++i) {
    if (list.ListViewCompare(list.Item(i - 1), list.Item(i)) > 0) return false;
  }
  return true;
}

}  // namespace

// Refreshing one camera of a full list touches at most its own row, and moves it only when its
// sort key puts it elsewhere.
TEST(DeviceList, RefreshInALargeListTouchesOnlyItsRow) {
  struct Case {
    const char* what;
    int sort_column;
    int camera;
    const char* name;  // nullptr: unchanged
    const char* ip;    // nullptr: unchanged
    bool rewritten;
    int moved_to;  // -1: stays
  };
  // Under the name sort, "cam1500" sits at 1500; "cam0100x" belongs right after "cam0100".
  const Case cases[] = {
      {"identical reply", DeviceList::kSortName, 1500, nullptr, nullptr, false, -1},
      {"renamed in place", DeviceList::kSortName, 1500, "cam1500b", nullptr, true, -1},
      {"renamed elsewhere", DeviceList::kSortName, 1500, "cam0100x", nullptr, true, 101},
      {"renamed to the end", DeviceList::kSortName, 1500, "zz", nullptr, true, kSite - 1},
      {"renamed under the IP sort", DeviceList::kSortIp, 1500, "aaa", nullptr, true, -1},
      {"new address elsewhere", DeviceList::kSortIp, 1500, nullptr, "10.0.0.0", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceList list;
    // Clicking the current column would reverse it, so only a different column is clicked.
    if (c.sort_column != list.SortColumn()) list.ListViewColumnClick(c.sort_column);
    Mirror mirror(list);
    // 7919 is prime and does not divide 4000, so i * 7919 % 4000 visits every camera once, in a
    // scattered order that inserts rows in the middle.
    for (int i = 0; i < kSite; ++i) list.AddOrUpdateDevice(SiteCamera((i * 7919) % kSite));
    ASSERT_EQ(list.Count(), kSite);
    ASSERT_TRUE(Sorted(list));
    ASSERT_TRUE(mirror.InStep());
    EXPECT_EQ(mirror.sorts, 0) << "a new camera is inserted, the list is not sorted again";
    mirror.Reset();

    TDevInfo reply = SiteCamera(c.camera);
    if (c.name) reply.DevName = c.name;
    if (c.ip) reply.IP = c.ip;
    EXPECT_FALSE(list.AddOrUpdateDevice(reply));
    EXPECT_EQ(mirror.sorts, 0);
    EXPECT_TRUE(Sorted(list));
    EXPECT_TRUE(mirror.InStep());
    const int at = list.FindItemByMac(reply.Mac);
    if (!c.rewritten) {
      EXPECT_TRUE(mirror.rewritten.empty());
      EXPECT_TRUE(mirror.moves.empty());
      continue;
    }
    // Exactly one rewrite, reported at the row's place after any move.
    EXPECT_EQ(mirror.rewritten, std::vector<int>{at});
    if (c.moved_to < 0) {
      EXPECT_TRUE(mirror.moves.empty());
    } else {
      ASSERT_EQ(mirror.moves.size(), 1u);
      EXPECT_EQ(mirror.moves[0].second, c.moved_to);
      EXPECT_EQ(at, c.moved_to);
    }
  }
}

// Two views of one list each see every change; one that goes is unhooked and the other goes on.
TEST(DeviceList, EveryWatcherSeesEveryChangeUntilItGoes) {
  DeviceList list;
  auto first = std::make_unique<Mirror>(list);
  Mirror second(list);
  for (int i = 0; i < 50; ++i) list.AddOrUpdateDevice(SiteCamera((i * 7) % 50));
  EXPECT_EQ(first->inserted, 50);
  EXPECT_EQ(second.inserted, 50);
  EXPECT_TRUE(first->InStep());
  EXPECT_TRUE(second.InStep());

  // Destroying the first mirror ends its subscriptions; the list goes on notifying the second.
  first.reset();
  int counts = 0;
  {
    auto count_sub = list.OnCountChanged.Add([&](int) { ++counts; });
    list.ListViewColumnClick(DeviceList::kSortName);
    for (int tick = 0; tick < 10; ++tick) list.Age();
  }
  EXPECT_EQ(counts, 10);
  list.ClearDeviceList();
  EXPECT_EQ(counts, 10) << "a subscription that ended hears nothing more";
  EXPECT_TRUE(second.InStep());
  EXPECT_EQ(list.Count(), 0);
}

// A view kept only through the row hooks stays in step through adding, refreshing, ageing,
// deleting and sorting; the count is reported once per batch.
TEST(DeviceList, RowHooksKeepAMirrorInStep) {
  DeviceList list;
  Mirror mirror(list);
  std::vector<int> counts;
  auto count_sub = list.OnCountChanged.Add([&](int n) { counts.push_back(n); });
  // Within the batch no count is reported; EndUpdate reports it once. 31 and 500 share no factor,
  // so every camera is added once.
  list.BeginUpdate();
  for (int i = 0; i < 500; ++i) list.AddOrUpdateDevice(SiteCamera((i * 31) % 500));
  EXPECT_TRUE(counts.empty()) << "the count waits for the end of the batch";
  list.EndUpdate();
  EXPECT_EQ(counts, std::vector<int>{500});
  EXPECT_TRUE(mirror.InStep());

  // Every third camera answers again with a new name, the others go quiet.
  for (int tick = 0; tick < 10; ++tick) {
    // i = 0, 3, ..., 498 gives 167 cameras; each round refreshes them before ageing all rows, and
    // after 10 rounds only those 167 are expected to remain.
    for (int i = 0; i < 500; i += 3) {
      TDevInfo again = SiteCamera(i);
      // The name changes with the tick, so most refreshes rewrite the row's texts.
      again.DevName = "n" + std::to_string((i * 13 + tick) % 97);
      list.AddOrUpdateDevice(again);
    }
    list.Age();
    ASSERT_TRUE(mirror.InStep()) << "tick " << tick;
  }
  EXPECT_EQ(list.Count(), 167);
  // Only 97 names are shared among 167 rows, so many sort equal and Sorted accepts them in any
  // order.
  list.ListViewColumnClick(DeviceList::kSortName);
  EXPECT_TRUE(Sorted(list));
  EXPECT_TRUE(mirror.InStep());
  EXPECT_TRUE(list.DeleteItem(40));
  EXPECT_TRUE(mirror.InStep());
  // The mirror must end empty too, through the row or sort hooks.
  list.ClearDeviceList();
  EXPECT_TRUE(mirror.InStep());
}
