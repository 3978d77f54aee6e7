// report_checks.h
//
// The outside-access checks a page runs (the DDNS and port-forwarding steps): every showing
// and every Redetect starts a new check and detaches the handler of the one before, which
// runs on to its end unheard. The page keeps every check it started until it ended; dropping
// the set stops them all and waits for them (a request under way is waited out).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/main_thread.h"
#include "wizard/checks/ddns_check_thread.h"

class TReportChecks {
 public:
  TReportChecks() = default;
  ~TReportChecks();
  TReportChecks(const TReportChecks&) = delete;
  TReportChecks& operator=(const TReportChecks&) = delete;

  // The hand-over to the main thread the page's checks are made with.
  platform::net::MainThreadHook& MainThread() { return main_thread_; }

  // Detaches the latest check, frees the ones that ended, and starts `check` reporting to
  // `handler` (and its end to `ended`, when given). Returns the check, now the latest.
  TDdnsReportThread* Start(std::unique_ptr<TDdnsReportThread> check,
                           TDdnsReportThread::ReportHandler handler,
                           TDdnsReportThread::ReportHandler ended = nullptr);
  // The latest check reports no more.
  void Detach();
  // The check last started (null before the first).
  TDdnsReportThread* Latest() const { return latest_; }
  // Whether the latest check is still under way.
  bool Running() const { return latest_ && !latest_->Finished(); }

 private:
  platform::ui::QtMainThreadHook main_thread_;  // outlives the checks
  std::vector<std::unique_ptr<TDdnsReportThread>> checks_;
  TDdnsReportThread* latest_ = nullptr;
};

// A page's busy sign for its checks: shown from the start of a check until the latest check has
// ended, however it ended (looked at five times a second while one runs).
class TCheckBusySign {
 public:
  // `sign` and the timer made here belong to `page`; `checks` outlives this.
  TCheckBusySign(TComponent* page, const TReportChecks& checks, TImage* sign);
  // Call after a check was started.
  void Started();
  // Shows or hides the sign as the latest check runs or not.
  void Update();

 private:
  const TReportChecks& checks_;
  TImage* sign_;
  TTimer* timer_;
};

// Puts a check's report into `box`: status 0 appends its line, 1 and 2 replace the last line.
// True for status 2, the check's success.
bool ShowReportLine(TMemo& box, const TDdnsReportThread& Thread);
