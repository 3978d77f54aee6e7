#include "player/media/net_jpeg_stream_play.h"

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
    : CStreamPlayBase(std::move(audio_device),
                      {AviRecorder::kCodecMjpeg, kPacketJpeg, kPacketJpeg, /*waitKeyFrame=*/false},
                      decode_period_ms),
      now_(SystemNow) {
  std::memset(osd.data(), 0, sizeof(OsdItem) * osd.size());
}

CNetJpegStreamPlay::~CNetJpegStreamPlay() { stopPlay(); }

void CNetJpegStreamPlay::onStart() {
  std::lock_guard<std::mutex> guard(renderLock);
  lastFrame.clear();
  picHeight = 0;
  picWidth = 0;
}

void CNetJpegStreamPlay::onStopped() {
  std::lock_guard<std::mutex> guard(renderLock);
  lastFrame.clear();
  binding.Release();
}

int CNetJpegStreamPlay::setPlayWnd(PlayWnd hwnd) {
  playWnd = hwnd;
  return 1;
}

CNetStreamPlay::PlayWnd CNetJpegStreamPlay::getPlayWnd() { return playWnd; }

bool CNetJpegStreamPlay::admitLocked(uint8_t, Queue& queue) {
  const size_t count = queue.size();
  if (count >= kQueueLimit) return false;
  // A backlog this long is stale: show what comes next instead.
  if (count > kQueueFlushThreshold) queue.clear();
  return true;
}

bool CNetJpegStreamPlay::acceptLocked(uint8_t type) { return type == kPacketJpeg; }

Canvas* CNetJpegStreamPlay::targetLocked() {
  // Without a window of its own the player draws nowhere: never on the desktop.
  platform::media::VideoWindow* window = playWnd;
  Rect client;
  if (!window || !window->IsVisible() || !window->GetScreenRect(&client)) return nullptr;
  const int cw = client.Width(), ch = client.Height();
  if (cw <= 0 || ch <= 0 || !binding.Bind(window, cw, ch)) return nullptr;
  return binding.Target();
}

Canvas* CNetJpegStreamPlay::decodeLocked(const uint8_t* jpeg, size_t bytes, Canvas* target,
                                         Canvas& scratch) {
  platform::media::JpegInfo info;
  if (!platform::media::ReadJpegHeader(jpeg, bytes, &info)) return nullptr;
  // A picture of the client area's size goes straight where the window reads it.
  Canvas* into = target && target->width() == info.width && target->height() == info.height
                     ? target
                     : &scratch;
  return platform::media::DecodeJpeg(jpeg, bytes, into, kMaxSide) ? into : nullptr;
}

void CNetJpegStreamPlay::decodeEntry(std::unique_ptr<Entry> entry) {
  const uint8_t* jpeg = entry->data() + kMediaPacketHeaderSize;
  const size_t bytes = entry->size() - kMediaPacketHeaderSize;
  std::lock_guard<std::mutex> guard(renderLock);
  Canvas* target = targetLocked();
  // A picture that does not decode changes nothing: no new size, no new file, no snapshot.
  Canvas* decoded = decodeLocked(jpeg, bytes, target, picture);
  if (!decoded) return;
  const int w = decoded->width(), h = decoded->height();
  if (outputs.recording() && w != picWidth) outputs.pictureWidthChanged(h, w);
  picHeight = h;
  picWidth = w;
  lastFrame = std::move(*entry);
  snapshot.Serve([this] {
    return std::vector<uint8_t>(lastFrame.begin() + kMediaPacketHeaderSize, lastFrame.end());
  });
  if (target) drawLocked(*decoded, *target, true);
}

int CNetJpegStreamPlay::refreshLastPicture() {
  std::lock_guard<std::mutex> guard(renderLock);
  if (lastFrame.size() <= kMediaPacketHeaderSize) return 0;
  Canvas* target = targetLocked();
  if (!target) return 0;
  Canvas saved;
  Canvas* decoded = decodeLocked(lastFrame.data() + kMediaPacketHeaderSize,
                                 lastFrame.size() - kMediaPacketHeaderSize, target, saved);
  if (!decoded) return 0;
  return drawLocked(*decoded, *target, false) ? 1 : 0;
}

bool CNetJpegStreamPlay::drawLocked(Canvas& source, Canvas& target, bool new_time) {
  source.Mirror(effect);
  if (&source != &target) {
    target.StretchFrom(source, Rect{0, 0, source.width(), source.height()},
                       Rect{0, 0, target.width(), target.height()});
  }
  drawOsdLocked(target, new_time);
  return binding.PresentTarget();
}

void CNetJpegStreamPlay::drawOsdLocked(Canvas& screen, bool new_time) {
  const int w = screen.width(), h = screen.height();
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

void CNetJpegStreamPlay::setTimeSource(std::function<platform::os::LocalTime()> now) {
  std::lock_guard<std::mutex> guard(renderLock);
  now_ = now ? std::move(now) : std::function<platform::os::LocalTime()>(SystemNow);
}
