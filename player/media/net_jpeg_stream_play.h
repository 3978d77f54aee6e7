// net_jpeg_stream_play.h
//
// The player for cameras that send their video as a series of JPEG pictures. Packets from the
// device client are copied into a queue; a decode thread, woken by a 30 ms periodic timer,
// takes one picture per wake-up, decodes it (platform/media/jpeg.h), mirrors it as asked,
// stretches it over the whole client area of the play window, writes the on-screen texts over
// it and shows the result. Audio blocks (IMA ADPCM) go straight to the speakers while sound is
// on. While recording, every packet is also handed to the AVI recorder as it arrives; the
// recorder starts a new file when the picture width changes, when sound is switched and when a
// file is full. A snapshot is the camera's JPEG as received, not a screen grab.
//
// Queue policy: a backlog of more than 25 pictures is thrown away at once, so the picture
// shown stays close to live. Packets other than pictures and audio are queued and dropped
// unseen when their turn comes.
//
// A picture that does not decode is skipped: the size, the last picture and the recording
// stay as they were. Without a play window, or while it is hidden, nothing is drawn; pictures
// are still taken and snapshots served.
//
// States: stopped <-> playing (startPlay / stopPlay, any number of times); sound and recording
// switch independently of them. Destruction stops.
//
// The queue, the decode thread and its timer, the speakers and the recording are the ones both
// players share (stream_play_base.h). A picture of the client area's size is decoded straight
// into what the window shows.
//
// Threads: inputNetFrame on the device client's receive thread; the other operations on the
// host's threads; the decode thread and the timer thread are the player's own. The queue, the
// drawing (with the last picture and its size) and the on-screen texts (osd_state.h) each have
// their own lock, and no two of them are held at once, except that drawing copies the texts
// under theirs. The speakers and the recording guard themselves (stream_outputs.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/audio_device.h"
#include "platform/media/canvas.h"
#include "platform/media/window_binding.h"
#include "platform/os/clock.h"
#include "player/media/osd_state.h"
#include "player/media/snapshot_handshake.h"
#include "player/media/stream_play_base.h"

class CNetJpegStreamPlay : public CStreamPlayBase {
 public:
  static constexpr int kQueueFlushThreshold = 25;
  static constexpr int kQueueLimit = 50;
  static constexpr int kMaxSide = 4096;  // larger pictures are refused unread
  static constexpr int kOsdBand = 24;    // rows of the top and bottom OSD bands
  static constexpr int kOsdHalfBand = 12;
  static constexpr OsdState::Layout kOsdLayout{kOsdBand, kOsdHalfBand};
  static constexpr int kSnapshotWaitMs = 200;

  // `audio_device` is the speakers (the system's default output unless a test gives one);
  // `decode_period_ms` the decode timer's period (tests shorten it), or kManualDecode.
  explicit CNetJpegStreamPlay(std::unique_ptr<platform::media::AudioOutputDevice> audio_device =
                                  platform::media::CreateAudioOutputDevice(),
                              int64_t decode_period_ms = kDecodePeriodMs);
  ~CNetJpegStreamPlay() override;

  // Any window, a null one too (nothing is drawn then).
  int setPlayWnd(PlayWnd hwnd) override;
  PlayWnd getPlayWnd() override;
  // Draws the last picture again, its time texts as last drawn. 0 before the first picture
  // and when nothing could be drawn (no window, or a hidden one).
  int refreshLastPicture() override;
  // 1 when sound is on, also when it already was; 0 when the speakers cannot be opened.
  int openSound() override;
  // 0 unless 0 <= index <= 15 (and, for setOsdString, an item is given).
  int setOsdString(int index, const OsdItem* item) override;
  // Empties the slot.
  int removeOsdstring(int index) override;
  // Writes the next picture that decodes, its JPEG bytes as received, to `path` (UTF-8).
  // 1 only when the whole file was written within 200 ms; 0 when a snapshot is pending.
  int capturePicture(const char* path) override;
  int setRenderEffect(int code) override;
  // capturePictureBuf, getPlayPicSize, adjustViewArea, renderActualProportion and
  // getListFrameNum are not offered: the base's 0. The picture always fills the client area.

  // Where the local time of the OSD time texts comes from (tests fix it).
  void setTimeSource(std::function<platform::os::LocalTime()> now);

 private:
  // A backlog of more than kQueueFlushThreshold is thrown away; kQueueLimit is never passed.
  bool admitLocked(uint8_t type, Queue& queue) REQUIRES(queueLock) override;
  // Only pictures are decoded.
  bool acceptLocked(uint8_t type) REQUIRES(queueLock) override;
  // Decodes one taken picture and, when it decodes, makes it the last one and shows it.
  void decodeEntry(std::unique_ptr<Entry> entry) override;
  void onStart() override;
  void onStopped() override;

  // Binds the window at its client size and gives the canvas to compose the client area in;
  // null when nothing can be drawn (no window, hidden, no display objects).
  platform::media::Canvas* targetLocked() REQUIRES(renderLock);
  // Decodes `jpeg` into `target` when it is the picture's size (straight into
  // what the window shows), else into `scratch`; the canvas that holds it, or null when it does
  // not decode.
  platform::media::Canvas* decodeLocked(const uint8_t* jpeg, size_t bytes,
                                        platform::media::Canvas* target,
                                        platform::media::Canvas& scratch) REQUIRES(renderLock);
  // Mirrors `picture`, stretches it over `target` unless it is the target,
  // writes the OSD (with a new time text when `new_time`) and shows it. False when nothing was
  // shown.
  bool drawLocked(platform::media::Canvas& picture, platform::media::Canvas& target, bool new_time)
      REQUIRES(renderLock);

  Entry lastFrame GUARDED_BY(renderLock);  // the last packet that decoded, or empty
  SnapshotHandshake snapshot;
  std::atomic<int> effect{0};
  OsdState osd{kOsdLayout};  // the texts; the time text last formatted is kept there
  std::atomic<PlayWnd> playWnd{nullptr};

  platform::os::Mutex renderLock;  // picHeight and picWidth are written under it with lastFrame
  platform::media::WindowBinding binding GUARDED_BY(renderLock);
  platform::media::Canvas picture;  // a picture not of the client area's size
};
