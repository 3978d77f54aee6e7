// tarn_series.h
//
// The series driver of the "DH" cameras (device kind 9): every operation the wizard performs on
// such a camera, behind the interface ITarnSeries. The program holds one instance, TarnDevice,
// from start-up to its end.
//
// Search and SetNetwork speak the "DH" protocol over UDP (dh_protocol.h). The searcher's
// receivers belong to the driver: StopSearch (and the destructor) joins them, and no callback
// runs after StopSearch returned, so a page that owns the callback calls it before it goes.
//
// Main thread, except where an operation says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/udp_listener.h"
#include "wizard/devices/dev_info.h"
#include "wizard/devices/dh_protocol.h"

class ITarnSeries {
 public:
  using SearchCallback = std::function<void(const TDevInfo&)>;

  virtual ~ITarnSeries() = default;

  // Broadcasts the "DH" probe to `port` and hands every reply, as a record, to `callback` on
  // the main thread. Returns at once.
  virtual void Search(uint16_t port, SearchCallback callback) = 0;
  // Broadcasts the set request built from `newSettings` and the login; true when the first
  // acknowledgement accepts. `address`, `port` and `current` are not used: the request always
  // goes by broadcast to port 8600.
  virtual bool SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                          const std::string& password, const TDevInfo& newSettings,
                          const TDevInfo& current) = 0;
  // Ends the search receivers; their pending records are dropped.
  virtual void StopSearch() = 0;
};

class TTarnSeries : public ITarnSeries {
 public:
  // Delivers search results through the application's main-thread dispatcher.
  TTarnSeries();
  // Delivers them through `hook`, which must outlive the driver.
  explicit TTarnSeries(platform::net::MainThreadHook& hook);
  ~TTarnSeries() override;
  TTarnSeries(const TTarnSeries&) = delete;
  TTarnSeries& operator=(const TTarnSeries&) = delete;

  void Search(uint16_t port, SearchCallback callback) override;
  bool SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                  const std::string& password, const TDevInfo& newSettings,
                  const TDevInfo& current) override;
  void StopSearch() override;

  // Ports and waits of the "DH" protocol (tests move them).
  const DhOptions& dh_options() const { return dh_options_; }
  void set_dh_options(const DhOptions& options);
  // Search receivers still running.
  int SearchesRunning() const { return searcher_.Running(); }

 private:
  std::unique_ptr<platform::net::MainThreadHook> own_hook_;
  DhOptions dh_options_;
  DhSearcher searcher_;
};

// The program's single driver, made at start-up and released at its end.
extern std::shared_ptr<ITarnSeries> TarnDevice;
