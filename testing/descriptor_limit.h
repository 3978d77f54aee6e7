// descriptor_limit.h
//
// For tests of what happens when the process runs out of file descriptors: while it lives, a
// DescriptorLimit lets exactly `room` more descriptors be opened (the soft RLIMIT_NOFILE is put
// just above the lowest free number) and puts the limit back at its end. Anything that must
// open a file during that time (a text cache, a log) should be primed before.
//
// Process-wide: use it only in tests that run alone in their process.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace fakes {

class DescriptorLimit {
 public:
  explicit DescriptorLimit(int room) {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    const int lowest = dup(0);
    if (lowest < 0) return;
    close(lowest);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest + room);
    active_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  ~DescriptorLimit() {
    if (active_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace fakes
