// countdown.h
//
// TfrmCountdown and RunCountdown: the modal window shown while a camera restarts with new
// settings. It counts the seconds down and ends when the camera is back in the device list of
// the camera session it was made with (looked for only after the first 30 seconds), when the
// time runs out, or when the user cancels and confirms.
//
// Results: 0 the camera is back, 1 cancelled (also the value it starts with), 2 time ran out.
//
// Main thread only; while it is shown the main thread keeps running the search.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/component.h"
#include "platform/ui/controls.h"

class TCameraSession;

class TfrmCountdown : public TForm {
 public:
  // `session`: whose device list the camera is looked for in (it must outlive the window);
  // without one the countdown only runs out or is cancelled.
  TfrmCountdown(TComponent* AOwner, const TCameraSession* session);

  void SetTotal(int32_t Seconds) { total_ = Seconds; }
  // Also shows the number.
  void SetRemaining(int32_t Seconds);
  void SetMac(const std::string& Mac) { mac_ = Mac; }
  void SetIp(const std::string& Ip) { ip_ = Ip; }
  void SetBlink(uint8_t Blink) { blink_ = Blink; }
  int32_t Total() const { return total_; }
  int32_t Remaining() const { return remaining_; }
  int32_t Result() const { return result_; }

  // Every second: one second less; at zero the window closes with result 2. A blinking hint
  // is in the window-text colour on odd seconds and red on even ones.
  void Timer1Timer();
  // Every 100 ms, once more than 30 seconds went by: the camera's row (by MAC, else by IP)
  // in the device list ends the countdown with result 0.
  void Timer2Timer();
  void btnCancelClick();
  // Closing by Cancel or the close box asks the user first; No keeps the countdown running.
  void FormCloseQuery(bool& CanClose);

  TTeLabel* lblTime;
  TTeLabel* lblHint;
  TTeButton* btnCancel;
  TTimer* Timer1;
  TTimer* Timer2;

 private:
  void FormCreate();

  const TCameraSession* session_;
  int32_t total_ = 60;
  int32_t remaining_ = 60;
  std::string mac_;
  std::string ip_;
  uint8_t blink_ = 0;
  int32_t result_ = 1;
};

// Shows a countdown of `Seconds` for the camera `Mac`/`Ip` in `session`'s list; a non-empty
// `Hint` replaces the window's hint and blinks. Returns the result.
int32_t RunCountdown(const TCameraSession* session, int32_t Seconds, const std::string& Mac,
                     const std::string& Ip, const std::string& Hint);
