/*
 * Implements the H.264 player's hooks on the shared stream-play base: packet admission and the
 * key-frame gate under the queue lock, per-start setup and teardown of the decoder and its two
 * picture buffers, and the decoding and drawing of each queued entry. decodeBuffer is written only
 * by decodeEntry; after a good decode it is swapped with lastPicture under renderLock, so
 * refreshLastPicture can redraw the newest picture while the next decode fills the other buffer.
 * onStart must run before decodeEntry, because it makes the decoder, and onStopped frees what
 * onStart made.
 */
#include "player/media/net_h264_stream_play.h"

#include <cstdio>
#include <cstring>

#include "platform/media/h264_decoder.h"
#include "platform/os/mutex.h"
#include "player/net/media_packet.h"

CNetH264StreamPlay::CNetH264StreamPlay(
    std::unique_ptr<platform::media::AudioOutputDevice> audio_device, int64_t decode_period_ms)
    : CStreamPlayBase(std::move(audio_device),
                      {0, kPacketH264KeyFrame, kPacketH264Frame, /*waitKeyFrame=*/true},
                      decode_period_ms) {}

// Calling stopPlay here, while the object is still a CNetH264StreamPlay, makes the onStopping and
// onStopped overrides run and free the decoder and buffers; from the base destructor only the
// base's versions would be called.
CNetH264StreamPlay::~CNetH264StreamPlay() { stopPlay(); }

void CNetH264StreamPlay::onStart() {
  {
    // Nothing is queued yet; the lock states the rule the policy's state follows.
    platform::os::MutexLock queue(queueLock);
    // Clearing the gate makes every start wait for a new key frame, so frames that arrive right
    // after a restart are dropped undecoded.
    keyFrameSeen = 0;
    dropMode = 0;
  }
  // Left unfilled: a picture is read only within the size the decoder reported for it, and
  // zeroing 2 x 5.5 MB on every start costs more than the first picture does.
  decodeBuffer = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
  {
    platform::os::MutexLock guard(renderLock);
    lastPicture = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
    picWidth = 0;
    picHeight = 0;
  }
  // create writes the instance's handle into this allocation; decode and destroy read it back.
  decoderHandle = std::make_unique<int>(0);
  H264_decoder_create(decoderHandle.get());
}

void CNetH264StreamPlay::onStopping() {
  // The size is cleared before onStopped's locked teardown, so refreshLastPicture's first check
  // already sees no picture and returns 0.
  picWidth = 0;
  picHeight = 0;
}

void CNetH264StreamPlay::onStopped() {
  {
    platform::os::MutexLock guard(renderLock);
    // Everything here happens under renderLock, so a concurrent refreshLastPicture never draws
    // from a buffer that is being freed.
    renderer.releaseAll();
    lastPicture.reset();
    picWidth = 0;
    picHeight = 0;
  }
  decodeBuffer.reset();
  H264_decoder_destroy(*decoderHandle);
  decoderHandle.reset();
}

int CNetH264StreamPlay::setPlayWnd(PlayWnd hwnd) {
  // A null window is refused and the previous one stays.
  if (hwnd == nullptr) return 0;
  playWnd = hwnd;
  return 1;
}

CNetStreamPlay::PlayWnd CNetH264StreamPlay::getPlayWnd() { return playWnd; }

int CNetH264StreamPlay::refreshLastPicture() {
  // This unlocked check returns 0 before the first picture; the locked recheck is needed because
  // onStopped can free lastPicture in between. Once a picture exists the result is 1 even if
  // renderFrame draws nothing.
  if (picWidth <= 0) return 0;
  platform::os::MutexLock guard(renderLock);
  if (lastPicture && picWidth > 0 &&
      renderer.renderFrame(playWnd, picWidth, picHeight, lastPicture.get(), kPictureBytes))
    renderer.present();
  return 1;
}

// Worked example: with 25 frames queued, an ordinary frame is dropped and drop mode turns on, and
// later ordinary frames are dropped too. A key frame is queued (26) and ends drop mode; the next
// ordinary frame at 26 is dropped and turns drop mode on again. A key frame that arrives at 25 or
// more, outside drop mode, is queued below 50 but still turns drop mode on. Only the queue's size
// is used.
bool CNetH264StreamPlay::admitLocked(uint8_t type, Queue& queue) {
  const size_t count = queue.size();
  const bool key = type == kPacketH264KeyFrame;
  bool append = false;
  if (!dropMode) {
    if (count < kQueueDropThreshold) {
      append = true;
    } else {
      append = key && count < kQueueLimit;
      dropMode = 1;
    }
  } else if (key && count < kQueueLimit) {
    append = true;
    dropMode = 0;
  }
  return append;
}

