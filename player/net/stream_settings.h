// stream_settings.h
//
// The waits of the player's stream connections and device client. Production code uses the
// defaults; tests shorten them and substitute a fake clock, so a 30-second watchdog takes
// milliseconds.
#pragma once

#include <functional>

#include "platform/os/clock.h"

struct StreamSettings {
  int connect_timeout_ms = 3000;  // a connect that gets no answer gives up after this
  int send_timeout_ms = 5000;     // a camera that stops reading cannot hang a sender longer
  int receive_poll_ms = 200;      // the receive thread looks at its stop flag at least this often

  int resolve_interval_ms = 10000;   // the resolver thread looks the host name up again
  int resolved_poll_ms = 30;         // the watchdog waits for the first resolved address
  int watchdog_silence_ms = 30000;   // no packet for longer: reopen the video stream (clock time)
  int watchdog_pass_ms = 3000;       // between two watchdog passes
  int watchdog_frozen_poll_ms = 10;  // between passes while reopening is switched off

  int http_connect_timeout_ms = 3000;  // a command or listing connection gives up after this
  int http_read_wait_ms = 1010;        // a reply that stays silent this long has ended
  int http_line_timeout_ms = 5000;     // a reply line still not complete after this: an error
  int http_body_attempts = 19;         // reads a reply body may take
  int command_poll_ms = 100;           // the command thread looks for work this often

  // Measures packet silence; the waits above are real time. Not owned.
  platform::os::Clock* clock = &platform::os::SystemClock();

  // Tests only: runs on the opening thread right after the video request went out, before the
  // open returns, so a test can have the camera's first packets handled in between.
  std::function<void()> after_stream_request;
};
