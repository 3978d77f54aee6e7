// check_dev_thread.h
//
// TCheckDevThread: one check, on a thread of its own, whether a camera answers at its LAN
// address, in the way its protocol kind allows (kind 3: the address opens at all; kind 8: its
// status page after a 3-second pause; kind 5: a CTP keepalive; any other: a GET of the
// address). All waits are 5 seconds; no login is sent.
//
// Life: made by a page over the main-thread hand-over it injects, which sets OnTerminate and
// calls Resume, keeps the object and frees it (the destructor waits for the check to end).
// OnTerminate runs on the main thread once the check ended, unless the object is freed first:
// then the result is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/main_thread_hook.h"
#include "platform/os/clock.h"

class TCheckDevThread {
 public:
  // `MainThread` (which runs OnTerminate) and `clock` (the kind-8 pause) must outlive the
  // object.
  TCheckDevThread(platform::net::MainThreadHook& MainThread, int32_t Kind, std::string Url,
                  platform::os::Clock& clock = platform::os::SystemClock());
  ~TCheckDevThread();
  TCheckDevThread(const TCheckDevThread&) = delete;
  TCheckDevThread& operator=(const TCheckDevThread&) = delete;

  // Starts the check (once).
  void Resume();
  // The check itself, on the calling thread; sets the result.
  void Execute();

  int32_t Kind() const { return kind_; }
  const std::string& Url() const { return url_; }
  // 1 when the camera answered; 0 while running or when it did not.
  uint8_t Result() const { return result_.load(); }
  bool Finished() const { return finished_.load(); }

  std::function<void(TCheckDevThread& Thread)> OnTerminate;  // main thread
  int Tag = 0;           // the owner's mark (which run started it)
  int TimeoutMs = 5000;  // each HTTP wait of the check

 private:
  platform::net::MainThreadHook& main_thread_;
  int32_t kind_;
  std::string url_;
  platform::os::Clock& clock_;
  std::atomic<uint8_t> result_{0};
  std::atomic<bool> finished_{false};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued OnTerminate runs only while set
  std::thread thread_;
};

// Host and port the kind-5 check connects to for a LAN URL "http://host[:port]": the port
// after the ":", 81 when that is no number, 80 when the URL names none.
void CtpProbeTarget(const std::string& Url, std::string& Host, int& Port);
// The kind-5 check: a pooled CTP connection to the URL's camera whose keepalive is answered
// with "200".
bool ProbeCtp(const std::string& Url);
