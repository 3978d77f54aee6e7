// player_test_util.h
//
// Test helpers shared by the stream players' tests: media packets made by hand or read from the
// committed clips of testing/clips, waits on a condition, a temporary folder, an environment
// variable set for a scope, speakers that keep what they were given, and ffprobe's view of a
// recorded file. Tests only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/audio_device.h"
#include "player/media/record_param.h"
#include "player/net/media_packet.h"

namespace player_test {

namespace fs = std::filesystem;
using platform::media::AudioBlock;
using platform::media::AudioCallback;
using platform::media::AudioFormat;
using platform::media::AudioMessage;
using Packet = std::vector<uint8_t>;

constexpr int64_t kNeverMs = 3600 * 1000;  // a decode timer that never fires during a test
constexpr int64_t kFastMs = 2;

inline Packet MakePacket(uint8_t type, size_t payload_bytes, uint8_t fill = 0x5A) {
  Packet p(kMediaPacketHeaderSize + payload_bytes, fill);
  MediaPacketHeader h{};
  h.magic = kMediaPacketMagic;
  h.type = type;
  h.length = static_cast<uint32_t>(payload_bytes);
  StoreMediaPacketHeader(h, p.data());
  return p;
}

// The packets of a packet file (make_h264_clip.sh, make_mjpeg_clip.sh).
inline std::vector<Packet> ReadPackets(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  std::vector<Packet> packets;
  for (size_t at = 0; at + 32 <= all.size();) {
    const size_t end = at + 32 + LoadMediaPacketHeader(all.data() + at).length;
    if (end > all.size()) break;
    packets.emplace_back(all.begin() + static_cast<ptrdiff_t>(at),
                         all.begin() + static_cast<ptrdiff_t>(end));
    at = end;
  }
  return packets;
}

// The packets of a committed clip of testing/clips.
inline std::vector<Packet> Clip(const char* name) {
  const char* source = std::getenv("ZV_SOURCE_DIR");
  return ReadPackets(fs::path(source ? source : ".") / "testing" / "clips" / name);
}

inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sets an environment variable for the scope and puts back what it was after, however the
// scope ends (a failed ASSERT included).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "player_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Speakers that keep a copy of every block written and hand it back at once.
struct SpeakerState {
  std::mutex mutex;
  bool refuse = false;
  bool open = false;
  std::vector<std::vector<uint8_t>> played;
  // With `hold`, blocks stay queued (still playing) until ReleaseHeld.
  bool hold = false;
  std::vector<AudioBlock*> held;
  AudioCallback callback;

  void ReleaseHeld() {
    std::vector<AudioBlock*> blocks;
    AudioCallback done;
    {
      std::lock_guard<std::mutex> lock(mutex);
      blocks.swap(held);
      done = callback;
    }
    for (AudioBlock* block : blocks) done(AudioMessage::kDone, block);
  }
};

class FakeSpeaker : public platform::media::AudioOutputDevice {
 public:
  explicit FakeSpeaker(std::shared_ptr<SpeakerState> s) : s_(std::move(s)) {}
  bool Open(const AudioFormat&, AudioCallback callback) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->refuse || s_->open) return false;
    s_->open = true;
    s_->callback = callback;
    callback_ = std::move(callback);
    return true;
  }
  bool Write(AudioBlock* block) override {
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      if (!s_->open) return false;
      s_->played.emplace_back(block->data, block->data + block->length);
      if (s_->hold) {
        s_->held.push_back(block);
        return true;
      }
    }
    callback_(AudioMessage::kDone, block);
    return true;
  }
  bool Reset() override { return true; }
  void Close() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->open = false;
  }

 private:
  std::shared_ptr<SpeakerState> s_;
  AudioCallback callback_;
};

// Runs a program; its standard output, or nullopt when it failed.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return text;
}

// "codec,width,height,frames" of an AVI's video stream as ffprobe reads it.
inline std::string Probe(const fs::path& file) {
  auto text = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                          "csv=p=0", file.string()});
  if (!text) return "ffprobe refused " + file.string();
  while (!text->empty() && (text->back() == '\n' || text->back() == ',')) text->pop_back();
  return *text;
}

// Recording settings that put the files under `dir`, for the device name `name`.
inline RecordParam RecordingIn(const fs::path& dir, const char* name = "cam") {
  RecordParam param{};
  std::strncpy(param.path, dir.c_str(), sizeof(param.path) - 1);
  std::strncpy(param.name, name, sizeof(param.name) - 1);
  return param;
}

}  // namespace player_test
