// The plain player exports: players, talk capture and the sound card's levels. Every function
// with a player handle tests it against the player registry and holds the player for the call,
// so a destroy on another thread frees it only after the call; an unknown handle gives 0. No
// exception leaves the library: one that escapes a call gives 0 (null).
#include <exception>
#include <memory>

#include "player/api/export_guard.h"
#include "player/api/zelvio.h"
#include "player/media/player_registry.h"
#include "player/media/sound_levels.h"
#include "player/media/talk_registry.h"

namespace {

using Line = sound_levels::Line;

// Runs `call` on the registered player behind `h`; 0 when there is none.
template <typename Call>
int WithPlayer(PlayerHandle h, Call&& call) noexcept {
  // Guarded deduces int from the lambda, so an exception thrown by the lookup or the call comes
  // back as 0; `entry` keeps its reference until the lambda returns.
  return Guarded([&] {
    std::shared_ptr<PlayerEntry> entry = PlayerRegistry::Instance().Find(h);
    // A null, never-created or destroyed handle finds no entry, so `call` is never run and the
    // result is 0.
    return entry ? call(*entry) : 0;
  });
}

// The same for the player's own operation of the same name.
template <typename Call>
int OnPlayer(PlayerHandle h, Call&& call) noexcept {
  // OnPlayer is for operations on the CNetStreamPlay itself; WithPlayer is used directly where the
  // entry does the work (window, snapshot buffer, picture size), as in setPlayWnd,
  // capturePictureBuf and getPlayPicSize.
  return WithPlayer(h, [&](PlayerEntry& e) { return call(e.player()); });
}

}  // namespace

extern "C" {

// Init and uninit do nothing and answer 1, so calling them in any order or any number of times
// changes nothing.
int _x_player_initPlayLib(void) { return 1; }

int _x_player_uninitPlayLib(void) { return 1; }

// The registry decides which types make a player; the tests get players for 0 and 1 and null for 2
// and -1, and an exception also gives null.
PlayerHandle _x_player_createPlayInstance(int type) {
  return Guarded([&] { return PlayerRegistry::Instance().Create(type); });
}

// Destroy's bool becomes 1 or 0, so a second destroy of the same handle answers 0.
int _x_player_destroyPlayInstance(PlayerHandle h) {
  return Guarded([&] { return PlayerRegistry::Instance().Destroy(h) ? 1 : 0; });
}

int _x_player_startPlay(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.startPlay(); });
}

int _x_player_stopPlay(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.stopPlay(); });
}

// A null packet is refused before the handle is even looked up; the length is passed on as given.
int _x_player_inputNetFrame(PlayerHandle h, const uint8_t* packet, int length) {
  if (packet == nullptr) return 0;
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.inputNetFrame(packet, length); });
}

int _x_player_getListFrameNum(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.getListFrameNum(); });
}

int _x_player_setPlayWnd(PlayerHandle h, uintptr_t window) {
  return WithPlayer(h, [&](PlayerEntry& e) { return e.setPlayWnd(window); });
}

// The explicit uintptr_t return type makes both branches and Guarded's {} agree; 0 means no window
// or no player.
uintptr_t _x_player_getPlayWnd(PlayerHandle h) {
  return Guarded([&]() -> uintptr_t {
    std::shared_ptr<PlayerEntry> entry = PlayerRegistry::Instance().Find(h);
    return entry ? entry->getPlayWnd() : 0;
  });
}

int _x_player_refreshLastPicture(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.refreshLastPicture(); });
}

int _x_player_openSound(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.openSound(); });
}

int _x_player_closeSound(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.closeSound(); });
}

int _x_player_startlocalrecord(PlayerHandle h, RecordParam param) {
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.startlocalrecord(param); });
}

int _x_player_stoplocalrecord(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.stoplocalrecord(); });
}

int _x_player_getrecordstatus(PlayerHandle h) {
  return OnPlayer(h, [](CNetStreamPlay& p) { return p.getrecordstatus(); });
}

int _x_player_capturePicture(PlayerHandle h, const char* path) {
  if (path == nullptr) return 0;
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.capturePicture(path); });
}

// The entry compares the picture against the size the host last asked for; the buffer must be
// large enough for that size.
int _x_player_capturePictureBuf(PlayerHandle h, uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  return WithPlayer(h, [&](PlayerEntry& e) { return e.capturePictureBuf(buffer); });
}

// Both out pointers are required; one null is refused before any lookup.
int _x_player_getPlayPicSize(PlayerHandle h, int* width, int* height) {
  if (width == nullptr || height == nullptr) return 0;
  return WithPlayer(h, [&](PlayerEntry& e) { return e.getPlayPicSize(width, height); });
}

int _x_player_setOsdString(PlayerHandle h, int index, const OsdItem* item) {
  if (item == nullptr) return 0;
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.setOsdString(index, item); });
}

int _x_player_removeOsdstring(PlayerHandle h, int index) {
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.removeOsdstring(index); });
}

int _x_player_adjustViewArea(PlayerHandle h, int left, int right, int top, int bottom) {
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.adjustViewArea(left, right, top, bottom); });
}

int _x_player_setRenderEffect(PlayerHandle h, int code) {
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.setRenderEffect(code); });
}

int _x_player_renderActualProportion(PlayerHandle h, int flag) {
  return OnPlayer(h, [&](CNetStreamPlay& p) { return p.renderActualProportion(flag); });
}

TalkHandle _x_player_createDualtalkInstance(void) {
  return Guarded([] { return TalkRegistry::Instance().Create(); });
}

int _x_player_destroyDualtalkInstance(TalkHandle h) {
  return Guarded([&] { return TalkRegistry::Instance().Destroy(h) ? 1 : 0; });
}

// The talk registry checks the handle itself; a null callback is refused with 0.
int _x_player_StartDualTalk(TalkHandle h, TalkCallback callback, void* user) {
  return Guarded([&] { return TalkRegistry::Instance().StartDualTalk(h, callback, user); });
}

int _x_player_StopDualTalk(TalkHandle h) {
  return Guarded([&] { return TalkRegistry::Instance().StopDualTalk(h); });
}

// Level setters report their own failure code instead of 0, because 0 is their success value.
int _x_player_setPlayVolume(int percent) {
  return GuardedOr(ZELVIO_E_FAIL,
                   [&] { return sound_levels::SetVolume(Line::kSpeakers, percent); });
}

// -1 marks failure here, since 0 is a valid volume.
int _x_player_getPlayVolume(void) {
  return GuardedOr(-1, [] { return sound_levels::GetVolume(Line::kSpeakers); });
}

int _x_player_setMute(int flag) {
  return GuardedOr(ZELVIO_E_FAIL, [&] { return sound_levels::SetMute(Line::kSpeakers, flag); });
}

// A failed mute read gives 0, so it reads as not muted.
int _x_player_getMute(void) {
  return GuardedOr(0, [] { return sound_levels::GetMute(Line::kSpeakers); });
}

int _x_player_setMicPlayVolume(int percent) {
  return GuardedOr(ZELVIO_E_FAIL,
                   [&] { return sound_levels::SetVolume(Line::kMicrophone, percent); });
}

int _x_player_getMicPlayVolume(void) {
  return GuardedOr(-1, [] { return sound_levels::GetVolume(Line::kMicrophone); });
}

int _x_player_setMicMute(int flag) {
  return GuardedOr(ZELVIO_E_FAIL, [&] { return sound_levels::SetMute(Line::kMicrophone, flag); });
}

int _x_player_getMicMute(void) {
  return GuardedOr(0, [] { return sound_levels::GetMute(Line::kMicrophone); });
}

}  // extern "C"
