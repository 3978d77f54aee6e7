// wave_in_test.cpp
#include "player/media/wave_in.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::media::AudioBlock;
using platform::media::AudioCallback;
using platform::media::AudioFormat;
using platform::media::AudioMessage;

// A microphone the test speaks into with Fill(). The test keeps the state; CWaveIn owns the
// device.
struct FakeCaptureState {
  std::mutex mutex;
  std::condition_variable blockLent;
  AudioCallback callback;
  // Blocks currently lent to the fake device, oldest first. Fill takes blocks from the front, and
  // Reset hands back all of them.
  std::deque<AudioBlock*> lent;
  // These knobs are set by the failure cases before the CWaveIn is built. opens counts the
  // successful Opens.
  int devices = 1;
  bool nameFails = false;
  bool supports = true;
  bool refuseAdd = false;
  bool open = false;
  bool started = false;
  int opens = 0;
};

class FakeCapture : public platform::media::AudioCaptureDevice {
 public:
  explicit FakeCapture(std::shared_ptr<FakeCaptureState> state) : s_(std::move(state)) {}
  int DeviceCount() override { return s_->devices; }
  bool DeviceName(int index, std::string* name) override {
    if (s_->nameFails || index >= s_->devices) return false;
    *name = "mic " + std::to_string(index);
    return true;
  }
  bool Supports(int index, const AudioFormat& format) override {
    EXPECT_EQ(index, 0);
    EXPECT_EQ(format.samplesPerSecond, 8000);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.channels, 1);
    return s_->supports;
  }
  bool Open(int, const AudioFormat&, AudioCallback callback) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // A second Open while the device is open fails, and opens counts only the ones that succeed.
    if (s_->open) return false;
    s_->open = true;
    s_->callback = std::move(callback);
    ++s_->opens;
    return true;
  }
  bool AddBlock(AudioBlock* block) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->open || s_->refuseAdd) return false;
    // A lent block starts empty, so a block that Reset hands back carries zero recorded bytes and
    // the capture thread skips it.
    block->bytesRecorded = 0;
    s_->lent.push_back(block);
    s_->blockLent.notify_all();
    return true;
  }
  bool Start() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // Starting a closed device fails and leaves started false.
    s_->started = s_->open;
    return s_->open;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->started = false;
    return s_->open;
  }
  bool Reset() override {
    std::deque<AudioBlock*> blocks;
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      if (!s_->open) return false;
      s_->started = false;
      blocks.swap(s_->lent);
    }
    // The lent blocks go back as kDone messages after the fake's lock is released, so CWaveIn's
    // handler runs without holding it.
    for (AudioBlock* b : blocks) s_->callback(AudioMessage::kDone, b);
    return true;
  }
  bool Close() override {
    // Close hands back every lent block first, so LentCount is 0 once a shutdown has closed the
    // device.
    if (!Reset()) return false;
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->open = false;
    return true;
  }

 private:
  std::shared_ptr<FakeCaptureState> s_;
};

// Fills the oldest lent block with `bytes` (up to its length) and hands it back; waits for the
// capture thread to lend one when none is.
bool Fill(FakeCaptureState& s, const std::vector<uint8_t>& bytes) {
  AudioBlock* block;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // Waiting for a lent block paces the caller to the capture thread, which lends a full buffer
    // again only after delivering it.
    s.blockLent.wait_for(lock, std::chrono::seconds(10), [&] { return !s.lent.empty(); });
    // Fails when capture was never started or when no block was lent within 10 s.
    if (!s.started || s.lent.empty()) return false;
    block = s.lent.front();
    s.lent.pop_front();
    // A shorter vector leaves bytesRecorded below 1024; Speech(600, 1) gives 600, and CWaveIn
    // treats that as a buffer handed back short.
    block->bytesRecorded = std::min(bytes.size(), block->length);
    std::memcpy(block->data, bytes.data(), block->bytesRecorded);
  }
  // The completion runs on the calling thread outside the fake's lock, standing in for the
  // device's callback.
  s.callback(AudioMessage::kDone, block);
  return true;
}

size_t LentCount(FakeCaptureState& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lent.size();
}

// Collects the talk blocks; the user value points at it.
struct Talk {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> blocks;

  // Copies each block under the lock and wakes WaitFor.
  static int Callback(const uint8_t* block, int length, void* user) {
    auto* self = static_cast<Talk*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->blocks.emplace_back(block, block + length);
    self->cv.notify_all();
    return 0;
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return blocks.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
};

std::vector<uint8_t> Speech(size_t bytes, int seed) {
  std::vector<int16_t> pcm(bytes / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Gives a deterministic sawtooth within -6000..5999. For seed 0, sample 0 is -6000; for seed 1
    // it is 977 - 6000 = -5023, so each seed gives different speech.
    pcm[i] = static_cast<int16_t>(((i * 131 + seed * 977) % 12000) - 6000);
  }
  std::vector<uint8_t> out(bytes);
  std::memcpy(out.data(), pcm.data(), bytes);
  return out;
}

std::vector<uint8_t> Encoded(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), pcm.size());
  // Four PCM bytes become one ADPCM byte, so 1024 in gives 256 out, which matches what CWaveIn
  // hands the callback.
  std::vector<uint8_t> out(pcm.size() / 4);
  // Each delivered block is compared with a fresh codec's output, so these checks hold only while
  // encode keeps no state from one block to the next.
  ImaAdpcmCodec codec{};
  codec.encode(samples.data(), pcm.size(), out.data());
  return out;
}

class WaveInTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCaptureState> state_ = std::make_shared<FakeCaptureState>();
  // state_ is declared before in_, so the fake device is built on the same state the checks
  // inspect.
  CWaveIn in_{std::make_unique<FakeCapture>(state_)};
  Talk talk_;
};

TEST_F(WaveInTest, EachFullBufferBecomesOneTalkBlock) {
  // A null callback is refused before anything is opened.
  EXPECT_EQ(in_.begin(nullptr, &talk_), 0);
  EXPECT_FALSE(state_->open);
  ASSERT_EQ(in_.begin(&Talk::Callback, &talk_), 1);
  EXPECT_TRUE(in_.isDeviceOpen());
  // begin lends all ten buffers at once, before capture starts.
  EXPECT_EQ(LentCount(*state_), 10u);
  EXPECT_FALSE(in_.isCapturing()) << "the caller starts the capture";
  ASSERT_EQ(in_.startCapture(), 1);

  std::vector<std::vector<uint8_t>> spoken;
  for (int i = 0; i < 25; ++i) {  // more than ten: the buffers must come back to the device
    spoken.push_back(Speech(1024, i));
    ASSERT_TRUE(Fill(*state_, spoken.back())) << i;
  }
  // The blocks arrive in the order they were filled, because the single capture thread always
  // takes the queue's front.
  ASSERT_TRUE(talk_.WaitFor(25));
  for (size_t i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(talk_.blocks[i].size(), 256u);
    EXPECT_EQ(talk_.blocks[i], Encoded(spoken[i]));
  }
  EXPECT_EQ(in_.shutdown(), 1);
  EXPECT_FALSE(state_->open);
  EXPECT_FALSE(in_.isCapturing());
}

TEST_F(WaveInTest, ShortBuffersFromAStopAreNotDelivered) {
  ASSERT_EQ(in_.begin(&Talk::Callback, &talk_), 1);
  ASSERT_EQ(in_.startCapture(), 1);
  // Only 600 of 1024 bytes are filled, so this buffer is skipped and the full one after it is the
  // only block delivered.
  ASSERT_TRUE(Fill(*state_, Speech(600, 1)));
  ASSERT_TRUE(Fill(*state_, Speech(1024, 2)));
  ASSERT_TRUE(talk_.WaitFor(1));
  in_.shutdown();  // joins the thread: anything it would deliver has been delivered
  EXPECT_EQ(talk_.Count(), 1u);
  EXPECT_EQ(talk_.blocks[0], Encoded(Speech(1024, 2)));
}

TEST_F(WaveInTest, BeginTwiceKeepsOneThreadAndOneDevice) {
  ASSERT_EQ(in_.begin(&Talk::Callback, &talk_), 1);
  ASSERT_EQ(in_.startCapture(), 1);
  // The second begin only replaces the callback, and the thread and device from the first begin
  // stay in place.
  ASSERT_EQ(in_.begin(&Talk::Callback, &talk_), 1);
  EXPECT_EQ(in_.startCapture(), 1);
  EXPECT_EQ(state_->opens, 1);
  EXPECT_EQ(LentCount(*state_), 10u);
  ASSERT_TRUE(Fill(*state_, Speech(1024, 3)));
  ASSERT_TRUE(talk_.WaitFor(1));
  in_.shutdown();
  EXPECT_EQ(talk_.Count(), 1u) << "one thread delivers each block once";
}

TEST_F(WaveInTest, CaptureCanBeginAgainAfterShutdown) {
  // Each of the three rounds opens the device anew, so opens ends at 3 and shows that shutdown
  // leaves the object ready for begin.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(in_.begin(&Talk::Callback, &talk_), 1);
    ASSERT_EQ(in_.startCapture(), 1);
    ASSERT_TRUE(Fill(*state_, Speech(1024, round)));
    // talk_ keeps every block since the start, so round r waits for r + 1 blocks.
    ASSERT_TRUE(talk_.WaitFor(round + 1));
    EXPECT_EQ(in_.shutdown(), 1);
    EXPECT_FALSE(state_->open);
    EXPECT_EQ(LentCount(*state_), 0u);
  }
  EXPECT_EQ(state_->opens, 3);
}

