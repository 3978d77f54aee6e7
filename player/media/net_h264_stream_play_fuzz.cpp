// net_h264_stream_play_fuzz.cpp
//
// Packets handed to the H.264 player are outside bytes, and so are the access units inside
// them. The input's first byte chooses what runs besides playing (bit 0: sound on, bit 1:
// recording); the rest is a run of chunks, each a 2-byte little-endian length and that many
// bytes. Every chunk goes to the decoder functions as an access unit and to a playing player as
// a packet of the length given, header claims notwithstanding. The player decodes on this
// thread, so an input costs no timer ticks.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/net_h264_stream_play.h"

namespace {

using platform::media::AudioBlock;
using platform::media::AudioCallback;
using platform::media::AudioFormat;
using platform::media::AudioMessage;

// Speakers that finish each block at once: real ones play 128 ms a block, and the player waits
// for them when sound goes off.
class InstantSpeakers : public platform::media::AudioOutputDevice {
 public:
  bool Open(const AudioFormat&, AudioCallback callback) override {
    if (open_) return false;
    open_ = true;
    callback_ = std::move(callback);
    return true;
  }
  bool Write(AudioBlock* block) override {
    if (!open_) return false;
    callback_(AudioMessage::kDone, block);
    return true;
  }
  bool Reset() override { return open_; }
  void Close() override { open_ = false; }

 private:
  bool open_ = false;
  AudioCallback callback_;
};

// A private folder for the recordings of one run, emptied after each input.
const std::string& RecordFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "h264fuzz-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  static std::vector<uint8_t> picture(CNetH264StreamPlay::kPictureBytes);
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;

  // One player for the run: startPlay and stopPlay give every input a fresh queue, decoder and
  // picture, and the speakers need not be opened anew each time.
  static CNetH264StreamPlay& player = *new CNetH264StreamPlay(
      std::make_unique<InstantSpeakers>(), CNetH264StreamPlay::kManualDecode);
  int handle = 0;
  H264_decoder_create(&handle);
  player.setPlayWnd(&window);
  player.startPlay();
  if (flags & 1) player.openSound();
  if ((flags & 2) && !RecordFolder().empty()) {
    RecordParam param{};
    std::strncpy(param.path, RecordFolder().c_str(), sizeof(param.path) - 1);
    std::strncpy(param.name, "fuzz", sizeof(param.name) - 1);
    player.startlocalrecord(param);
  }

  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    std::vector<uint8_t> chunk(data + at, data + at + take);  // exact size, so reads past show
    at += take;
    H264DecodeParams params{chunk.data(),
                            static_cast<int32_t>(chunk.size()),
                            picture.data(),
                            static_cast<int32_t>(picture.size()),
                            0,
                            0};
    H264_decoder_decode(handle, &params);
    player.inputNetFrame(chunk.data(), static_cast<int>(chunk.size()));
    player.decodeQueued();
  }
  player.stopPlay();
  H264_decoder_destroy(handle);
  if (flags & 2) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(RecordFolder()) / "RecordFiles", ec);
  }
  return 0;
}
