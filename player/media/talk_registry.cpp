#include "player/media/talk_registry.h"

#include <algorithm>
#include <mutex>

#include "platform/os/mutex.h"
#include "player/net/reaper.h"

struct TalkRegistry::Talk {
  explicit Talk(std::unique_ptr<CWaveIn> c) : capture(std::move(c)) {}

  // Serialises start, stop and destroy. Taken with a try from inside the callback (see
  // LockControl), which the analysis cannot follow, so a plain std::mutex.
  std::mutex control;
  bool destroyed = false;  // under control

  platform::os::Mutex callbackLock;
  TalkCallback callback GUARDED_BY(callbackLock) = nullptr;
  void* user GUARDED_BY(callbackLock) = nullptr;

  // Last, so the capture thread has ended before the callback fields go.
  std::unique_ptr<CWaveIn> capture;
};

namespace {

// The capture whose talk callback this thread is running, if any.
thread_local const void* insideCallbackOf = nullptr;

// The capture's control lock; from inside its own callback only when free, since the holder
// may be waiting for this very thread to end.
template <typename Talk>
std::unique_lock<std::mutex> LockControl(Talk& talk) {
  if (insideCallbackOf == &talk)
    return std::unique_lock<std::mutex>(talk.control, std::try_to_lock);
  return std::unique_lock<std::mutex>(talk.control);
}

}  // namespace

int TalkRegistry::Forward(const uint8_t* block, int length, void* talk_ptr) {
  auto* talk = static_cast<Talk*>(talk_ptr);
  TalkCallback callback;
  void* user;
  {
    platform::os::MutexLock lock(talk->callbackLock);
    callback = talk->callback;
    user = talk->user;
  }
  if (callback == nullptr) return 0;
  const void* outer = insideCallbackOf;
  insideCallbackOf = talk;
  callback(block, length, user);
  insideCallbackOf = outer;
  return 0;
}

TalkRegistry& TalkRegistry::Instance() {
  // Never destroyed: the reaper may still release a capture while the process exits.
  static TalkRegistry* registry = new TalkRegistry;
  return *registry;
}

void* TalkRegistry::Create() { return Add(std::make_unique<CWaveIn>()); }

void* TalkRegistry::Add(std::unique_ptr<CWaveIn> capture) {
  if (!capture) return nullptr;
  void* handle = capture.get();
  auto talk = std::make_shared<Talk>(std::move(capture));
  platform::os::MutexLock lock(mutex_);
  talks_.push_back(std::move(talk));
  return handle;
}

std::shared_ptr<TalkRegistry::Talk> TalkRegistry::Find(const void* handle) const {
  if (handle == nullptr) return nullptr;
  platform::os::MutexLock lock(mutex_);
  for (const auto& t : talks_) {
    if (t->capture.get() == handle) return t;
  }
  return nullptr;
}

int TalkRegistry::StartDualTalk(const void* handle, TalkCallback callback, void* user) {
  if (callback == nullptr) return 0;
  std::shared_ptr<Talk> talk = Find(handle);
  if (!talk) return 0;
  std::unique_lock<std::mutex> control = LockControl(*talk);
  if (!control.owns_lock() || talk->destroyed) return 0;
  {
    platform::os::MutexLock lock(talk->callbackLock);
    talk->callback = callback;
    talk->user = user;
  }
  CWaveIn& capture = *talk->capture;
  // The start-up's own result does not matter: what counts is whether a device is open now.
  capture.begin(&TalkRegistry::Forward, talk.get());
  if (capture.isCapturing()) return 1;
  if (!capture.isDeviceOpen()) return 0;
  return capture.startCapture();
}

int TalkRegistry::StopDualTalk(const void* handle) {
  std::shared_ptr<Talk> talk = Find(handle);
  if (!talk) return 0;
  std::unique_lock<std::mutex> control = LockControl(*talk);
  if (!control.owns_lock() || talk->destroyed) return 0;
  talk->capture->stopCapture();
  talk->capture->shutdown();
  return 1;
}

bool TalkRegistry::Destroy(const void* handle) {
  std::shared_ptr<Talk> talk = Find(handle);
  if (!talk) return false;
  {
    std::unique_lock<std::mutex> control = LockControl(*talk);
    if (!control.owns_lock() || talk->destroyed) return false;
    talk->destroyed = true;
    {
      platform::os::MutexLock lock(mutex_);
      talks_.erase(std::remove(talks_.begin(), talks_.end(), talk), talks_.end());
    }
    // Stopped here, whoever else still holds it: no block is handed on after this returns.
    talk->capture->stopCapture();
    talk->capture->shutdown();
  }
  // Freeing joins the capture thread, which cannot happen on that thread itself.
  if (insideCallbackOf == talk.get())
    reaper::Post([talk = std::move(talk)]() mutable { talk.reset(); });
  return true;
}

size_t TalkRegistry::Count() const {
  platform::os::MutexLock lock(mutex_);
  return talks_.size();
}
