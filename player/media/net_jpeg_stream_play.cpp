#include "player/media/net_jpeg_stream_play.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "platform/media/font.h"
#include "platform/media/jpeg.h"
#include "player/media/ddraw_renderer.h"

using platform::media::Canvas;
using platform::media::Rect;
using platform::media::TextAlign;

namespace {

platform::os::LocalTime SystemNow() { return platform::os::SystemClock().Now(); }

}  // namespace

CNetJpegStreamPlay::CNetJpegStreamPlay(
    std::unique_ptr<platform::media::AudioOutputDevice> audio_device, int64_t decode_period_ms)
    : decodePeriodMs(decode_period_ms > 0 ? decode_period_ms : kDecodePeriodMs),
      manualDecode(decode_period_ms == kManualDecode),
      outputs(std::move(audio_device),
              {AviRecorder::kCodecMjpeg, kPacketJpeg, kPacketJpeg, /*waitKeyFrame=*/false},
              height, width),
      now_(SystemNow) {
  std::memset(osd.data(), 0, sizeof(OsdItem) * osd.size());
}

CNetJpegStreamPlay::~CNetJpegStreamPlay() {
  stopPlay();
  stoplocalrecord();
  closeSound();
}

int CNetJpegStreamPlay::startPlay() {
  std::lock_guard<std::mutex> life(lifeLock);
  if (playing) return 1;
  {
    std::lock_guard<std::mutex> guard(renderLock);
    lastFrame.clear();
    height = 0;
    width = 0;
  }
  playing = 1;
  decodeEvent = std::make_unique<platform::os::Event>();
  decodeTimer.Stop();
  if (manualDecode) return 1;
  decodeTimer.Start(decodePeriodMs, [this] {
    if (playing) decodeEvent->Set();
  });
  // The decode thread keeps the system's normal priority: raising it to a real-time class needs
  // privileges a desktop player does not have.
  decodeThread_ = std::thread([this] { decodeThread(); });
  return 1;
}

int CNetJpegStreamPlay::stopPlay() {
  std::lock_guard<std::mutex> life(lifeLock);
  if (!playing) return 1;
  stoplocalrecord();
  closeSound();
  decodeTimer.Stop();
  playing = 0;
  decodeEvent->Set();
  if (decodeThread_.joinable()) decodeThread_.join();
  decodeEvent.reset();
  {
    std::lock_guard<std::mutex> guard(queueLock);
    frameQueue.clear();
  }
  std::lock_guard<std::mutex> guard(renderLock);
  lastFrame.clear();
  binding.Release();
  return 1;
}

int CNetJpegStreamPlay::setPlayWnd(PlayWnd hwnd) {
  playWnd = hwnd;
  return 1;
}

CNetStreamPlay::PlayWnd CNetJpegStreamPlay::getPlayWnd() { return playWnd; }

int CNetJpegStreamPlay::inputNetFrame(const uint8_t* packet, int length) {
  MediaPacketHeader header;
  if (!LoadCheckedMediaPacket(packet, length, kMaxPacket, &header)) return 0;

  if (outputs.recording()) outputs.recordFrame(packet, header);
  std::lock_guard<std::mutex> guard(queueLock);
  if (!playing) return 0;
  queueFrame(packet, header);
  return 1;
}

void CNetJpegStreamPlay::queueFrame(const uint8_t* packet, const MediaPacketHeader& header) {
  if (header.type == kPacketAudio) {
    outputs.playAudio(packet + kMediaPacketHeaderSize, header.length);
    return;
  }
  const size_t count = frameQueue.size();
  if (count >= kQueueLimit) return;
  // A backlog this long is stale: show what comes next instead.
  if (count > kQueueFlushThreshold) frameQueue.clear();
  frameQueue.push_back(
      std::make_unique<Entry>(packet, packet + kMediaPacketHeaderSize + header.length));
}

std::unique_ptr<CNetJpegStreamPlay::Entry> CNetJpegStreamPlay::takeFrame() {
  std::lock_guard<std::mutex> guard(queueLock);
  while (!frameQueue.empty()) {
    std::unique_ptr<Entry> entry = std::move(frameQueue.front());
    frameQueue.pop_front();
    if ((*entry)[4] == kPacketJpeg) return entry;
  }
  return nullptr;
}

int CNetJpegStreamPlay::queuedFrames() {
  std::lock_guard<std::mutex> guard(queueLock);
  return static_cast<int>(frameQueue.size());
}

