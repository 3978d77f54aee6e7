// net_h264_stream_play_fuzz.cpp
//
// Packets handed to the H.264 player are outside bytes, and so are the access units inside
// them. The input's first byte chooses what runs besides playing (bit 0: sound on, bit 1:
// recording); the rest is a run of chunks, each a 2-byte little-endian length and that many
// bytes. Every chunk goes to the decoder functions as an access unit and to a playing player as
// a packet of the length given, header claims notwithstanding. The player decodes on this
// thread, so an input costs no timer ticks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/player_fuzz_util.h"

using player_fuzz::InstantSpeakers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  static std::vector<uint8_t> picture(CNetH264StreamPlay::kPictureBytes);
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;

  // One player for the run: startPlay and stopPlay give every input a fresh queue, decoder and
  // picture, and the speakers need not be opened anew each time.
  static CNetH264StreamPlay& player = *new CNetH264StreamPlay(std::make_unique<InstantSpeakers>(),
                                                              CNetH264StreamPlay::kManualDecode);
  int handle = 0;
  H264_decoder_create(&handle);
  player.setPlayWnd(&window);
  player.startPlay();
  const std::string& folder = player_fuzz::RecordFolder("h264fuzz");
  player_fuzz::SwitchOn(player, flags, folder);

  player_fuzz::ForEachChunk(data, size, [&](std::vector<uint8_t>& chunk) {
    H264DecodeParams params{chunk.data(),
                            static_cast<int32_t>(chunk.size()),
                            picture.data(),
                            static_cast<int32_t>(picture.size()),
                            0,
                            0};
    H264_decoder_decode(handle, &params);
    player.inputNetFrame(chunk.data(), static_cast<int>(chunk.size()));
    player.decodeQueued();
  });
  player.stopPlay();
  H264_decoder_destroy(handle);
  if (flags & 2) player_fuzz::ClearRecordings(folder);
  return 0;
}
