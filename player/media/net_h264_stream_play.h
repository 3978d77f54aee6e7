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
// Threads: inputNetFrame on the device client's receive thread; the other operations on the
// host's threads; the decode thread and the timer thread are the player's own. The queue and
// the drawing each have their own lock and no two are held at once; the speakers and the
// recording guard themselves (stream_outputs.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/os/event.h"
#include "platform/os/periodic_timer.h"
#include "player/media/ddraw_renderer.h"
#include "player/media/net_stream_play.h"
#include "player/media/stream_outputs.h"
#include "player/net/media_packet.h"

class CNetH264StreamPlay : public CNetStreamPlay {
 public:
  static constexpr int kPictureBytes = 2560 * 1440 * 3 / 2;  // the largest picture decoded
  static constexpr int kMaxPayload = 131072;
  static constexpr int kMaxPacket = 32 + kMaxPayload;
  static constexpr int kAudioPayload = StreamOutputs::kAudioPayload;
  static constexpr int kQueueDropThreshold = 25;
  static constexpr int kQueueLimit = 50;
  static constexpr int64_t kDecodePeriodMs = 30;

  // `decode_period_ms` as kManualDecode: no timer and no decode thread; the owner decodes with
  // decodeQueued (the fuzz target, which must not wait for a timer).
  static constexpr int64_t kManualDecode = -1;

  // `audio_device` is the speakers (the system's default output unless a test gives one);
  // `decode_period_ms` the decode timer's period (tests shorten it).
  explicit CNetH264StreamPlay(std::unique_ptr<platform::media::AudioOutputDevice> audio_device =
                                  platform::media::CreateAudioOutputDevice(),
                              int64_t decode_period_ms = kDecodePeriodMs);
  ~CNetH264StreamPlay() override;
  CNetH264StreamPlay(const CNetH264StreamPlay&) = delete;
  CNetH264StreamPlay& operator=(const CNetH264StreamPlay&) = delete;

  int startPlay() override;
  int stopPlay() override;
  // 0 for a null window (the previous one stays).
  int setPlayWnd(PlayWnd hwnd) override;
  PlayWnd getPlayWnd() override;
  // 0 before the first picture.
  int refreshLastPicture() override;
  // Records the packet while recording; then 0 when stopped, else queues it and returns 1.
  // A packet shorter than its header, longer than kMaxPacket or whose header claims more
  // payload than it holds is refused (0) and neither recorded nor queued.
  int inputNetFrame(const uint8_t* packet, int length) override;
  int getListFrameNum() override;
  // 0 when sound is already on or the speakers cannot be opened.
  int openSound() override;
  int closeSound() override;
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
  // 1 at once when already recording; 0 when the recorder refuses the settings.
  int startlocalrecord(RecordParam param) override;
  int stoplocalrecord() override;
  int getrecordstatus() override;

  // With kManualDecode only: decodes and draws every queued packet on the calling thread, as
  // the decode thread would one per tick. Returns how many were taken.
  int decodeQueued();

  // The file being recorded, or empty.
  std::string recordFilePath();

 private:
  using Entry = std::vector<uint8_t>;  // one packet, header and payload

  void queueFrame(const uint8_t* packet, const MediaPacketHeader& header);
  std::unique_ptr<Entry> takeFrame();
  void decodeThread();
  // The decode thread's work for one taken packet: decode, restart the recording on a new
  // width, draw.
  void decodeEntry(const Entry& entry);

  int keyFrameSeen = 0;  // under queueLock
  int dropMode = 0;      // under queueLock
  std::atomic<int> playing{0};
  std::unique_ptr<int> decoderHandle;
  std::unique_ptr<uint8_t[]> decodeBuffer;  // the decoder's output; decode thread only
  std::unique_ptr<uint8_t[]> lastPicture;   // the picture last drawn; under renderLock
  std::thread decodeThread_;
  platform::os::PeriodicTimer decodeTimer;
  const int64_t decodePeriodMs;
  const bool manualDecode;  // no timer, no decode thread: decodeQueued
  DDrawRenderer renderer;
  std::unique_ptr<platform::os::Event> decodeEvent;
  std::mutex renderLock;
  std::atomic<int> lastHeight{0};  // written under renderLock with lastPicture
  std::atomic<int> lastWidth{0};
  StreamOutputs outputs;  // the speakers and the recording, sized by lastHeight x lastWidth
  std::atomic<PlayWnd> playWnd{nullptr};
  std::mutex queueLock;
  std::deque<std::unique_ptr<Entry>> frameQueue;  // oldest first
  std::mutex lifeLock;  // serialises startPlay, stopPlay and the destructor
};
