// player_registry.h
//
// The module-wide list of live players. A player handle is the player's address and is valid
// while the player is in the list; the plain exports and the control create, test, find and
// destroy their players here. With each player the list keeps what the exports hold for it:
// the window wrappers made from the host's X11 window ids, and the picture size last reported
// to the host, which bounds what a snapshot may write into the host's buffer.
//
// Ownership is shared: Find hands the caller its own reference, so a call that raced a destroy
// still runs on a live player, and the last holder frees it. Destroy unregisters and stops at
// once; the player is freed when the last call on it returns.
//
// Thread-safe; the list's lock guards only the list, never a player operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/video_window.h"
#include "platform/os/mutex.h"
#include "player/media/net_stream_play.h"

// One registered player and what the exports keep for it.
class PlayerEntry {
 public:
  // Wraps a host's window id into a window the player can draw into; null when it cannot.
  using WindowMaker = std::function<std::unique_ptr<platform::media::VideoWindow>(uintptr_t id)>;

  PlayerEntry(std::unique_ptr<CNetStreamPlay> player, WindowMaker make_window);
  // Frees the player first (its threads end), then the windows it may have drawn into.
  ~PlayerEntry();
  PlayerEntry(const PlayerEntry&) = delete;
  PlayerEntry& operator=(const PlayerEntry&) = delete;

  CNetStreamPlay& player() { return *player_; }

  // Hands the host's window `id` to the player: each id is wrapped once and the wrapper kept
  // until the entry goes, so the decode thread never draws into a freed one. 0 reaches the
  // player as null; an id that cannot be wrapped gives 0 and leaves the player as it was.
  int setPlayWnd(uintptr_t id);
  // The id of the player's window, or 0.
  uintptr_t getPlayWnd();
  // The player's getPlayPicSize; a size given to the host is remembered for capturePictureBuf.
  int getPlayPicSize(int* width, int* height);
  // A snapshot into the host's buffer, which holds 54 + 4 × w × h bytes for the size last
  // reported (the current size when none was): 0, and nothing written, when the picture's size
  // differs from the reported one.
  int capturePictureBuf(uint8_t* buffer);

 private:
  platform::os::Mutex lock_;  // the windows and the reported size
  WindowMaker makeWindow_;
  std::map<uintptr_t, std::unique_ptr<platform::media::VideoWindow>> windows_ GUARDED_BY(lock_);
  bool sizeReported_ GUARDED_BY(lock_) = false;
  int reportedWidth_ GUARDED_BY(lock_) = 0;
  int reportedHeight_ GUARDED_BY(lock_) = 0;
  // Last, so it is destroyed before the windows.
  std::unique_ptr<CNetStreamPlay> player_;
};

class PlayerRegistry {
 public:
  static constexpr int kH264 = 0;
  static constexpr int kMjpeg = 1;

  // The module's registry.
  static PlayerRegistry& Instance();

  PlayerRegistry() = default;
  PlayerRegistry(const PlayerRegistry&) = delete;
  PlayerRegistry& operator=(const PlayerRegistry&) = delete;

  // A new player of `type` (kH264 or kMjpeg), registered; its handle, or null for another type.
  void* Create(int type);
  // Registers `player` (taking it over); its handle, or null for a null player.
  void* Add(std::unique_ptr<CNetStreamPlay> player);
  // The registry test: true when `handle` is registered.
  bool contains(const void* handle) const;
  // The registered player behind `handle`, held for the caller, or null.
  std::shared_ptr<PlayerEntry> Find(const void* handle) const;
  // Unregisters `handle`, stops the player and lets it go: false when it was not registered.
  bool Destroy(const void* handle);
  size_t Count() const;

  // Replaces how host window ids are wrapped (an empty function restores SDL's).
  void SetWindowMakerForTesting(PlayerEntry::WindowMaker maker);

 private:
  mutable platform::os::Mutex mutex_;
  std::vector<std::shared_ptr<PlayerEntry>> players_ GUARDED_BY(mutex_);  // in creation order
  // Empty: SDL's.
  PlayerEntry::WindowMaker windowMaker_ GUARDED_BY(mutex_);
};
