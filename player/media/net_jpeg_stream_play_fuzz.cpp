// net_jpeg_stream_play_fuzz.cpp
//
// Packets handed to the MJPEG player are outside bytes, and so are the JPEG pictures inside
// them. The input is a first byte, not read (it chose sound and recording once, and the seed
// corpus keeps it), then a run of chunks, each a 2-byte little-endian length and that many
// bytes. Every chunk is decoded as a JPEG and goes to a playing player, with sound on and
// recording, as a packet of the length given, header claims notwithstanding. The player
// decodes on this thread, so an input costs no timer ticks.
//
// The player plays, records and sounds for the whole run, as it does for a camera's stream:
// starting and stopping it binds and releases the window's picture, and starting a recording
// (also each switch of sound) makes a file and the thread that watches its disk; each cost far
// more than decoding an input. So an input meets the player and the recording as earlier
// inputs left them (the picture size, the last picture, the file being written), as a stream's
// later packets do. Every few thousand inputs the recording is restarted and its files removed.
//
// For the same reason memory the player keeps from one input to the next (the last picture,
// the window's picture) is no leak, yet it makes libFuzzer search the whole heap for leaks
// after nearly every input: leaks are looked for once, at the end of the run (an explicit
// -detect_leaks=1 on the command line still asks for the search after each input).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/jpeg.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  player_fuzz::LeakSearchAtEndOfRun(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  static CNetJpegStreamPlay& player =
      player_fuzz::PlayerForTheRun<CNetJpegStreamPlay>(&window, "mjpegfuzz");
  if (size < 1) return 0;
  ++data;
  --size;

  player_fuzz::CountInput(player, "mjpegfuzz");

  platform::media::Canvas picture;
  player_fuzz::ForEachChunk(data, size, [&](std::vector<uint8_t>& chunk) {
    platform::media::DecodeJpeg(chunk.data(), chunk.size(), &picture);
    player.inputNetFrame(chunk.data(), static_cast<int>(chunk.size()));
    player.decodeQueued();
  });
  return 0;
}
