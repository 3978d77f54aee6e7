/*
 * Hands one picture at a time from the drawing thread to a waiting caller, with every field
 * guarded by mutex_. A request from RequestFile or RequestBuffer records its target, sets the
 * state to pending and blocks in Wait. On the drawing thread, Serve fills a buffer while still
 * holding the lock. For a file, it drops the lock to write through WriteFileWhole, then retakes it
 * to report. Wait clears the request fields on every return, and marks a file still being written
 * as abandoned, so that Serve returns the state to idle rather than done.
 */
#include "player/media/snapshot_handshake.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/os/mutex.h"

namespace {

// Creates a file beside `path` that did not exist, with the mode an ordinary new file gets
// (0666 less the umask, or the folder's default ACL), so the umask is never read or set.
int CreateFileBeside(const std::string& path, std::string* created) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, seeded once, so concurrent writers never share its state.
  thread_local std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes open fail rather than reuse an existing name; only EEXIST leads to another
    // six-letter try, up to 100 of them.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *created = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

bool SnapshotHandshake::WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp;
  const int fd = CreateFileBeside(path, &tmp);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write so the descriptor is released, and its result counts
  // because buffered bytes are flushed there.
  ok = (std::fclose(f) == 0) && ok;
  // rename swaps the new file over any older one at path in one step, so a reader sees the old
  // content or the new, never part of it.
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool SnapshotHandshake::Serve(const std::function<std::vector<uint8_t>()>& make) {
  platform::os::MutexLock lock(mutex_);
  if (state_ != State::kPending) return false;
  if (buffer_) {
    // Written under the lock: the caller cannot give up and free the buffer meanwhile.
    const std::vector<uint8_t> bytes = make();
    if (bytes.size() > capacity_) return false;  // the caller's wait runs out
    std::memcpy(buffer_, bytes.data(), bytes.size());
    state_ = State::kDone;
    done_.NotifyAll();
    return true;
  }
  // kServing tells Wait that the writer still owns the request; the path is copied so the unlocked
  // write does not read path_ while the caller may clear it.
  state_ = State::kServing;
  const std::string path = path_;
  lock.Unlock();
  const bool ok = WriteFileWhole(path, make());
  lock.Lock();
  bool served = false;
  // If the caller gave up meanwhile, the request ends idle and false is returned whatever the
  // write did; otherwise a failed write leaves the request pending for the next picture.
  if (abandoned_) {
    state_ = State::kIdle;
    abandoned_ = false;
  } else {
    served = ok;
    state_ = ok ? State::kDone : State::kPending;
  }
  done_.NotifyAll();
  return served;
}

SnapshotHandshake::Result SnapshotHandshake::Wait(int timeout_ms) {
  const bool served = done_.WaitFor(mutex_, std::chrono::milliseconds(timeout_ms),
                                    [this]() REQUIRES(mutex_) { return state_ == State::kDone; });
  if (served) {
    state_ = State::kIdle;
  } else if (state_ == State::kServing) {
    abandoned_ = true;
  } else {
    state_ = State::kIdle;
  }
  // Cleared on every return, so a later Serve never writes into a buffer whose caller has stopped
  // waiting.
  buffer_ = nullptr;
  capacity_ = 0;
  path_.clear();
  return served ? Result::kServed : Result::kTimedOut;
}

bool SnapshotHandshake::Pending() {
  platform::os::MutexLock lock(mutex_);
  return state_ == State::kPending || state_ == State::kServing;
}

SnapshotHandshake::Result SnapshotHandshake::RequestFile(const std::string& path, int timeout_ms) {
  platform::os::MutexLock lock(mutex_);
  if (state_ != State::kIdle || path.empty()) return Result::kRefused;
  path_ = path;
  buffer_ = nullptr;
  capacity_ = 0;
  abandoned_ = false;
  state_ = State::kPending;
  return Wait(timeout_ms);
}

SnapshotHandshake::Result SnapshotHandshake::RequestBuffer(uint8_t* buffer, size_t capacity,
                                                           int timeout_ms) {
  platform::os::MutexLock lock(mutex_);
  if (state_ != State::kIdle || !buffer) return Result::kRefused;
  path_.clear();
  buffer_ = buffer;
  capacity_ = capacity;
  abandoned_ = false;
  state_ = State::kPending;
  return Wait(timeout_ms);
}
