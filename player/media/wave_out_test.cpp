// wave_out_test.cpp
#include "player/media/wave_out.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "player/media/ima_adpcm.h"

namespace {

using platform::media::AudioBlock;
using platform::media::AudioCallback;
using platform::media::AudioFormat;
using platform::media::AudioMessage;

// An output that plays only when the test says so. The test keeps the state; CWaveOut owns
// the device.
struct FakeOutputState {
  // Guards every field below; every call of the callback happens after this mutex is released, so
  // CWaveOut::onDone can take its own lock without holding this one.
  std::mutex mutex;
  AudioCallback callback;
  std::deque<AudioBlock*> queued;
  std::vector<std::vector<uint8_t>> played;
  bool open = false;
  bool refuseOpen = false;
  bool unplugged = false;  // keeps its blocks through a reset and drops them on close
  // Counts successful opens, so a test can check that a second open() never reaches the device.
  int opens = 0;
};

class FakeOutput : public platform::media::AudioOutputDevice {
 public:
  explicit FakeOutput(std::shared_ptr<FakeOutputState> state) : s_(std::move(state)) {}
  bool Open(const AudioFormat& format, AudioCallback callback) override {
    EXPECT_EQ(format.samplesPerSecond, 8000);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 16);
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      // Refuses a second open while open, as a real device would.
      if (s_->refuseOpen || s_->open) return false;
      s_->open = true;
      s_->callback = std::move(callback);
      ++s_->opens;
    }
    // A real device reports kOpen too; CWaveOut::onDone ignores every message but kDone.
    s_->callback(AudioMessage::kOpen, nullptr);
    return true;
  }
  bool Write(AudioBlock* block) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // A false result makes CWaveOut put the slot back on its free list.
    if (!s_->open) return false;
    s_->queued.push_back(block);
    return true;
  }
  bool Reset() override {
    // An unplugged device hands nothing back, so close() can only end by its time-out.
    if (s_->unplugged) return true;
    std::deque<AudioBlock*> blocks;
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      if (!s_->open) return false;
      // The swap takes the queued blocks under the lock; they are reported kDone after it is
      // released.
      blocks.swap(s_->queued);
    }
    for (AudioBlock* b : blocks) s_->callback(AudioMessage::kDone, b);
    return true;
  }
  void Close() override {
    // Reset returns each queued block first; only when unplugged are they still here and dropped
    // without a report.
    Reset();
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->queued.clear();
    s_->open = false;
  }

 private:
  std::shared_ptr<FakeOutputState> s_;
};

// Plays the oldest queued block; false when none is queued.
bool PlayOne(FakeOutputState& s) {
  AudioBlock* block;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.queued.empty()) return false;
    block = s.queued.front();
    s.queued.pop_front();
    // Copies block->length bytes, which CWaveOut sets to 2,048 at open, so each played entry is
    // one whole slot.
    s.played.emplace_back(block->data, block->data + block->length);
  }
  s.callback(AudioMessage::kDone, block);
  return true;
}

size_t QueuedCount(FakeOutputState& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.queued.size();
}

class WaveOutTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeOutputState> state_ = std::make_shared<FakeOutputState>();
  // Declared after state_, so out_ is destroyed first and its close() runs while the test still
  // holds the state.
  CWaveOut out_{std::make_unique<FakeOutput>(state_)};
};

