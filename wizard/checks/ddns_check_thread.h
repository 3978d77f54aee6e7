// ddns_check_thread.h
//
// The two checks of a camera's outside access, each on a thread of its own that reports its
// progress line by line to the page that started it:
// - TCheckDDNSThread reads the camera's DDNS settings in the way of its protocol kind, then
//   asks the DDNS service whether the account is registered and online (DdnsRegistrationCheck);
// - TCheckFortwordThread asks the service whether the camera's web server can be reached from
//   the Internet at the address the service knows.
//
// Report status: 0 appends the line, 1 replaces the last line, 2 replaces it and means success.
//
// Life: a page makes the thread over the main-thread hand-over it injects, sets its report
// handler and calls Resume; the check runs once.
// The page keeps the object and frees it; freeing it (or Terminate) makes the check stop and
// report nothing more (an HTTP request under way to the camera or the service is cancelled
// within about a second; the series driver's and the CTP requests end at their own time-outs),
// and the destructor waits for the thread.
//
// Threads: ReportLine hands the line to the main thread (through the injected hook, which must
// outlive the object) and waits until the handler returned;
// the handler is set, cleared and looked up on the main thread only. Execute may also be run on
// the main thread itself (tests): the handler then runs inline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/mutex.h"
#include "platform/net/main_thread_hook.h"
#include "wizard/camera/dev_info.h"

class TDdnsReportThread {
 public:
  using ReportHandler = std::function<void(TDdnsReportThread& Thread)>;

  explicit TDdnsReportThread(platform::net::MainThreadHook& MainThread);
  virtual ~TDdnsReportThread();
  TDdnsReportThread(const TDdnsReportThread&) = delete;
  TDdnsReportThread& operator=(const TDdnsReportThread&) = delete;

  // Sets the page's report handler; an empty one detaches. Main thread.
  void SetReportHandler(ReportHandler Handler) { handler_ = std::move(Handler); }
  // Sets the page's handler for the check's end: it runs on the main thread once Execute has
  // returned (after the last report), unless the check was stopped. Empty detaches. Main
  // thread.
  void SetEndHandler(ReportHandler Handler) { end_handler_ = std::move(Handler); }
  // Stores the line and runs the handler on the main thread, when one is set and the check was
  // not stopped; returns when it has run.
  void ReportLine(int32_t Status, const std::string& Line);
  int32_t Status() const { return status_; }
  const std::string& Line() const { return line_; }

  // Starts the check (once).
  void Resume();
  // The check itself, on the calling thread.
  virtual void Execute() = 0;
  // Asks the check to stop at its next step; wakes a pause.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // Set by Terminate; requests of the check are cancelled by it.
  const std::atomic<bool>* StopSignal() const { return &terminated_; }
  bool Finished() const { return finished_.load(); }
  // Stops the check (as Terminate) and waits until the thread has ended; nothing when it
  // never started.
  void WaitFor();

 protected:
  // Sleeps `ms`, or less when Terminate comes first. False when terminated.
  bool Pause(int ms);

 private:
  // Runs the report handler (or, for `end`, the end handler) on the main thread and waits.
  void HandOver(bool end);

  platform::net::MainThreadHook& main_thread_;
  ReportHandler handler_;      // main thread only
  ReportHandler end_handler_;  // main thread only
  int32_t status_ = 0;
  std::string line_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  platform::os::Mutex mutex_;
  platform::os::CondVar wake_;
  // Reset by the destructor: a hand-over still queued for the main thread then does nothing.
  std::shared_ptr<int> alive_ GUARDED_BY(mutex_) = std::make_shared<int>(0);
  std::thread thread_;
};

// The DDNS registration check of a camera (the DDNS step).
class TCheckDDNSThread : public TDdnsReportThread {
 public:
  // Copies kind, DDNS server, ID and password, IP and HTTP port of `Device`.
  TCheckDDNSThread(platform::net::MainThreadHook& MainThread, const TDevInfo& Device,
                   std::string BaseUrl, std::string User, std::string Password);
  ~TCheckDDNSThread() override;

  void Execute() override;
  // Reads the settings of a kind-9 camera through the series driver, then checks.
  void CheckDdnsTarn();
  // Asks a kind-5 camera for its service state over CTP.
  void CheckDdnsCtp();
  // Asks the DDNS service about the account in server_, id_ and password_.
  void DdnsRegistrationCheck();

  int ConfigTimeoutMs = 5000;  // the kind-2 settings read

 private:
  void CheckDdnsCgi();

  int32_t kind_;
  std::string base_url_;
  std::string user_;
  std::string password_;
  std::string ip_;
  int32_t http_port_;
  std::string service_;
  std::string server_;
  std::string port_;
  std::string id_;
  std::string ddns_password_;
};

// The outside-reachability check of a camera (the port-forwarding step).
class TCheckFortwordThread : public TDdnsReportThread {
 public:
  TCheckFortwordThread(platform::net::MainThreadHook& MainThread, std::string Server,
                       std::string OuterUrl, std::string User, std::string Password,
                       std::string DdnsId);
  ~TCheckFortwordThread() override;

  void Execute() override;
  // One checkurl.asp request: 0 reachable, 1 answered otherwise, 2 no answer.
  int CheckUrlOnce(const std::string& Url);

  int RetryPauseMs = 500;  // after a failed try

 private:
  std::string server_;
  std::string outer_url_;
  std::string user_;
  std::string password_;
  std::string id_;
};

// The check's texts, in the current language (English when the language has none).
std::string DdnsText(const std::string& Id);
