/*
 * Implements the DH-series driver. Search and StopSearch go to a DhSearcher, and SetNetwork goes
 * to DhSetNetwork, both using the driver's own DhOptions. The default constructor creates a hook
 * that delivers results through the application's main-thread dispatcher; the other constructor
 * uses the caller's hook.
 */
#include "wizard/devices/tarn_series.h"

#include <utility>

#include "platform/ui/main_thread.h"

std::shared_ptr<ITarnSeries> TarnDevice;

namespace {

// The application's dispatcher, able to queue, so StopSearch never waits for the main thread.
class QueuingMainThreadHook : public platform::net::MainThreadHook {
 public:
  bool RunOnMainThread(std::function<void()> work) override {
    return platform::ui::RunOnMainThread(std::move(work));
  }
  bool PostToMainThread(std::function<void()> work) override {
    return platform::ui::PostToMainThread(std::move(work));
  }
};

}  // namespace

TTarnSeries::TTarnSeries()
    : own_hook_(std::make_unique<QueuingMainThreadHook>()), searcher_(*own_hook_, dh_options_) {}

TTarnSeries::TTarnSeries(platform::net::MainThreadHook& hook) : searcher_(hook, dh_options_) {}

// The receivers are stopped in the destructor body, which runs before searcher_ and own_hook_ are
// destroyed.
TTarnSeries::~TTarnSeries() { searcher_.Stop(); }

void TTarnSeries::set_dh_options(const DhOptions& options) {
  // SetNetwork reads dh_options_ while searches go through the searcher, so both must get the new
  // options.
  dh_options_ = options;
  searcher_.set_options(options);
}

void TTarnSeries::Search(uint16_t port, SearchCallback callback) {
  searcher_.Search(port, std::move(callback));
}

bool TTarnSeries::SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                             const std::string& password, const TDevInfo& newSettings,
                             const TDevInfo& current) {
  (void)address;
  (void)port;
  (void)current;
  return DhSetNetwork(dh_options_, newSettings, user, password);
}

void TTarnSeries::StopSearch() { searcher_.Stop(); }
