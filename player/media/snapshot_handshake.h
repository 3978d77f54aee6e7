// snapshot_handshake.h
//
// The meeting point between a caller who wants the next picture shown, as a file or in its
// own buffer, and the thread that draws. The caller asks and waits up to a time-out; the
// drawing thread serves a pending request with the bytes of the picture it is drawing.
//
// States: idle -> pending (a request) -> serving (a file being written) -> done (served) ->
// idle (the caller took it). A caller that gives up while its file is being written leaves it
// abandoned; the writer then returns to idle. The path is copied, and a caller's buffer is
// written only under the lock while its caller still waits, so a request that gave up is never
// written later. A file appears whole (written aside, then renamed) or not at all; one that
// cannot be written leaves the request pending for the next picture.
//
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/mutex.h"

class SnapshotHandshake {
 public:
  enum class Result { kRefused, kServed, kTimedOut };

  // Asks for the next picture as a file at `path`; refused while another request is pending.
  Result RequestFile(const std::string& path, int timeout_ms);
  // The same into `buffer` of `capacity` bytes; a picture whose bytes do not fit is not served.
  Result RequestBuffer(uint8_t* buffer, size_t capacity, int timeout_ms);

  // True while a request waits to be served or is being written.
  bool Pending();

  // On the drawing thread: serves a pending request with the bytes `make` gives (called only
  // when there is a request). Returns true when a request was served.
  bool Serve(const std::function<std::vector<uint8_t>()>& make);

  // Writes `bytes` to `path` whole: into a file beside it, then renamed over it.
  static bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);

 private:
  enum class State { kIdle, kPending, kServing, kDone };
  // Waits with mutex_ held (released meanwhile) for the serving side.
  Result Wait(int timeout_ms) REQUIRES(mutex_);

  platform::os::Mutex mutex_;
  platform::os::CondVar done_;
  State state_ GUARDED_BY(mutex_) = State::kIdle;
  bool abandoned_ GUARDED_BY(mutex_) = false;
  std::string path_ GUARDED_BY(mutex_);
  uint8_t* buffer_ GUARDED_BY(mutex_) = nullptr;
  size_t capacity_ GUARDED_BY(mutex_) = 0;
};
