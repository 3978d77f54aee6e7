/*
 * Shows a camera's stream of JPEG pictures in a play window. decodeEntry takes one queued packet
 * under renderLock, finds the window's canvas, decodes the picture, reports width changes to the
 * recording, keeps the packet as lastFrame, serves any waiting snapshot from its JPEG bytes and
 * draws. refreshLastPicture decodes lastFrame again under the same lock and redraws it with the
 * time text last shown. onStart and onStopped clear lastFrame, and onStopped also releases the
 * window binding, so after a stop there is nothing to redraw.
 */
#include "player/media/net_jpeg_stream_play.h"

#include <new>
#include <utility>

#include "platform/media/jpeg.h"

using platform::media::Canvas;
using platform::media::Rect;

CNetJpegStreamPlay::CNetJpegStreamPlay(
    std::unique_ptr<platform::media::AudioOutputDevice> audio_device, int64_t decode_period_ms)
    : CStreamPlayBase(std::move(audio_device),
                      {AviRecorder::kCodecMjpeg, kPacketJpeg, kPacketJpeg, /*waitKeyFrame=*/false},
                      decode_period_ms) {}

CNetJpegStreamPlay::~CNetJpegStreamPlay() { stopPlay(); }

void CNetJpegStreamPlay::onStart() {
  platform::os::MutexLock guard(renderLock);
  lastFrame.clear();
  picHeight = 0;
  picWidth = 0;
}

void CNetJpegStreamPlay::onStopped() {
  platform::os::MutexLock guard(renderLock);
  lastFrame.clear();
  binding.Release();
}

int CNetJpegStreamPlay::setPlayWnd(PlayWnd hwnd) {
  playWnd = hwnd;
  return 1;
}

CNetStreamPlay::PlayWnd CNetJpegStreamPlay::getPlayWnd() { return playWnd; }

// The type is not looked at. With 26 queued, the 27th packet empties the queue and is queued
// alone, so kQueueLimit is not reached this way.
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
  // The binding is made at the current client size on every call, so a moved or resized window
  // gets a target of its new size.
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
  // For example, a 176x144 picture in a 352x288 client goes into scratch and is stretched later.
  // In a 176x144 client it decodes into the target, and drawLocked skips the copy.
  return platform::media::DecodeJpeg(jpeg, bytes, into, kMaxSide) ? into : nullptr;
}

void CNetJpegStreamPlay::decodeEntry(std::unique_ptr<Entry> entry) {
  const uint8_t* jpeg = entry->data() + kMediaPacketHeaderSize;
  const size_t bytes = entry->size() - kMediaPacketHeaderSize;
  platform::os::MutexLock guard(renderLock);
  Canvas* target = targetLocked();
  // A picture that does not decode changes nothing: no new size, no new file, no snapshot.
  Canvas* decoded = decodeLocked(jpeg, bytes, target, picture);
  if (!decoded) return;
  const int w = decoded->width(), h = decoded->height();
  // Only a width change is reported, and only while recording. picWidth is 0 after onStart, so the
  // first picture that decodes is always reported.
  if (outputs.recording() && w != picWidth) outputs.pictureWidthChanged(h, w);
  picHeight = h;
  picWidth = w;
  // The packet becomes lastFrame only after it decodes, so a bad one leaves the previous picture
  // for redraws and snapshots.
  lastFrame = std::move(*entry);
  // Serve runs the maker at once, on this thread, with renderLock still held.
  snapshot.Serve([this]() REQUIRES(renderLock) {
    return std::vector<uint8_t>(lastFrame.begin() + kMediaPacketHeaderSize, lastFrame.end());
  });
  if (target) drawLocked(*decoded, *target, true);
}

int CNetJpegStreamPlay::refreshLastPicture() {
  platform::os::MutexLock guard(renderLock);
  if (lastFrame.size() <= kMediaPacketHeaderSize) return 0;
  Canvas* target = targetLocked();
  if (!target) return 0;
  // A fresh decode into a local canvas leaves `picture` alone. Mirror then acts on the saved
  // picture, not on one that was already mirrored.
  Canvas saved;
  Canvas* decoded = decodeLocked(lastFrame.data() + kMediaPacketHeaderSize,
                                 lastFrame.size() - kMediaPacketHeaderSize, target, saved);
  if (!decoded) return 0;
  return drawLocked(*decoded, *target, false) ? 1 : 0;
}

bool CNetJpegStreamPlay::drawLocked(Canvas& source, Canvas& target, bool new_time) {
  // Mirror works in place. When source is the target, the window's own canvas is mirrored.
  source.Mirror(effect);
  if (&source != &target) {
    target.StretchFrom(source, Rect{0, 0, source.width(), source.height()},
                       Rect{0, 0, target.width(), target.height()});
  }
  // A redraw shows the time of the picture as it was drawn, not a new one.
  osd.draw(target, target.width(), target.height(),
           new_time ? OsdState::Time::kNow : OsdState::Time::kLastShown);
  return binding.PresentTarget();
}

int CNetJpegStreamPlay::openSound() {
  // Any result but kFailed gives 1, including sound that was already on.
  return outputs.openSound() == StreamOutputs::SoundSwitch::kFailed ? 0 : 1;
}

int CNetJpegStreamPlay::setOsdString(int index, const OsdItem* item) {
  if (item == nullptr) return 0;
  return osd.set(index, *item);
}

int CNetJpegStreamPlay::removeOsdstring(int index) { return osd.remove(index); }

int CNetJpegStreamPlay::capturePicture(const char* path) {
  if (path == nullptr) return 0;
  // Waits up to kSnapshotWaitMs for decodeEntry to serve the request.
  return snapshot.RequestFile(path, kSnapshotWaitMs) == SnapshotHandshake::Result::kServed ? 1 : 0;
}

int CNetJpegStreamPlay::setRenderEffect(int code) {
  effect = code;
  return 1;
}

void CNetJpegStreamPlay::setTimeSource(std::function<platform::os::LocalTime()> now) {
  osd.setTimeSource(std::move(now));
}
