// net_stream_play.h
//
// The stream player as the control and the exported player functions see it: one fixed set of
// operations, whatever the stream's kind (H.264 or MJPEG). Every operation returns 1 when done
// and 0 when refused or not provided, unless its comment says otherwise; this base class
// provides none of them.
//
// The window a player draws into is the host's; the player keeps a pointer and never owns it.
// Threads: the device client's receive thread calls inputNetFrame, the host calls the rest;
// each player says how it guards its state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/video_window.h"
#include "player/media/osd_item.h"
#include "player/media/record_param.h"

class CNetStreamPlay {
 public:
  using PlayWnd = platform::media::VideoWindow*;

  virtual ~CNetStreamPlay() = default;

  virtual int startPlay() { return 0; }
  virtual int stopPlay() { return 0; }
  virtual int setPlayWnd(PlayWnd) { return 0; }
  // The window given to setPlayWnd (null before).
  virtual PlayWnd getPlayWnd() { return nullptr; }
  // Draws the last decoded picture again (the window was exposed).
  virtual int refreshLastPicture() { return 0; }
  // One packet: its 32-byte header, then the payload; `length` counts both.
  virtual int inputNetFrame(const uint8_t*, int) { return 0; }
  // The number of packets waiting to be decoded.
  virtual int getListFrameNum() { return 0; }
  virtual int openSound() { return 0; }
  virtual int closeSound() { return 0; }
  virtual int setOsdString(int, const OsdItem*) { return 0; }
  virtual int removeOsdstring(int) { return 0; }
  // Saves the next picture shown as a BMP file at `path` (UTF-8).
  virtual int capturePicture(const char*) { return 0; }
  // The same into the caller's buffer of `capacity` bytes (54 + 4 × width × height for the size
  // getPlayPicSize gives); a picture that would not fit is not written.
  virtual int capturePictureBuf(uint8_t*, size_t /*capacity*/) { return 0; }
  virtual int getPlayPicSize(int*, int*) { return 0; }
  // Cuts in picture pixels: left, right, top, bottom.
  virtual int adjustViewArea(int, int, int, int) { return 0; }
  // 0 none, 1 mirror left-right, 2 mirror up-down, 3 both.
  virtual int setRenderEffect(int) { return 0; }
  // Non-zero: keep the picture's aspect ratio in the window.
  virtual int renderActualProportion(int) { return 0; }
  virtual int startlocalrecord(RecordParam) { return 0; }
  virtual int stoplocalrecord() { return 0; }
  // The recording flag.
  virtual int getrecordstatus() { return 0; }
};
