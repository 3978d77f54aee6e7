#include "player/media/net_h264_stream_play.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/media/h264_decoder.h"
#include "player/net/media_packet.h"

CNetH264StreamPlay::CNetH264StreamPlay(
    std::unique_ptr<platform::media::AudioOutputDevice> audio_device, int64_t decode_period_ms)
    : decodePeriodMs(decode_period_ms > 0 ? decode_period_ms : kDecodePeriodMs),
      manualDecode(decode_period_ms == kManualDecode),
      outputs(std::move(audio_device),
              {0, kPacketH264KeyFrame, kPacketH264Frame, /*waitKeyFrame=*/true}, lastHeight,
              lastWidth) {}

CNetH264StreamPlay::~CNetH264StreamPlay() {
  stopPlay();
  stoplocalrecord();
  closeSound();
}

int CNetH264StreamPlay::startPlay() {
  std::lock_guard<std::mutex> life(lifeLock);
  if (playing) return 1;
  playing = 1;
  decodeEvent = std::make_unique<platform::os::Event>();
  decodeTimer.Stop();
  if (!manualDecode) {
    decodeTimer.Start(decodePeriodMs, [this] {
      if (playing) decodeEvent->Set();
    });
  }
  {
    std::lock_guard<std::mutex> guard(queueLock);
    keyFrameSeen = 0;
    dropMode = 0;
  }
  // Left unfilled: a picture is read only within the size the decoder reported for it, and
  // zeroing 2 x 5.5 MB on every start costs more than the first picture does.
  decodeBuffer = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
  {
    std::lock_guard<std::mutex> guard(renderLock);
    lastPicture = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
    lastWidth = 0;
    lastHeight = 0;
  }
  decoderHandle = std::make_unique<int>(0);
  H264_decoder_create(decoderHandle.get());
  // The decode thread keeps the system's normal priority: raising it to a real-time class needs
  // privileges a desktop player does not have.
  if (!manualDecode) decodeThread_ = std::thread([this] { decodeThread(); });
  return 1;
}

int CNetH264StreamPlay::stopPlay() {
  std::lock_guard<std::mutex> life(lifeLock);
  if (!playing) return 1;
  stoplocalrecord();
  closeSound();
  lastWidth = 0;
  lastHeight = 0;
  decodeTimer.Stop();
  playing = 0;
  decodeEvent->Set();
  if (decodeThread_.joinable()) decodeThread_.join();
  decodeEvent.reset();
  {
    std::lock_guard<std::mutex> guard(renderLock);
    renderer.releaseAll();
    lastPicture.reset();
    lastWidth = 0;
    lastHeight = 0;
  }
  decodeBuffer.reset();
  H264_decoder_destroy(*decoderHandle);
  decoderHandle.reset();
  std::lock_guard<std::mutex> guard(queueLock);
  frameQueue.clear();
  return 1;
}

int CNetH264StreamPlay::setPlayWnd(PlayWnd hwnd) {
  if (hwnd == nullptr) return 0;
  playWnd = hwnd;
  return 1;
}

CNetStreamPlay::PlayWnd CNetH264StreamPlay::getPlayWnd() { return playWnd; }

int CNetH264StreamPlay::refreshLastPicture() {
  if (lastWidth <= 0) return 0;
  std::lock_guard<std::mutex> guard(renderLock);
  if (lastPicture && lastWidth > 0 &&
      renderer.renderFrame(playWnd, lastWidth, lastHeight, lastPicture.get(), kPictureBytes))
    renderer.present();
  return 1;
}

int CNetH264StreamPlay::inputNetFrame(const uint8_t* packet, int length) {
  MediaPacketHeader header;
  if (!LoadCheckedMediaPacket(packet, length, kMaxPacket, &header)) return 0;

  if (outputs.recording()) outputs.recordFrame(packet, header);
  std::lock_guard<std::mutex> guard(queueLock);
  if (!playing) return 0;
  queueFrame(packet, header);
  return 1;
}

void CNetH264StreamPlay::queueFrame(const uint8_t* packet, const MediaPacketHeader& header) {
  if (header.type == kPacketAudio) {
    outputs.playAudio(packet + kMediaPacketHeaderSize, header.length);
    return;
  }
  const size_t count = frameQueue.size();
  const bool key = header.type == kPacketH264KeyFrame;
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
  if (append) {
    frameQueue.push_back(
        std::make_unique<Entry>(packet, packet + kMediaPacketHeaderSize + header.length));
  }
}

