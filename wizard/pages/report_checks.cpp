/*
 * Keeps a page's DDNS checks alive until they end. Start makes the new check the latest, cuts the
 * previous latest off from its handlers, and frees the checks that have finished. The destructor
 * stops every check and then frees them all. TCheckBusySign polls Running on a timer so the page's
 * sign follows the latest check. ShowReportLine turns each report into a new line or a rewrite of
 * the last line.
 */
#include "wizard/pages/report_checks.h"

#include <algorithm>

TReportChecks::~TReportChecks() {
  // All stop together, then each is waited for.
  for (const auto& check : checks_) check->Terminate();
  checks_.clear();
}

void TReportChecks::Detach() {
  if (latest_) {
    latest_->SetReportHandler(nullptr);
    latest_->SetEndHandler(nullptr);
  }
}

TDdnsReportThread* TReportChecks::Start(std::unique_ptr<TDdnsReportThread> check,
                                        TDdnsReportThread::ReportHandler handler,
                                        TDdnsReportThread::ReportHandler ended) {
  // Detaching first means late reports from the previous check never reach handlers that now serve
  // the new one.
  Detach();
  // Checks that ended are freed; running ones finish unheard.
  std::erase_if(checks_,
                [](const std::unique_ptr<TDdnsReportThread>& t) { return t->Finished(); });
  check->SetReportHandler(std::move(handler));
  check->SetEndHandler(std::move(ended));
  latest_ = check.get();
  checks_.push_back(std::move(check));
  // The check is stored and made the latest before Resume, so Running is already true when the
  // page calls Started right after this.
  latest_->Resume();
  return latest_;
}

TCheckBusySign::TCheckBusySign(TComponent* page, const TReportChecks& checks, TImage* sign)
    : checks_(checks), sign_(sign), timer_(Create<TTimer>(page)) {
  timer_->SetInterval(200);
  timer_->SetEnabled(false);
  timer_->OnTimer = [this] { Update(); };
  sign_->Hide();
}

void TCheckBusySign::Started() {
  Update();
  // The timer only runs while the latest check is still going; Update stops it as soon as that
  // check has finished.
  timer_->SetEnabled(checks_.Running());
}

void TCheckBusySign::Update() {
  const bool running = checks_.Running();
  sign_->SetVisible(running);
  if (!running) timer_->SetEnabled(false);
}

bool ShowReportLine(TMemo& box, const TDdnsReportThread& Thread) {
  // Status 0 starts a new line. Later reports then rewrite that line in place, so a check shows as
  // one line that changes as it goes.
  if (Thread.Status() == 0) {
    box.AddLine(Thread.Line());
    return false;
  }
  box.SetLine(box.LineCount() - 1, Thread.Line());
  return Thread.Status() == 2;
}
