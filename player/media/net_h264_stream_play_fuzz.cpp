// net_h264_stream_play_fuzz.cpp
//
// Packets handed to the H.264 player are outside bytes, and so are the access units inside
// them. The input is a first byte, not read (it chose sound and recording once, and the seed
// corpus keeps it), then a run of chunks, each a 2-byte little-endian length and that many
// bytes. Every chunk goes to the decoder functions as an access unit and to a playing player,
// with sound on and recording, as a packet of the length given, header claims notwithstanding.
// The player decodes on this thread, so an input costs no timer ticks.
//
// The player plays, records and sounds, and the decoder instance lives, for the whole run, as
// they do for a camera's stream: starting the player makes a decoder and two picture buffers of
// several megabytes, and starting a recording (also each switch of sound) a file and the thread
// that watches its disk; each cost far more than decoding an input. So an input meets the
// decoders and the recording as earlier inputs left them (references, picture size, a key frame
// seen, the file being written), as a stream's later packets do. Every few thousand inputs the
// recording is restarted and its files removed.
//
// For the same reason memory the decoders keep from one input to the next is no leak, yet it
// makes libFuzzer search the whole heap for leaks after nearly every input, which took more
// time than the inputs did: leaks are looked for once, at the end of the run (an explicit
// -detect_leaks=1 on the command line still asks for the search after each input).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/player_fuzz_util.h"

using player_fuzz::InstantSpeakers;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  player_fuzz::LeakSearchAtEndOfRun(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  static std::vector<uint8_t> picture(CNetH264StreamPlay::kPictureBytes);
  static const int handle = [] {
    int h = 0;
    H264_decoder_create(&h);
    return h;
  }();
  static CNetH264StreamPlay& player =
      player_fuzz::PlayerForTheRun<CNetH264StreamPlay>(&window, "h264fuzz");
  if (size < 1) return 0;
  ++data;
  --size;

  player_fuzz::CountInput(player, "h264fuzz");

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
  return 0;
}