std::unique_ptr<CNetH264StreamPlay::Entry> CNetH264StreamPlay::takeFrame() {
  std::lock_guard<std::mutex> guard(queueLock);
  while (!frameQueue.empty()) {
    std::unique_ptr<Entry> entry = std::move(frameQueue.front());
    frameQueue.pop_front();
    const uint8_t type = (*entry)[4];
    if (type == kPacketH264KeyFrame) {
      keyFrameSeen = 1;
      return entry;
    }
    if (type == kPacketH264Frame && keyFrameSeen) return entry;
  }
  return nullptr;
}

void CNetH264StreamPlay::decodeThread() {
  while (playing) {
    decodeEvent->Wait();
    if (!playing) break;
    if (std::unique_ptr<Entry> entry = takeFrame()) decodeEntry(*entry);
    if (getListFrameNum() > 12) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int CNetH264StreamPlay::decodeQueued() {
  if (!manualDecode || !playing) return 0;
  int taken = 0;
  while (std::unique_ptr<Entry> entry = takeFrame()) {
    decodeEntry(*entry);
    ++taken;
  }
  return taken;
}

void CNetH264StreamPlay::decodeEntry(const Entry& entry) {
  H264DecodeParams params{};
  params.data = entry.data() + kMediaPacketHeaderSize;
  params.length = static_cast<int32_t>(entry.size() - kMediaPacketHeaderSize);
  params.output = decodeBuffer.get();
  params.outputCapacity = kPictureBytes;
  std::memset(decodeBuffer.get(), 0, 4);
  if (H264_decoder_decode(*decoderHandle, &params) == kH264Picture) {
    if (outputs.recording() && params.width != lastWidth)
      outputs.pictureWidthChanged(params.height, params.width);
    std::lock_guard<std::mutex> guard(renderLock);
    // The new picture becomes the last one; its old buffer takes the next decode.
    decodeBuffer.swap(lastPicture);
    lastHeight = params.height;
    lastWidth = params.width;
    if (renderer.renderFrame(playWnd, params.width, params.height, lastPicture.get(),
                             kPictureBytes))
      renderer.present();
  } else {
    std::fputs(">>>>>>>>>>>>>>>>>>>>>>> H264_decoder_decode error!\n", stderr);
  }
}

int CNetH264StreamPlay::getListFrameNum() {
  std::lock_guard<std::mutex> guard(queueLock);
  return static_cast<int>(frameQueue.size());
}

int CNetH264StreamPlay::openSound() {
  return outputs.openSound() == StreamOutputs::SoundSwitch::kOn ? 1 : 0;
}

int CNetH264StreamPlay::closeSound() {
  outputs.closeSound();
  return 1;
}

int CNetH264StreamPlay::setOsdString(int index, const OsdItem* item) {
  if (item == nullptr) return 0;
  return renderer.setOsdString(index, *item);
}

int CNetH264StreamPlay::removeOsdstring(int index) { return renderer.removeOsdstring(index); }

int CNetH264StreamPlay::capturePicture(const char* path) {
  if (!playing || path == nullptr || renderer.snapshotPending()) return 0;
  return renderer.requestSnapshot(path) == DDrawRenderer::SnapshotResult::kServed ? 1 : 0;
}

int CNetH264StreamPlay::capturePictureBuf(uint8_t* buffer, size_t capacity) {
  if (!playing || buffer == nullptr || renderer.snapshotPending()) return 0;
  const int width = renderer.width(), height = renderer.height();
  if (width <= 0 || height <= 0) return 0;
  return renderer.requestSnapshotBuf(buffer, capacity) == DDrawRenderer::SnapshotResult::kServed
             ? 1
             : 0;
}

int CNetH264StreamPlay::getPlayPicSize(int* width, int* height) {
  if (!playing || width == nullptr || height == nullptr) return 0;
  *width = renderer.width();
  *height = renderer.height();
  return 1;
}

int CNetH264StreamPlay::adjustViewArea(int left, int right, int top, int bottom) {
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

int CNetH264StreamPlay::startlocalrecord(RecordParam param) {
  return outputs.startRecord(param);
}

int CNetH264StreamPlay::stoplocalrecord() {
  outputs.stopRecord();
  return 1;
}

int CNetH264StreamPlay::getrecordstatus() { return outputs.recording(); }

std::string CNetH264StreamPlay::recordFilePath() { return outputs.recordFilePath(); }