TEST(WaveInFailures, NoUsableDeviceLeavesNothingToStart) {
  struct Case {
    const char* what;
    void (*setUp)(FakeCaptureState&);
  };
  // Each case breaks one step of opening or lending. begin still returns 1 but leaves no device
  // open and no buffer lent. For buffer refused the open succeeds, the first AddBlock fails, and
  // begin's closeDevice undoes the open.
  const Case cases[] = {
      {"no capture device", [](FakeCaptureState& s) { s.devices = 0; }},
      {"description unreadable", [](FakeCaptureState& s) { s.nameFails = true; }},
      {"format not supported", [](FakeCaptureState& s) { s.supports = false; }},
      {"buffer refused", [](FakeCaptureState& s) { s.refuseAdd = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = std::make_shared<FakeCaptureState>();
    c.setUp(*state);
    CWaveIn in(std::make_unique<FakeCapture>(state));
    Talk talk;
    EXPECT_EQ(in.begin(&Talk::Callback, &talk), 1);
    EXPECT_FALSE(in.isDeviceOpen());
    EXPECT_FALSE(state->open);
    EXPECT_EQ(LentCount(*state), 0u);
    EXPECT_EQ(in.startCapture(), 0);
    EXPECT_EQ(in.shutdown(), 1);
  }
}

TEST(WaveInDestruction, ShutsACaptureDown) {
  auto state = std::make_shared<FakeCaptureState>();
  Talk talk;
  {
    CWaveIn in(std::make_unique<FakeCapture>(state));
    ASSERT_EQ(in.begin(&Talk::Callback, &talk), 1);
    ASSERT_EQ(in.startCapture(), 1);
  }
  EXPECT_FALSE(state->open);
  EXPECT_FALSE(state->started);
  EXPECT_EQ(LentCount(*state), 0u);
}

// The host may stop the talk from inside the talk callback. Nothing is delivered after that
// stop, and destroying the object waits until the callback has returned.
TEST(WaveInDestruction, StopFromTheCallbackIsFinalAndJoinedLater) {
  struct Host {
    CWaveIn* in = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool secondFilled = false;
    bool stopped = false;
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};

    static int Callback(const uint8_t*, int, void* user) {
      auto* h = static_cast<Host*>(user);
      // Only the first call does the work; later calls just count, and the final check expects the
      // count to stay at 1.
      if (h->calls++ > 0) return 0;
      std::unique_lock<std::mutex> lock(h->mutex);
      // Waits until the second buffer is queued, so the shutdown below happens with a full buffer
      // still pending that must not be delivered.
      h->cv.wait_for(lock, std::chrono::seconds(10), [h] { return h->secondFilled; });
      lock.unlock();
      // Runs on the capture thread itself, so stopThread retires that thread instead of joining
      // it.
      h->in->shutdown();
      lock.lock();
      h->stopped = true;
      h->cv.notify_all();
      lock.unlock();
      // Still inside the callback when the owner goes on to destroy the object.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      h->returned = true;
      return 0;
    }
  };
  auto state = std::make_shared<FakeCaptureState>();
  Host host;
  auto in = std::make_unique<CWaveIn>(std::make_unique<FakeCapture>(state));
  host.in = in.get();
  ASSERT_EQ(in->begin(&Host::Callback, &host), 1);
  ASSERT_EQ(in->startCapture(), 1);
  ASSERT_TRUE(Fill(*state, Speech(1024, 1)));
  ASSERT_TRUE(Fill(*state, Speech(1024, 2)));  // waits for the capture thread behind the first
  {
    std::unique_lock<std::mutex> lock(host.mutex);
    host.secondFilled = true;
    host.cv.notify_all();
    ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(10), [&host] { return host.stopped; }));
  }
  // Destruction joins the retired thread, so host.returned must already be true when reset
  // returns.
  in.reset();
  EXPECT_TRUE(host.returned) << "destroyed while its capture thread was still in the callback";
  EXPECT_EQ(host.calls, 1) << "a block was delivered after the stop";
  EXPECT_FALSE(state->open);
}

// The real device on SDL's disk driver: what the file holds arrives as talk blocks, in order.
TEST(WaveInSdl, CapturesTheInputFileAsTalkBlocks) {
  // A private temporary directory holds the disk driver's input and output files.
  char dir_template[] = "/tmp/wave_in_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  std::vector<uint8_t> input;
  // Six chunks of 1024 bytes, one per capture buffer.
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> chunk = Speech(1024, i + 10);
    input.insert(input.end(), chunk.begin(), chunk.end());
  }
  std::ofstream(dir / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));
  // The SDL variables are set before CWaveIn creates its device, so the default device reads
  // in.raw.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "4", 1);

  Talk talk;
  {
    CWaveIn in;
    ASSERT_EQ(in.begin(&Talk::Callback, &talk), 1);
    ASSERT_EQ(in.startCapture(), 1);
    EXPECT_TRUE(talk.WaitFor(6));
    in.shutdown();
  }
  // Switches back to the dummy driver before the directory and its input file are removed.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::filesystem::remove_all(dir);
  // At least six blocks are required, and only the first six are compared with the file's chunks.
  ASSERT_GE(talk.blocks.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> chunk(input.begin() + i * 1024, input.begin() + (i + 1) * 1024);
    EXPECT_EQ(talk.blocks[i], Encoded(chunk));
  }
}

}  // namespace