TEST_F(WaveOutTest, SixteenBlocksQueueThenWritesDropUntilOneHasPlayed) {
  ASSERT_EQ(out_.open(), 1);
  EXPECT_EQ(out_.open(), 1);
  // The second open() returned 1 from CWaveOut's own flag without calling Open again.
  EXPECT_EQ(state_->opens, 1);
  EXPECT_EQ(out_.freeHeaderCount(), 16u);
  for (int i = 0; i < 16; ++i) {
    const std::vector<uint8_t> block(2048, static_cast<uint8_t>(i));
    EXPECT_EQ(out_.write(block.data(), block.size()), 0);
  }
  EXPECT_EQ(QueuedCount(*state_), 16u);
  const std::vector<uint8_t> lost(2048, 0xEE);
  // The 17th write finds no free slot and is dropped, so the queue stays at 16.
  out_.write(lost.data(), lost.size());
  EXPECT_EQ(QueuedCount(*state_), 16u);

  ASSERT_TRUE(PlayOne(*state_));
  const std::vector<uint8_t> next(2048, 0x77);
  // Playing one block freed one slot, and this write takes it: 16 queued again.
  out_.write(next.data(), next.size());
  EXPECT_EQ(QueuedCount(*state_), 16u);
  while (PlayOne(*state_)) {
  }
  // 16 written plus the one after a slot came back makes 17; the dropped 0xEE block is not among
  // them.
  ASSERT_EQ(state_->played.size(), 17u);
  // Slots come back and go out oldest first, so blocks play in write order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(state_->played[i], std::vector<uint8_t>(2048, i));
  EXPECT_EQ(state_->played[16], next);
  EXPECT_EQ(out_.freeHeaderCount(), 16u);
}

TEST_F(WaveOutTest, WriteLengths) {
  ASSERT_EQ(out_.open(), 1);
  // Fill every slot with noise first, so stale data would show.
  const std::vector<uint8_t> noise(2048, 0x5A);
  for (int i = 0; i < 16; ++i) out_.write(noise.data(), noise.size());
  while (PlayOne(*state_)) {
  }
  state_->played.clear();

  const std::vector<uint8_t> data(2049, 0xAB);
  // 2049 is over kSlotBytes, refused before a slot is taken.
  out_.write(data.data(), 2049);  // longer than a slot: refused
  EXPECT_EQ(QueuedCount(*state_), 0u);
  // 100 bytes of 0xAB, then 1,948 zeros in place of the noise the slot held.
  out_.write(data.data(), 100);
  // Zero bytes with a non-null pointer: the copy is skipped and the whole block is silence.
  out_.write(data.data(), 0);
  ASSERT_TRUE(PlayOne(*state_));
  ASSERT_TRUE(PlayOne(*state_));
  std::vector<uint8_t> short_block(2048, 0);
  std::fill_n(short_block.begin(), 100, 0xAB);
  EXPECT_EQ(state_->played[0], short_block);
  EXPECT_EQ(state_->played[1], std::vector<uint8_t>(2048, 0));
}

TEST_F(WaveOutTest, ClosedOrRefusedOutputDropsWrites) {
  const std::vector<uint8_t> block(2048, 1);
  // Never opened: the free list is empty, so the write is dropped.
  out_.write(block.data(), block.size());
  EXPECT_EQ(QueuedCount(*state_), 0u);
  EXPECT_EQ(out_.close(), 1);

  state_->refuseOpen = true;
  // A refused open returns before the free list is filled, so it stays empty and writes drop.
  EXPECT_EQ(out_.open(), 0);
  out_.write(block.data(), block.size());
  EXPECT_EQ(QueuedCount(*state_), 0u);
  EXPECT_EQ(out_.freeHeaderCount(), 0u);

  state_->refuseOpen = false;
  ASSERT_EQ(out_.open(), 1);
  // close() clears the free list, so the write below finds no slot and nothing plays.
  EXPECT_EQ(out_.close(), 1);
  EXPECT_FALSE(state_->open);
  out_.write(block.data(), block.size());
  EXPECT_TRUE(state_->played.empty());
}

TEST_F(WaveOutTest, OnlyDoneMessagesReturnSlots) {
  ASSERT_EQ(out_.open(), 1);
  const std::vector<uint8_t> block(2048, 1);
  out_.write(block.data(), block.size());
  AudioBlock* queued = state_->queued.front();
  // Neither kOpen nor kClose gives the slot back, so 15 stay free until the block plays.
  out_.onDone(AudioMessage::kOpen, queued);
  out_.onDone(AudioMessage::kClose, queued);
  EXPECT_EQ(out_.freeHeaderCount(), 15u);
  ASSERT_TRUE(PlayOne(*state_));
  EXPECT_EQ(out_.freeHeaderCount(), 16u);
}

