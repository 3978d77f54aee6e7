// net_jpeg_stream_play_fuzz.cpp
//
// Packets handed to the MJPEG player are outside bytes, and so are the JPEG pictures inside
// them. The input's first byte chooses what runs besides playing (bit 0: sound on, bit 1:
// recording); the rest is a run of chunks, each a 2-byte little-endian length and that many
// bytes. Every chunk is decoded as a JPEG and goes to a playing player as a packet of the
// length given, header claims notwithstanding. The player decodes on this thread, so an input
// costs no timer ticks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/jpeg.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::media::HeadlessVideoWindow window({0, 0, 64, 48});
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;

  // One player for the run: startPlay and stopPlay give every input a fresh queue and picture,
  // and the speakers need not be opened anew each time.
  static CNetJpegStreamPlay& player = *new CNetJpegStreamPlay(
      std::make_unique<player_fuzz::InstantSpeakers>(), CNetJpegStreamPlay::kManualDecode);
  player.setPlayWnd(&window);
  player.startPlay();
  const std::string& folder = player_fuzz::RecordFolder("mjpegfuzz");
  player_fuzz::SwitchOn(player, flags, folder);

  platform::media::Canvas picture;
  player_fuzz::ForEachChunk(data, size, [&](std::vector<uint8_t>& chunk) {
    platform::media::DecodeJpeg(chunk.data(), chunk.size(), &picture);
    player.inputNetFrame(chunk.data(), static_cast<int>(chunk.size()));
    player.decodeQueued();
  });
  player.stopPlay();
  if (flags & 2) player_fuzz::ClearRecordings(folder);
  return 0;
}
