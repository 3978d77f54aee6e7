// net_h264_stream_play.h
//
// The player for H.264 streams. Packets from the device client are copied into a bounded
// queue; a decode thread, woken by a 30 ms periodic timer, takes one per wake-up, decodes it
// (h264_decoder.h) and has the renderer draw it into the play window. Audio blocks (IMA ADPCM)
// go straight to the speakers while sound is on. While recording, every packet is also handed
// to the AVI recorder as it arrives; the recorder starts a new file when the picture width
// changes, when sound is switched, and when a file is full.
//
// Queue policy: a backlog of 25 packets makes the player drop everything up to the next key
// frame, and the queue never holds more than 50. Until the first key frame after startPlay,
// other frames are dropped undecoded.
//
// States: stopped <-> playing (startPlay / stopPlay, any number of times); sound and recording
// switch independently of them. Destruction stops.
//
// The queue, the decode thread and its timer, the speakers and the recording are the ones both
// players share (stream_play_base.h); the drawing is the renderer's (ddraw_renderer.h).
//
// Threads: inputNetFrame on the device client's receive thread; the other operations on the
// host's threads; the decode thread and the timer thread are the player's own. The queue and
// the drawing each have their own lock and no two are held at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/audio_device.h"
#include "platform/os/mutex.h"
#include "player/media/ddraw_renderer.h"
#include "player/media/stream_play_base.h"

class CNetH264StreamPlay : public CStreamPlayBase {
 public:
  static constexpr int kPictureBytes = 2560 * 1440 * 3 / 2;  // the largest picture decoded
  static constexpr int kQueueDropThreshold = 25;
  static constexpr int kQueueLimit = 50;

  // `audio_device` is the speakers (the system's default output unless a test gives one);
  // `decode_period_ms` the decode timer's period (tests shorten it), or kManualDecode.
  explicit CNetH264StreamPlay(std::unique_ptr<platform::media::AudioOutputDevice> audio_device =
                                  platform::media::CreateAudioOutputDevice(),
                              int64_t decode_period_ms = kDecodePeriodMs);
  ~CNetH264StreamPlay() override;

  // 0 for a null window (the previous one stays).
  int setPlayWnd(PlayWnd hwnd) override;
  PlayWnd getPlayWnd() override;
  // 0 before the first picture.
  int refreshLastPicture() override;
  int getListFrameNum() override { return queuedFrames(); }
  // 0 when sound is already on or the speakers cannot be opened.
  int openSound() override;
  // 0 unless 0 <= index <= 15 (and, for setOsdString, an item is given).
  int setOsdString(int index, const OsdItem* item) override;
  int removeOsdstring(int index) override;
  // 0 when stopped, when a snapshot is pending, or when no picture was shown within 200 ms.
  int capturePicture(const char* path) override;
  // As capturePicture; also 0 before the first picture (its size is not known yet) and when the
  // picture's BMP is larger than `capacity`.
  int capturePictureBuf(uint8_t* buffer, size_t capacity) override;
  // The size of the picture being shown (0 x 0 before the first); 0 when stopped.
  int getPlayPicSize(int* width, int* height) override;
  int adjustViewArea(int left, int right, int top, int bottom) override;
  int setRenderEffect(int code) override;
  int renderActualProportion(int flag) override;

 private:
  // Drop mode: a backlog of kQueueDropThreshold drops everything up to the next key frame.
  bool admitLocked(uint8_t type, Queue& queue) REQUIRES(queueLock) override;
  // Until the first key frame, other frames are dropped undecoded.
  bool acceptLocked(uint8_t type) REQUIRES(queueLock) override;
  // Decodes, restarts the recording on a new width, draws.
  void decodeEntry(std::unique_ptr<Entry> entry) override;
  void onStart() override;
  void onStopping() override;
  void onStopped() override;

  int keyFrameSeen GUARDED_BY(queueLock) = 0;
  int dropMode GUARDED_BY(queueLock) = 0;
  std::unique_ptr<int> decoderHandle;
  std::unique_ptr<uint8_t[]> decodeBuffer;  // the decoder's output; decode thread only
  std::unique_ptr<uint8_t[]> lastPicture GUARDED_BY(renderLock);  // the picture last drawn
  DDrawRenderer renderer;
  platform::os::Mutex renderLock;  // picHeight and picWidth are written under it with lastPicture
  std::atomic<PlayWnd> playWnd{nullptr};
};
