// h264_decoder.cpp
//
// The decoder functions on libavcodec. Instances live in a table keyed by their int handle and
// are held by shared pointer, so a destroy that races a decode frees nothing in use.
#include "platform/media/h264_decoder.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/os/mutex.h"

namespace {

struct Instance {
  platform::os::Mutex mutex;  // one decode at a time per instance
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* picture = nullptr;    // the newest complete picture of one call
  AVFrame* converted = nullptr;  // other pixel formats, converted to planar 4:2:0
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> input;  // the packet with the zeroed padding libavcodec reads into

  ~Instance() {
    sws_freeContext(scaler);
    av_frame_free(&converted);
    av_frame_free(&picture);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }

  bool Open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return false;
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    picture = av_frame_alloc();
    converted = av_frame_alloc();
    if (!context || !packet || !frame || !picture || !converted) return false;
    // One packet in, its picture out: no frame threads (they hold pictures back) and no
    // reordering delay for streams without B-frames.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    return avcodec_open2(context, codec, nullptr) == 0;
  }
};

platform::os::Mutex g_table_mutex;
std::unordered_map<int, std::shared_ptr<Instance>> g_table GUARDED_BY(g_table_mutex);
int g_next_handle GUARDED_BY(g_table_mutex) = 1;

std::shared_ptr<Instance> Find(int handle) {
  platform::os::MutexLock guard(g_table_mutex);
  auto it = g_table.find(handle);
  return it == g_table.end() ? nullptr : it->second;
}

void CopyPlane(uint8_t* out, int out_width, int rows, const uint8_t* in, int in_stride) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * out_width,
                in + static_cast<ptrdiff_t>(y) * in_stride, static_cast<size_t>(out_width));
  }
}

// Writes `instance.picture` into the caller's buffer: Y, Cr, Cb.
int WritePicture(Instance& instance, H264DecodeParams* params) {
  AVFrame* source = instance.picture;
  const int w = source->width;
  const int h = source->height;
  if (w <= 0 || h <= 0) return kH264BadFormat;
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
  if (params->outputCapacity < 0 || luma + 2 * chroma > static_cast<size_t>(params->outputCapacity))
    return kH264PictureTooLarge;

  const auto format = static_cast<AVPixelFormat>(source->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
    instance.scaler = sws_getCachedContext(instance.scaler, w, h, format, w, h, AV_PIX_FMT_YUV420P,
                                           SWS_POINT, nullptr, nullptr, nullptr);
    if (instance.scaler == nullptr) return kH264BadFormat;
    AVFrame* converted = instance.converted;
    if (converted->width != w || converted->height != h) {
      av_frame_unref(converted);
      converted->format = AV_PIX_FMT_YUV420P;
      converted->width = w;
      converted->height = h;
      if (av_frame_get_buffer(converted, 0) < 0) return kH264BadFormat;
    }
    if (sws_scale(instance.scaler, source->data, source->linesize, 0, h, converted->data,
                  converted->linesize) != h)
      return kH264BadFormat;
    source = converted;
  }

  uint8_t* out = params->output;
  CopyPlane(out, w, h, source->data[0], source->linesize[0]);
  CopyPlane(out + luma, w / 2, h / 2, source->data[2], source->linesize[2]);           // Cr
  CopyPlane(out + luma + chroma, w / 2, h / 2, source->data[1], source->linesize[1]);  // Cb
  params->width = w;
  params->height = h;
  return kH264Picture;
}

}  // namespace

extern "C" int H264_decoder_create(int* handle) {
  if (handle == nullptr) return 0;
  *handle = 0;
  // The library's own complaints about damaged packets are not this program's output; a
  // failed packet is reported through the result.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  auto instance = std::make_shared<Instance>();
  if (!instance->Open()) return 0;
  platform::os::MutexLock guard(g_table_mutex);
  // Handles are not reused while the old one is alive; skip any still taken after a wrap.
  while (g_next_handle <= 0 || g_table.count(g_next_handle) != 0) {
    g_next_handle = g_next_handle <= 0 ? 1 : g_next_handle + 1;
  }
  *handle = g_next_handle++;
  g_table.emplace(*handle, std::move(instance));
  return 1;
}

extern "C" int H264_decoder_decode(int handle, H264DecodeParams* params) {
  std::shared_ptr<Instance> instance = Find(handle);
  if (!instance) return kH264BadHandle;
  if (params == nullptr || params->output == nullptr || params->length < 0 ||
      (params->data == nullptr && params->length > 0))
    return kH264BadArguments;
  if (params->length == 0) return kH264NoPicture;

  platform::os::MutexLock guard(instance->mutex);
  const size_t length = static_cast<size_t>(params->length);
  instance->input.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(instance->input.data(), params->data, length);
  std::memset(instance->input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  instance->packet->data = instance->input.data();
  instance->packet->size = params->length;

  const int sent = avcodec_send_packet(instance->context, instance->packet);
  av_packet_unref(instance->packet);

  // Keep only the newest picture this packet completed.
  bool have_picture = false;
  while (avcodec_receive_frame(instance->context, instance->frame) == 0) {
    av_frame_unref(instance->picture);
    av_frame_move_ref(instance->picture, instance->frame);
    have_picture = true;
  }
  if (!have_picture) return sent < 0 && sent != AVERROR(EAGAIN) ? kH264DecodeError : kH264NoPicture;
  const int result = WritePicture(*instance, params);
  av_frame_unref(instance->picture);
  return result;
}

extern "C" int H264_decoder_destroy(int handle) {
  std::shared_ptr<Instance> instance;
  {
    platform::os::MutexLock guard(g_table_mutex);
    auto it = g_table.find(handle);
    if (it == g_table.end()) return 0;
    instance = std::move(it->second);
    g_table.erase(it);
  }
  return 1;  // the instance goes when the last decode holding it returns
}
