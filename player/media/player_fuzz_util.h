// player_fuzz_util.h
//
// What the stream players' fuzz targets share: their input format (a first byte, then a run of
// chunks, each a 2-byte little-endian length and that many bytes), speakers that finish each
// block at once, and a private folder for recordings. Fuzz targets only.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "player/media/record_param.h"

namespace player_fuzz {

// Calls `each` with every chunk, copied into a vector of its exact size so that a read past
// its end shows under the sanitizers. The last chunk may be shorter than its length says.
template <typename Each>
void ForEachChunk(const uint8_t* data, size_t size, Each&& each) {
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    std::vector<uint8_t> chunk(data + at, data + at + take);
    at += take;
    each(chunk);
  }
}

// Speakers that finish each block at once: real ones play 128 ms a block, and the player waits
// for them when sound goes off.
class InstantSpeakers : public platform::media::AudioOutputDevice {
 public:
  bool Open(const platform::media::AudioFormat&, platform::media::AudioCallback callback) override {
    if (open_) return false;
    open_ = true;
    callback_ = std::move(callback);
    return true;
  }
  bool Write(platform::media::AudioBlock* block) override {
    if (!open_) return false;
    callback_(platform::media::AudioMessage::kDone, block);
    return true;
  }
  bool Reset() override { return open_; }
  void Close() override { open_ = false; }

 private:
  bool open_ = false;
  platform::media::AudioCallback callback_;
};

// A private folder for the recordings of one run (empty when none could be made), named after
// `prefix`.
inline const std::string& RecordFolder(const char* prefix) {
  static const std::string folder = [prefix] {
    std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
  }();
  return folder;
}

// Starts recording into `folder` (nothing when there is none), the files named "fuzz".
template <typename Player>
void StartRecording(Player& player, const std::string& folder) {
  if (folder.empty()) return;
  RecordParam param{};
  std::strncpy(param.path, folder.c_str(), sizeof(param.path) - 1);
  std::strncpy(param.name, "fuzz", sizeof(param.name) - 1);
  player.startlocalrecord(param);
}

// Removes the recordings made so far (the folder stays).
inline void ClearRecordings(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(folder) / "RecordFiles", ec);
}

// A player kept for the whole run: drawing into `window`, playing, with sound, and recording into
// a folder of the run's own named after `prefix`, which goes with its files at exit.
template <typename Player>
Player& PlayerForTheRun(platform::media::VideoWindow* window, const char* prefix) {
  static const std::string& folder = RecordFolder(prefix);
  auto* player = new Player(std::make_unique<InstantSpeakers>(), Player::kManualDecode);
  player->setPlayWnd(window);
  player->startPlay();
  player->openSound();
  StartRecording(*player, folder);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return *player;
}

// Counts an input of the run; every 4,000th starts the recording afresh, so that its files do
// not grow through a long run.
template <typename Player>
void CountInput(Player& player, const char* prefix) {
  constexpr int kInputsPerRecording = 4000;
  static int inputs = 0;
  if (++inputs % kInputsPerRecording != 0) return;
  player.stoplocalrecord();
  ClearRecordings(RecordFolder(prefix));
  StartRecording(player, RecordFolder(prefix));
}

// For LLVMFuzzerInitialize of targets that keep a player for the whole run: puts
// "-detect_leaks=0" first among libFuzzer's flags, so leaks are looked for once at the end of the
// run rather than after every input (a flag given on the command line still wins).
inline void LeakSearchAtEndOfRun(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char no_leak_search[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (*argc > 0 ? 1 : 0), no_leak_search);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

}  // namespace player_fuzz
