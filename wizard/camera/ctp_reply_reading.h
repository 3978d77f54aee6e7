// ctp_reply_reading.h
//
// How TCTPSocket's exchange reads one reply: the announced length of a reply and the decision
// after each receive, as plain functions of the bytes so far (for tests and fuzzing).
#pragma once

#include <cstddef>
#include <string_view>

// The announced body length of a reply whose header block ends at `header_end` (the offset of
// its first "\r\n\r\n"); -1 when there is no usable Content-Length line.
long long CtpContentLength(std::string_view reply, size_t header_end);

// What the last receive gave. Reading starts as if an empty reply had just come in.
enum class CtpReceived { kData, kTimeout, kClosed };

// What the exchange does next.
enum class CtpReadStep {
  kWaitDeadline,  // receive more, waiting at most until the reply's deadline
  kWaitIdle,      // receive more, waiting at most the idle time (a reply without a length)
  kKeep,          // the reply is complete and the connection stays in step
  kRetire,        // the reply is returned, but the connection is out of step and is retired
  kFail,          // no reply (nothing, or a reply cut before its header block); retired
};

// The next step for `reply` (every byte so far) after `last`; `deadline_passed` says whether
// the reply's own deadline has passed, `max_reply` is the most bytes kept of a reply (> 0).
CtpReadStep CtpNextReadStep(std::string_view reply, CtpReceived last, bool deadline_passed,
                            size_t max_reply);
