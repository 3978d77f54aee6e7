#include "platform/media/jpeg.h"

#include <turbojpeg.h>

#include <limits>
#include <new>

namespace platform::media {
namespace {

// One decompressor per thread: a TurboJPEG handle is not safe to share. A handle that met an
// error may be left mid-picture and refuse the next one, so it is made afresh after each.
class ThreadDecoder {
 public:
  ThreadDecoder() : handle_(tjInitDecompress()) {}
  ~ThreadDecoder() {
    if (handle_) tjDestroy(handle_);
  }
  ThreadDecoder(const ThreadDecoder&) = delete;
  ThreadDecoder& operator=(const ThreadDecoder&) = delete;
  tjhandle get() const { return handle_; }
  void Renew() {
    if (handle_) tjDestroy(handle_);
    handle_ = tjInitDecompress();
  }

 private:
  tjhandle handle_;
};

ThreadDecoder& Decoder() {
  thread_local ThreadDecoder decoder;
  return decoder;
}

bool Header(ThreadDecoder& decoder, const uint8_t* data, size_t size, JpegInfo* info) {
  if (!decoder.get() || !data || size == 0 || size > std::numeric_limits<unsigned long>::max())
    return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), data, static_cast<unsigned long>(size), &width, &height,
                          &subsampling, &colorspace) != 0) {
    decoder.Renew();
    return false;
  }
  if (width <= 0 || height <= 0) return false;
  info->width = width;
  info->height = height;
  return true;
}

}  // namespace

bool ReadJpegHeader(const uint8_t* data, size_t size, JpegInfo* info) {
  return info && Header(Decoder(), data, size, info);
}

bool DecodeJpeg(const uint8_t* data, size_t size, Canvas* out, int max_side) {
  ThreadDecoder& decoder = Decoder();
  JpegInfo info;
  if (!out || !Header(decoder, data, size, &info)) return false;
  if (info.width > max_side || info.height > max_side) return false;
  Canvas picture;
  Canvas* target = out;
  if (out->width() != info.width || out->height() != info.height) {
    try {
      picture = Canvas(info.width, info.height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    target = &picture;
  }
  // A new size goes into a fresh canvas, so a failure leaves `out` its old size.
  const int rc =
      tjDecompress2(decoder.get(), data, static_cast<unsigned long>(size), target->data(),
                    info.width, target->pitch(), info.height, TJPF_BGRX, TJFLAG_FASTUPSAMPLE);
  if (rc != 0 && tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
    decoder.Renew();
    return false;
  }
  if (target != out) *out = std::move(picture);
  return true;
}

}  // namespace platform::media