bool CNetH264StreamPlay::acceptLocked(uint8_t type) {
  // A key frame opens the gate and is accepted. Ordinary frames pass only once the gate is open,
  // and any other type is refused, so it is never decoded.
  if (type == kPacketH264KeyFrame) {
    keyFrameSeen = 1;
    return true;
  }
  return type == kPacketH264Frame && keyFrameSeen;
}

void CNetH264StreamPlay::decodeEntry(std::unique_ptr<Entry> entry) {
  H264DecodeParams params{};
  // The access unit is the entry's bytes after the media packet header.
  params.data = entry->data() + kMediaPacketHeaderSize;
  params.length = static_cast<int32_t>(entry->size() - kMediaPacketHeaderSize);
  params.output = decodeBuffer.get();
  params.outputCapacity = kPictureBytes;
  std::memset(decodeBuffer.get(), 0, 4);
  if (H264_decoder_decode(*decoderHandle, &params) == kH264Picture) {
    // Only the width is compared, so a change in height alone keeps the current recording file.
    // The first picture after a start always differs from the cleared width of 0.
    if (outputs.recording() && params.width != picWidth)
      outputs.pictureWidthChanged(params.height, params.width);
    platform::os::MutexLock guard(renderLock);
    // The new picture becomes the last one; its old buffer takes the next decode.
    decodeBuffer.swap(lastPicture);
    // The size is written under renderLock together with the swap, so refreshLastPicture sees a
    // matching size and buffer.
    picHeight = params.height;
    picWidth = params.width;
    if (renderer.renderFrame(playWnd, params.width, params.height, lastPicture.get(),
                             kPictureBytes))
      renderer.present();
  } else {
    // A failed decode draws nothing; lastPicture and the size keep the previous picture.
    std::fputs(">>>>>>>>>>>>>>>>>>>>>>> H264_decoder_decode error!\n", stderr);
  }
}

int CNetH264StreamPlay::openSound() {
  // Any result other than kOn, such as sound that is already on or speakers that fail to open,
  // gives 0.
  return outputs.openSound() == StreamOutputs::SoundSwitch::kOn ? 1 : 0;
}

int CNetH264StreamPlay::setOsdString(int index, const OsdItem* item) {
  if (item == nullptr) return 0;
  return renderer.setOsdString(index, *item);
}

int CNetH264StreamPlay::removeOsdstring(int index) { return renderer.removeOsdstring(index); }

int CNetH264StreamPlay::capturePicture(const char* path) {
  // Only one snapshot can be pending at a time, and only a kServed result counts as success.
  if (!playing() || path == nullptr || renderer.snapshotPending()) return 0;
  return renderer.requestSnapshot(path) == DDrawRenderer::SnapshotResult::kServed ? 1 : 0;
}

int CNetH264StreamPlay::capturePictureBuf(uint8_t* buffer, size_t capacity) {
  if (!playing() || buffer == nullptr || renderer.snapshotPending()) return 0;
  const int width = renderer.width(), height = renderer.height();
  // Before the first picture the renderer's size is 0, so the needed bitmap size cannot be checked
  // against `capacity`; the call is refused.
  if (width <= 0 || height <= 0) return 0;
  return renderer.requestSnapshotBuf(buffer, capacity) == DDrawRenderer::SnapshotResult::kServed
             ? 1
             : 0;
}

int CNetH264StreamPlay::getPlayPicSize(int* width, int* height) {
  // While playing, the size is the renderer's, which is 0 x 0 until a picture is drawn.
  if (!playing() || width == nullptr || height == nullptr) return 0;
  *width = renderer.width();
  *height = renderer.height();
  return 1;
}

int CNetH264StreamPlay::adjustViewArea(int left, int right, int top, int bottom) {
  // The renderer takes these settings in any state; the result is always 1.
  renderer.adjustViewArea(left, right, top, bottom);
  return 1;
}

int CNetH264StreamPlay::setRenderEffect(int code) {
  renderer.setRenderEffect(code);
  return 1;
}

int CNetH264StreamPlay::renderActualProportion(int flag) {
  renderer.renderActualProportion(flag);
  return 1;
}
