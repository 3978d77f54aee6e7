// talk_registry.h
//
// The module-wide list of live talk captures. A talk handle is the capture's address and is
// valid while it is in the list; the plain exports and the control create, start, stop and
// destroy their captures here, so a stale or made-up handle is refused instead of followed.
//
// Ownership is shared, as with players: a call holds its own reference, and the last holder
// frees the capture. Destroy stops a running capture before it returns, so no talk callback
// runs after it (unless it was called from inside that callback, where the capture thread ends
// once the callback returns and is freed on the reaper thread).
//
// Thread-safe. A capture's start, stop and destroy are serialised; from inside its own talk
// callback they give 0 while another thread is starting or stopping that capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/mutex.h"
#include "player/media/wave_in.h"

class TalkRegistry {
 public:
  // The module's registry.
  static TalkRegistry& Instance();

  TalkRegistry() = default;
  TalkRegistry(const TalkRegistry&) = delete;
  TalkRegistry& operator=(const TalkRegistry&) = delete;

  // A new capture on the first microphone (8000 Hz, mono, 16-bit), registered; its handle.
  void* Create();
  // Registers `capture` (taking it over); its handle, or null for a null capture.
  void* Add(std::unique_ptr<CWaveIn> capture);
  // Starts capturing into `callback`: 1 when capturing (also when it already was); 0 for an
  // unknown handle, a null callback, no capture device, or a refused start.
  int StartDualTalk(const void* handle, TalkCallback callback, void* user);
  // Stops capturing and shuts the capture down: 1; 0 for an unknown handle.
  int StopDualTalk(const void* handle);
  // Unregisters `handle`, stops its capture and lets it go: false when it was not registered.
  bool Destroy(const void* handle);
  size_t Count() const;

 private:
  struct Talk;
  std::shared_ptr<Talk> Find(const void* handle) const;
  // The capture's talk callback: hands a block to the caller's callback.
  static int Forward(const uint8_t* block, int length, void* talk);

  mutable platform::os::Mutex mutex_;
  std::vector<std::shared_ptr<Talk>> talks_ GUARDED_BY(mutex_);  // in creation order
};
