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
// Threads: inputNetFrame on the device client's receive thread; the other operations on the
// host's threads; the decode thread and the timer thread are the player's own. The queue, the
// drawing (with the last picture and its size) and the OSD slots each have their own lock, and
// no two of them are held at once, except that drawing copies the OSD slots under their lock.
// The speakers and the recording guard themselves (stream_outputs.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/canvas.h"
#include "platform/media/window_binding.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/periodic_timer.h"
#include "player/media/net_stream_play.h"
#include "player/media/snapshot_handshake.h"
#include "player/media/stream_outputs.h"
#include "player/net/media_packet.h"

class CNetJpegStreamPlay : public CNetStreamPlay {
 public:
  static constexpr int kMaxPayload = 131072;
  static constexpr int kMaxPacket = 32 + kMaxPayload;
  static constexpr int kAudioPayload = StreamOutputs::kAudioPayload;
  static constexpr int kQueueFlushThreshold = 25;
  static constexpr int kQueueLimit = 50;
  static constexpr int kMaxSide = 4096;  // larger pictures are refused unread
  static constexpr int kOsdSlots = 16;
  static constexpr int kOsdBand = 24;  // rows of the top and bottom OSD bands
  static constexpr int kOsdHalfBand = 12;
  static constexpr int64_t kDecodePeriodMs = 30;
  static constexpr int kSnapshotWaitMs = 200;

  // `decode_period_ms` as kManualDecode: no timer and no decode thread; the owner decodes with
  // decodeQueued (the fuzz target, which must not wait for a timer).
  static constexpr int64_t kManualDecode = -1;

  // `audio_device` is the speakers (the system's default output unless a test gives one);
  // `decode_period_ms` the decode timer's period (tests shorten it).
  explicit CNetJpegStreamPlay(std::unique_ptr<platform::media::AudioOutputDevice> audio_device =
                                  platform::media::CreateAudioOutputDevice(),
                              int64_t decode_period_ms = kDecodePeriodMs);
  ~CNetJpegStreamPlay() override;
  CNetJpegStreamPlay(const CNetJpegStreamPlay&) = delete;
  CNetJpegStreamPlay& operator=(const CNetJpegStreamPlay&) = delete;

  int startPlay() override;
  int stopPlay() override;
  // Any window, a null one too (nothing is drawn then).
  int setPlayWnd(PlayWnd hwnd) override;
  PlayWnd getPlayWnd() override;
  // Draws the last picture again, its time texts as last drawn. 0 before the first picture
  // and when nothing could be drawn (no window, or a hidden one).
  int refreshLastPicture() override;
  // Records the packet while recording; then 0 when stopped, else queues it and returns 1.
  // A packet shorter than its header, longer than kMaxPacket or whose header claims more
  // payload than it holds is refused (0) and neither recorded nor queued.
  int inputNetFrame(const uint8_t* packet, int length) override;
  // 1 when sound is on, also when it already was; 0 when the speakers cannot be opened.
  int openSound() override;
  int closeSound() override;
  // 0 unless 0 <= index <= 15 (and, for setOsdString, an item is given).
  int setOsdString(int index, const OsdItem* item) override;
  // Empties the slot.
  int removeOsdstring(int index) override;
  // Writes the next picture that decodes, its JPEG bytes as received, to `path` (UTF-8).
  // 1 only when the whole file was written within 200 ms; 0 when a snapshot is pending.
  int capturePicture(const char* path) override;
  int setRenderEffect(int code) override;
  // 1 at once when already recording; 0 when the recorder refuses the settings.
  int startlocalrecord(RecordParam param) override;
  int stoplocalrecord() override;
  int getrecordstatus() override;
  // capturePictureBuf, getPlayPicSize, adjustViewArea, renderActualProportion and
  // getListFrameNum are not offered: the base's 0. The picture always fills the client area.

  // With kManualDecode only: decodes and draws every queued picture on the calling thread, as
  // the decode thread would one per tick. Returns how many were taken.
  int decodeQueued();
  // The packets waiting in the queue.
  int queuedFrames();
  // The file being recorded, or empty.
  std::string recordFilePath();
  // Where the local time of the OSD time texts comes from (tests fix it).
  void setTimeSource(std::function<platform::os::LocalTime()> now);

 private:
  using Entry = std::vector<uint8_t>;  // one packet, header and payload

  void queueFrame(const uint8_t* packet, const MediaPacketHeader& header);
  std::unique_ptr<Entry> takeFrame();
  void decodeThread();
  // Decodes one taken picture and, when it decodes, makes it the last one and shows it.
  void showFrame(std::unique_ptr<Entry> entry);
  // Under renderLock: mirrors `picture`, stretches it over the client area, writes the OSD
  // (with a new time text when `new_time`) and shows it. False when nothing was shown.
  // `picture` may come back holding other pixels of its size.
  bool drawLocked(platform::media::Canvas& picture, bool new_time);
  void drawOsdLocked(int width, int height, bool new_time);

  std::string timeText;  // the time text last formatted; under renderLock
  Entry lastFrame;       // the last packet that decoded, or empty; under renderLock
  SnapshotHandshake snapshot;
  std::atomic<int> playing{0};
  std::thread decodeThread_;
  platform::os::PeriodicTimer decodeTimer;
  const int64_t decodePeriodMs;
  const bool manualDecode;  // no timer, no decode thread: decodeQueued
  std::unique_ptr<platform::os::Event> decodeEvent;
  std::atomic<int> height{0};  // written under renderLock with lastFrame
  std::atomic<int> width{0};
  std::atomic<int> effect{0};
  std::mutex osdLock;
  std::array<OsdItem, kOsdSlots> osd{};
  std::array<int, kOsdSlots> osdActive{};
  StreamOutputs outputs;  // the speakers and the recording, sized by height x width
  std::atomic<PlayWnd> playWnd{nullptr};
  std::mutex queueLock;
  std::deque<std::unique_ptr<Entry>> frameQueue;  // oldest first
  std::mutex lifeLock;  // serialises startPlay, stopPlay and the destructor

  std::mutex renderLock;
  platform::media::WindowBinding binding;  // under renderLock
  platform::media::Canvas screen;          // the client area being composed; under renderLock
  platform::media::Canvas picture;         // the decode thread's decoded picture
  std::function<platform::os::LocalTime()> now_;  // under renderLock
};
