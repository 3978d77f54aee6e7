// net_h264_stream_play_fuzz.cpp
//
// Packets handed to the H.264 player are outside bytes, and so are the access units inside
// them. The input is a run of chunks, each a 2-byte little-endian length and that many bytes;
// every chunk goes to the decoder functions as an access unit and to a playing player as a
// packet of the length given, header claims notwithstanding.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/net_h264_stream_play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  static std::vector<uint8_t> picture(CNetH264StreamPlay::kPictureBytes);
  int handle = 0;
  H264_decoder_create(&handle);
  CNetH264StreamPlay player(platform::media::CreateAudioOutputDevice(), 1);
  player.setPlayWnd(&window);
  player.startPlay();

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
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (player.getListFrameNum() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  player.stopPlay();
  H264_decoder_destroy(handle);
  return 0;
}
