// The device list on a large site: listing 4,000 cameras from empty, and refreshing a listed
// camera whose reply did not change (what every pass does for every camera), under the name and
// the address sort.
#include <benchmark/benchmark.h>

#include <vector>

#include "wizard/discovery/device_list.h"
#include "wizard/discovery/device_list_test_util.h"

namespace {

constexpr int kSite = 4000;

std::vector<TDevInfo> Site() {
  std::vector<TDevInfo> site;
  for (int i = 0; i < kSite; ++i) site.push_back(testutil::SiteCamera((i * 7919) % kSite));
  return site;
}

void BM_ListASite(benchmark::State& state) {
  const std::vector<TDevInfo> site = Site();
  for (auto _ : state) {
    DeviceList list;
    if (state.range(0) != list.SortColumn()) list.ListViewColumnClick(state.range(0));
    for (const TDevInfo& camera : site) list.AddOrUpdateDevice(camera);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * kSite);
}
BENCHMARK(BM_ListASite)->Arg(DeviceList::kSortName)->Arg(DeviceList::kSortIp)->Unit(benchmark::kMillisecond);

void BM_RefreshUnchanged(benchmark::State& state) {
  const std::vector<TDevInfo> site = Site();
  DeviceList list;
  if (state.range(0) != list.SortColumn()) list.ListViewColumnClick(state.range(0));
  for (const TDevInfo& camera : site) list.AddOrUpdateDevice(camera);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.AddOrUpdateDevice(site[i]));
    i = (i + 1) % site.size();
  }
}
BENCHMARK(BM_RefreshUnchanged)->Arg(DeviceList::kSortName)->Arg(DeviceList::kSortIp);

}  // namespace
