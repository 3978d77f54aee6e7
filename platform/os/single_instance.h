// single_instance.h
//
// One running copy per user and name: a lock file held with flock under the runtime folder.
// A second copy that fails to take the lock can ask the first to bring its window forward; the
// first hears that through OnRaiseRequest (called on a thread of the guard's own; the UI layer
// moves it to the main thread).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::os {

class SingleInstanceGuard {
 public:
  explicit SingleInstanceGuard(std::string name);
  ~SingleInstanceGuard();  // releases the lock and stops listening
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when this is the first copy (the lock is now held). Idempotent. In a lock folder that
  // may not be written (its owner made it read-only) a lock file already there still serves;
  // without one every copy gets true, unchecked, and nothing is made there.
  bool Acquire();
  // From a second copy: asks the holder to raise its window. True when the request reached it.
  bool RequestRaise();
  // Called in the first copy for each raise request, from the guard's thread.
  std::function<void()> OnRaiseRequest;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string name_;
};

}  // namespace platform::os