void CNetJpegStreamPlay::decodeThread() {
  while (playing) {
    decodeEvent->Wait();
    if (!playing) break;
    if (std::unique_ptr<Entry> entry = takeFrame()) showFrame(std::move(entry));
    if (queuedFrames() > 12) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int CNetJpegStreamPlay::decodeQueued() {
  if (!manualDecode || !playing) return 0;
  int taken = 0;
  while (std::unique_ptr<Entry> entry = takeFrame()) {
    showFrame(std::move(entry));
    ++taken;
  }
  return taken;
}

void CNetJpegStreamPlay::showFrame(std::unique_ptr<Entry> entry) {
  const uint8_t* jpeg = entry->data() + kMediaPacketHeaderSize;
  const size_t bytes = entry->size() - kMediaPacketHeaderSize;
  // A picture that does not decode changes nothing: no new size, no new file, no snapshot.
  if (!platform::media::DecodeJpeg(jpeg, bytes, &picture, kMaxSide)) return;
  const int w = picture.width(), h = picture.height();
  if (outputs.recording() && w != width) outputs.pictureWidthChanged(h, w);
  std::lock_guard<std::mutex> guard(renderLock);
  height = h;
  width = w;
  lastFrame = std::move(*entry);
  snapshot.Serve([this] {
    return std::vector<uint8_t>(lastFrame.begin() + kMediaPacketHeaderSize, lastFrame.end());
  });
  drawLocked(picture, true);
}

int CNetJpegStreamPlay::refreshLastPicture() {
  std::lock_guard<std::mutex> guard(renderLock);
  if (lastFrame.size() <= kMediaPacketHeaderSize) return 0;
  Canvas saved;
  if (!platform::media::DecodeJpeg(lastFrame.data() + kMediaPacketHeaderSize,
                                   lastFrame.size() - kMediaPacketHeaderSize, &saved, kMaxSide))
    return 0;
  return drawLocked(saved, false) ? 1 : 0;
}

bool CNetJpegStreamPlay::drawLocked(Canvas& source, bool new_time) {
  // Without a window of its own the player draws nowhere: never on the desktop.
  platform::media::VideoWindow* window = playWnd;
  Rect client;
  if (!window || !window->IsVisible() || !window->GetScreenRect(&client)) return false;
  const int cw = client.Width(), ch = client.Height();
  if (cw <= 0 || ch <= 0 || !binding.Bind(window, cw, ch)) return false;
  if ((screen.width() != cw || screen.height() != ch) &&
      (source.width() != cw || source.height() != ch)) {
    try {
      screen = Canvas(cw, ch);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  source.Mirror(effect);
  if (source.width() == cw && source.height() == ch) {
    // Already the client area's size: the picture itself becomes the screen, and the old
    // screen's pixels take the next picture.
    std::swap(screen, source);
  } else {
    screen.StretchFrom(source, Rect{0, 0, source.width(), source.height()}, Rect{0, 0, cw, ch});
  }
  drawOsdLocked(cw, ch, new_time);
  return binding.Present(screen, Rect{0, 0, cw, ch}, binding.rect());
}

void CNetJpegStreamPlay::drawOsdLocked(int w, int h, bool new_time) {
  std::array<OsdItem, kOsdSlots> items;
  std::array<int, kOsdSlots> active;
  {
    std::lock_guard<std::mutex> lock(osdLock);
    items = osd;
    active = osdActive;
  }
  platform::os::LocalTime now;
  bool have_now = false;
  for (int i = 0; i < kOsdSlots; ++i) {
    if (!active[i]) continue;
    const OsdItem& item = items[i];
    std::string text;
    if (item.showTime == 1) {
      // A redraw shows the time of the picture as it was drawn, not a new one.
      if (new_time) {
        if (!have_now) now = now_();
        have_now = true;
        timeText = DDrawRenderer::osdText(item, now);
      }
      text = timeText;
    } else {
      text = OsdField(item.text);
    }
    platform::media::FontSpec font;
    font.face = OsdField(item.faceName);
    font.height = item.fontHeight;
    font.width = item.fontWidth;
    TextAlign align;
    Rect r = DDrawRenderer::osdRect(item, w, h, &align, kOsdBand, kOsdHalfBand);
    // White first, then the item's colour one pixel right and down: a light outline.
    platform::media::DrawText(screen, font, text, r, align, 255, 255, 255);
    r = Rect{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    platform::media::DrawText(screen, font, text, r, align, item.red, item.green, item.blue);
  }
}

int CNetJpegStreamPlay::openSound() {
  return outputs.openSound() == StreamOutputs::SoundSwitch::kFailed ? 0 : 1;
}

int CNetJpegStreamPlay::closeSound() {
  outputs.closeSound();
  return 1;
}

int CNetJpegStreamPlay::setOsdString(int index, const OsdItem* item) {
  if (item == nullptr || index < 0 || index >= kOsdSlots) return 0;
  std::lock_guard<std::mutex> lock(osdLock);
  osd[index] = *item;
  osdActive[index] = 1;
  return 1;
}

int CNetJpegStreamPlay::removeOsdstring(int index) {
  if (index < 0 || index >= kOsdSlots) return 0;
  std::lock_guard<std::mutex> lock(osdLock);
  std::memset(&osd[index], 0, sizeof(OsdItem));
  osdActive[index] = 0;
  return 1;
}

int CNetJpegStreamPlay::capturePicture(const char* path) {
  if (path == nullptr) return 0;
  return snapshot.RequestFile(path, kSnapshotWaitMs) == SnapshotHandshake::Result::kServed ? 1 : 0;
}

int CNetJpegStreamPlay::setRenderEffect(int code) {
  effect = code;
  return 1;
}

int CNetJpegStreamPlay::startlocalrecord(RecordParam param) {
  return outputs.startRecord(param);
}

int CNetJpegStreamPlay::stoplocalrecord() {
  outputs.stopRecord();
  return 1;
}

int CNetJpegStreamPlay::getrecordstatus() { return outputs.recording(); }

std::string CNetJpegStreamPlay::recordFilePath() { return outputs.recordFilePath(); }

void CNetJpegStreamPlay::setTimeSource(std::function<platform::os::LocalTime()> now) {
  std::lock_guard<std::mutex> guard(renderLock);
  now_ = now ? std::move(now) : std::function<platform::os::LocalTime()>(SystemNow);
}
