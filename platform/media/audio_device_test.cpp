// audio_device_test.cpp
//
// The SDL devices on SDL's "disk" driver (output to a file, capture from a file) and its
// "dummy" driver (a silent card). Each test picks its driver before it opens a device; SDL's
// audio is shut down again when the last device closes, so the next test's choice takes hold.
#include "platform/media/audio_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace platform::media {
namespace {

// Records what a device hands back, and lets the test wait for it.
class Recorder {
 public:
  AudioCallback Callback() {
    return [this](AudioMessage message, AudioBlock* block) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
      if (message == AudioMessage::kDone) done_.push_back(block);
      cv_.notify_all();
    };
  }
  bool WaitForDone(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done_.size() >= count; });
  }
  std::vector<AudioBlock*> Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  std::vector<AudioMessage> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<AudioMessage> messages_;
  std::vector<AudioBlock*> done_;
};

class AudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/audio_device_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    // A silent card unless a test picks the disk driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Plays and records files, 16 times faster than real time.
  void UseDiskDriver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
  }
  std::vector<uint8_t> ReadFile(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir_;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

TEST_F(AudioDeviceTest, OutputPlaysBlocksInOrderAndHandsThemBack) {
  UseDiskDriver();
  std::vector<std::vector<uint8_t>> data = {Pattern(2048, 1), Pattern(2048, 2), Pattern(2048, 3)};
  std::vector<AudioBlock> blocks(3);
  for (size_t i = 0; i < 3; ++i) blocks[i] = AudioBlock{data[i].data(), data[i].size(), 0};

  Recorder recorder;
  auto device = CreateAudioOutputDevice();
  ASSERT_TRUE(device->Open(AudioFormat{}, recorder.Callback()));
  EXPECT_FALSE(device->Open(AudioFormat{}, recorder.Callback())) << "already open";
  for (AudioBlock& block : blocks) ASSERT_TRUE(device->Write(&block));
  ASSERT_TRUE(recorder.WaitForDone(3));
  device->Close();
  EXPECT_EQ(recorder.Done(), (std::vector<AudioBlock*>{&blocks[0], &blocks[1], &blocks[2]}));
  EXPECT_EQ(recorder.Messages().front(), AudioMessage::kOpen);
  EXPECT_EQ(recorder.Messages().back(), AudioMessage::kClose);
  EXPECT_FALSE(device->Write(&blocks[0])) << "closed";

  // The file holds silence, then the three blocks back to back.
  std::vector<uint8_t> expected;
  for (const auto& d : data) expected.insert(expected.end(), d.begin(), d.end());
  const std::vector<uint8_t> played = ReadFile("out.raw");
  const auto at = std::search(played.begin(), played.end(), expected.begin(), expected.end());
  ASSERT_NE(at, played.end());
  EXPECT_TRUE(std::all_of(played.begin(), at, [](uint8_t b) { return b == 0; }));
}

TEST_F(AudioDeviceTest, OutputResetAndCloseHandBackQueuedBlocks) {
  // The dummy card plays in real time, so 16 × 128 ms cannot be through before the reset.
  std::vector<uint8_t> data(2048, 0x11);
  std::vector<AudioBlock> blocks(16, AudioBlock{data.data(), data.size(), 0});
  Recorder recorder;
  auto device = CreateAudioOutputDevice();
  ASSERT_TRUE(device->Open(AudioFormat{}, recorder.Callback()));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(device->Write(&blocks[i]));
  ASSERT_TRUE(device->Reset());
  EXPECT_EQ(recorder.Done().size(), 8u);
  for (int i = 8; i < 16; ++i) ASSERT_TRUE(device->Write(&blocks[i]));
  device->Close();
  EXPECT_EQ(recorder.Done().size(), 16u);
  EXPECT_FALSE(device->Reset());
}

TEST_F(AudioDeviceTest, CaptureFillsLentBlocksFromTheInput) {
  UseDiskDriver();
  const std::vector<uint8_t> input = Pattern(4096, 9);
  std::ofstream(dir_ / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));

  Recorder recorder;
  auto device = CreateAudioCaptureDevice();
  ASSERT_GE(device->DeviceCount(), 1);
  std::string name;
  EXPECT_TRUE(device->DeviceName(0, &name));
  EXPECT_TRUE(device->Supports(0, AudioFormat{}));
  EXPECT_FALSE(device->Supports(0, AudioFormat{1, 8000, 24}));
  EXPECT_FALSE(device->Supports(device->DeviceCount(), AudioFormat{}));
  ASSERT_TRUE(device->Open(0, AudioFormat{}, recorder.Callback()));

  std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(1024));
  std::vector<AudioBlock> blocks(4);
  for (size_t i = 0; i < 3; ++i) {
    blocks[i] = AudioBlock{buffers[i].data(), 1024, 0};
    ASSERT_TRUE(device->AddBlock(&blocks[i]));
  }
  ASSERT_TRUE(device->Start());
  ASSERT_TRUE(recorder.WaitForDone(3));
  ASSERT_TRUE(device->Stop());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].bytesRecorded, 1024u);
    EXPECT_TRUE(std::equal(buffers[i].begin(), buffers[i].end(), input.begin() + 1024 * i));
  }
  // A block still lent comes back through a reset, partly or not at all filled.
  blocks[3] = AudioBlock{buffers[3].data(), 1024, 0};
  ASSERT_TRUE(device->AddBlock(&blocks[3]));
  ASSERT_TRUE(device->Reset());
  ASSERT_EQ(recorder.Done().size(), 4u);
  EXPECT_EQ(recorder.Done()[3], &blocks[3]);
  EXPECT_TRUE(device->Close());
  EXPECT_FALSE(device->Close());
}

TEST_F(AudioDeviceTest, NoUsableDriverRefusesEverything) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Recorder recorder;
  auto output = CreateAudioOutputDevice();
  EXPECT_FALSE(output->Open(AudioFormat{}, recorder.Callback()));
  AudioBlock block;
  EXPECT_FALSE(output->Write(&block));
  auto capture = CreateAudioCaptureDevice();
  EXPECT_EQ(capture->DeviceCount(), 0);
  EXPECT_FALSE(capture->Open(0, AudioFormat{}, recorder.Callback()));
  EXPECT_TRUE(recorder.Messages().empty());
}

}  // namespace
}  // namespace platform::media