TEST_F(WaveOutTest, CloseWaitsForQueuedBlocksToPlay) {
  ASSERT_EQ(out_.open(), 1);
  const std::vector<uint8_t> block(2048, 3);
  for (int i = 0; i < 5; ++i) out_.write(block.data(), block.size());
  // Plays one block every 10 ms, about 50 ms in all, well inside the 3,000 ms default time-out.
  std::thread device([this] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the time a block plays
      PlayOne(*state_);
    }
  });
  // Each kDone wakes close() through the condition variable, and close() returns once all 16 slots
  // are free.
  EXPECT_EQ(out_.close(), 1);
  // Every queued block played through rather than being cut off by the reset.
  EXPECT_EQ(state_->played.size(), 5u);
  device.join();
  EXPECT_FALSE(state_->open);
}

TEST_F(WaveOutTest, CloseGivesUpOnADeviceThatKeepsItsBlocks) {
  ASSERT_EQ(out_.open(), 1);
  // A short time-out, so close() gives up after about 50 ms rather than 3 s.
  out_.setCloseTimeoutMs(50);
  const std::vector<uint8_t> block(2048, 3);
  for (int i = 0; i < 4; ++i) out_.write(block.data(), block.size());
  state_->unplugged = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(out_.close(), 1);
  // Generous against 50 ms plus at most one 80 ms wait step.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(state_->open);
  // Opened again, it has all sixteen slots once.
  state_->unplugged = false;
  ASSERT_EQ(out_.open(), 1);
  // open() clears the free list before listing each slot once, so the four slots the device kept
  // are not counted twice.
  EXPECT_EQ(out_.freeHeaderCount(), 16u);
}

TEST(WaveOutDestruction, ClosesTheDevice) {
  auto state = std::make_shared<FakeOutputState>();
  {
    CWaveOut out(std::make_unique<FakeOutput>(state));
    ASSERT_EQ(out.open(), 1);
    const std::vector<uint8_t> block(2048, 3);
    out.write(block.data(), block.size());
    // The one queued block is never played here, so the destructor's close() waits about 20 ms
    // before resetting.
    out.setCloseTimeoutMs(20);
  }
  EXPECT_FALSE(state->open);
}

// Camera audio decoded and played on SDL's disk driver ends up in its output file.
TEST(WaveOutSdl, PlaysDecodedCameraAudioToTheDiskDriver) {
  char dir_template[] = "/tmp/wave_out_test.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, giving a fresh directory.
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  // Set before the CWaveOut below opens its default device.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "2", 1);

  std::vector<int16_t> tone(3 * 1024);
  // A sawtooth rising by 97 per sample: i = 1 gives 97 - 4000 = -3903, and i = 50 gives 850.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 97) % 8000 - 4000);
  std::vector<int16_t> decoded(tone.size());
  ImaAdpcmCodec codec{};
  for (size_t b = 0; b < 3; ++b) {
    uint8_t block[512];
    // Each 1,024-sample block passes through a 512-byte encoded buffer, so the expected sound is
    // the decoded samples, not the tone.
    codec.encode(tone.data() + b * 1024, 2048, block);  // what the camera sends
    codec.decode(block, 512, decoded.data() + b * 1024);
  }
  {
    CWaveOut out;
    ASSERT_EQ(out.open(), 1);
    // 1,024 samples of 16 bits are 2,048 bytes, exactly one slot per write.
    for (size_t b = 0; b < 3; ++b) out.write(decoded.data() + b * 1024, 2048);
    out.close();  // returns once all three have played
  }
  // Any later SDL output in this process then uses the dummy driver instead of the file.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::ifstream in(dir / "out.raw", std::ios::binary);
  const std::vector<char> played{std::istreambuf_iterator<char>(in), {}};
  // Removed before the check, so the directory goes even when the check fails.
  std::filesystem::remove_all(dir);
  const char* first = reinterpret_cast<const char*>(decoded.data());
  // Looks for all 6,144 decoded bytes as one run anywhere in the file, as the file may hold other
  // bytes around them.
  const auto at = std::search(played.begin(), played.end(), first, first + decoded.size() * 2);
  EXPECT_NE(at, played.end());
}

}  // namespace
