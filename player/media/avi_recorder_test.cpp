// Tests of the AVI recorder: folders and names, limits and rollover, padding, the disk reserve,
// with an injected clock and free-space query. The files are checked by ffprobe and ffmpeg.
#include "player/media/avi_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/avi_writer_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMb = 1048576;
// 2026-01-02 03:04:05.067 UTC; the fake clock's calendar is UTC.
constexpr int64_t kStartUnixMs = 1767323045067;

RecordParam Param(const std::string& path, const std::string& name, int file_len = 0,
                  int time_len = 0, int reserved = 0, int cover = 0) {
  RecordParam p;
  std::memset(&p, 0, sizeof p);
  std::strncpy(p.path, path.c_str(), sizeof p.path - 1);
  std::strncpy(p.name, name.c_str(), sizeof p.name - 1);
  p.fileLen = file_len;
  p.timeLen = time_len;
  p.reservedSpace = reserved;
  p.cover = cover;
  return p;
}

FreeSpaceProvider FreeMb(uint64_t mb) {
  return [mb](const std::string&) -> std::optional<uint64_t> { return mb * kMb; };
}

std::vector<fs::path> AviFiles(const fs::path& folder) {
  return avi_test::RecordingsInOrder(folder);
}

struct Recording : ::testing::Test {
  avi_test::TempDir dir;
  platform::os::FakeClock clock{kStartUnixMs};
};

TEST_F(Recording, FolderAndFileName) {
  AviRecorder recorder(clock, FreeMb(10000));
  ASSERT_EQ(recorder.start(Param(dir.path() + "/", "192_168_1_5_80"), 120, 160, 0), 1);
  EXPECT_EQ(recorder.FilePath(),
            dir.path() + "/RecordFiles/20260102/192_168_1_5_80/20260102_030405_67.avi");
  EXPECT_TRUE(fs::exists(recorder.FilePath()));
}

// What the recorder makes of the settings, one row per case.
TEST_F(Recording, LimitsFromSettings) {
  struct Case {
    const char* what;
    int file_len, time_len, reserved;
    uint64_t size_limit, time_limit_ms, reserved_mb;
  };
  const Case cases[] = {
      {"minimums", 50, 0, 0, 100 * kMb, 300000, 200},
      {"above the minimums", 300, 10, 1000, 300 * kMb, 600000, 1000},
      {"at the minimums", 100, 5, 200, 100 * kMb, 300000, 200},
      {"negative size and time: no practical limit", -1, -1, 500, 4294967295ull * kMb,
       4294967295ull * 60000, 500},
      {"negative reserve takes the minimum", 100, 5, -1, 100 * kMb, 300000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AviRecorder recorder(clock, FreeMb(10000));
    ASSERT_EQ(
        recorder.start(Param(dir.path(), "cam", c.file_len, c.time_len, c.reserved), 120, 160, 0),
        1);
    EXPECT_EQ(recorder.SizeLimitBytes(), c.size_limit);
    EXPECT_EQ(recorder.TimeLimitMs(), c.time_limit_ms);
    EXPECT_EQ(recorder.ReservedSpaceMb(), c.reserved_mb);
  }
}

// A live stream at 25 frames and 8 audio blocks a second, for both codecs, read back by ffprobe.
TEST_F(Recording, FilesReadByFfprobe) {
  struct Case {
    const char* what;
    int codec;
    const char* codec_name;
  };
  const Case cases[] = {{"h264", 0, "h264"}, {"mjpeg", 1, "mjpeg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    avi_test::TempDir out;
    std::vector<std::string> frames = avi_test::MakeClip(out.path(), c.codec == 1, 50, 25);
    ASSERT_EQ(frames.size(), 50u);
    AviRecorder recorder(clock, FreeMb(10000));
    ASSERT_EQ(recorder.start(Param(out.path(), "cam"), 120, 160, c.codec), 1);
    const std::string path = recorder.FilePath();
    std::vector<int16_t> block(AviRecorder::kAudioBlockSamples, 1000);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(recorder.writeVideo(reinterpret_cast<const uint8_t*>(frames[i].data()),
                                    static_cast<int>(frames[i].size())),
                1);
      if (i % 3 == 0) {
        ASSERT_EQ(recorder.writeAudio(block.data()), 1);  // 17 blocks
      }
      clock.Advance(40);
    }
    recorder.stop();
    EXPECT_EQ(recorder.FilePath(), "");

    std::vector<avi_test::StreamInfo> s = avi_test::Probe(path, out.path());
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]["codec_name"], c.codec_name);
    EXPECT_EQ(s[0]["r_frame_rate"], "25/1");
    EXPECT_EQ(s[0]["nb_frames"], "50");
    EXPECT_EQ(s[0]["nb_read_frames"], "50");
    EXPECT_EQ(s[0]["duration"], "2.000000");
    EXPECT_EQ(s[1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(s[1]["sample_rate"], "8000");
    EXPECT_EQ(s[1]["nb_frames"], std::to_string(17 * 1024));
    EXPECT_EQ(avi_test::DecodeErrors(path, out.path()), "");
  }
}

// Key flags in the index: H.264 only on frames that begin a group, JPEG on every picture,
// never on the empty frames that fill a second.
TEST_F(Recording, KeyFlagsInTheIndex) {
  std::vector<std::string> frames = avi_test::MakeClip(dir.path(), false, 10, 5);
  ASSERT_EQ(frames.size(), 10u);
  AviRecorder recorder(clock, FreeMb(10000));
  ASSERT_EQ(recorder.start(Param(dir.path(), "cam"), 120, 160, 0), 1);
  const std::string path = recorder.FilePath();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 9) clock.Advance(1500);  // pads the first second to 25 before the last frame
    ASSERT_EQ(recorder.writeVideo(reinterpret_cast<const uint8_t*>(frames[i].data()),
                                  static_cast<int>(frames[i].size())),
              1);
  }
  recorder.stop();
  const std::string b = avi_test::ReadAll(path);
  const size_t idx = b.rfind("idx1");
  ASSERT_NE(idx, std::string::npos);
  std::string flags;
  for (size_t at = idx + 8; at + 16 <= b.size(); at += 16) flags += (b[at + 4] & 0x10) ? 'K' : '.';
  EXPECT_EQ(flags, "K....K..." + std::string(16, '.') + ".");
  EXPECT_EQ(avi_test::DecodeErrors(path, dir.path()), "");
}

// A second with fewer frames is filled to 25 when the next frame comes more than a second
// later, however long the pause; audio likewise to 7 blocks of silence.
TEST_F(Recording, PaddingFillsShortSeconds) {
  std::vector<std::string> frames = avi_test::MakeClip(dir.path(), true, 12, 1);
  ASSERT_EQ(frames.size(), 12u);
  AviRecorder recorder(clock, FreeMb(10000));
  ASSERT_EQ(recorder.start(Param(dir.path(), "cam"), 120, 160, 1), 1);
  const std::string path = recorder.FilePath();
  auto video = [&](int i) {
    return recorder.writeVideo(reinterpret_cast<const uint8_t*>(frames[i].data()),
                               static_cast<int>(frames[i].size()));
  };
  std::vector<int16_t> block(AviRecorder::kAudioBlockSamples, 500);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(video(i), 1);  // 10 frames in the first second
  for (int i = 0; i < 4; ++i) ASSERT_EQ(recorder.writeAudio(block.data()), 1);  // 4 blocks
  clock.Advance(1001);
  ASSERT_EQ(video(10), 1);                          // second 1 padded to 25, then this frame
  ASSERT_EQ(recorder.writeAudio(block.data()), 1);  // 3 silent blocks, then this one
  clock.Advance(60000);
  ASSERT_EQ(video(11), 1);  // 1 + 24 empty + this one: at most 24 empty frames for the pause
  recorder.stop();

  std::vector<avi_test::StreamInfo> s = avi_test::Probe(path, dir.path());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["nb_frames"], std::to_string(25 + 25 + 1));
  EXPECT_EQ(s[0]["duration"], "2.040000");
  EXPECT_EQ(s[1]["nb_frames"], std::to_string(8 * 1024));
  EXPECT_EQ(avi_test::DecodeErrors(path, dir.path()), "");
}

// The player's rollover: on a refusal it stops and starts, and the frame goes to the next file.
class Rollover : public Recording {
 protected:
  int Feed(AviRecorder& recorder, const RecordParam& param, const uint8_t* data, int length) {
    if (recorder.writeVideo(data, length) == 1) return 1;
    recorder.stop();
    if (recorder.start(param, 120, 160, 1) != 1) return 0;
    ++rollovers;
    return recorder.writeVideo(data, length);
  }
  int rollovers = 0;
};

TEST_F(Rollover, AtTheTimeLimit) {
  std::vector<std::string> frames = avi_test::MakeClip(dir.path(), true, 1, 1);
  ASSERT_EQ(frames.size(), 1u);
  const auto* jpeg = reinterpret_cast<const uint8_t*>(frames[0].data());
  const int size = static_cast<int>(frames[0].size());
  const RecordParam param = Param(dir.path(), "cam", 100, 5);
  AviRecorder recorder(clock, FreeMb(10000));
  ASSERT_EQ(recorder.start(param, 120, 160, 1), 1);
  const std::string first = recorder.FilePath();
  // One frame a second for five minutes; each second is filled to 25 frames.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Feed(recorder, param, jpeg, size), 1);
    clock.Advance(1001);
  }
  EXPECT_EQ(rollovers, 0);
  ASSERT_EQ(Feed(recorder, param, jpeg, size), 1);  // now past 300000 ms since the start
  EXPECT_EQ(rollovers, 1);
  const std::string second = recorder.FilePath();
  EXPECT_NE(second, first);
  recorder.stop();
  std::vector<avi_test::StreamInfo> s = avi_test::Probe(first, dir.path());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["nb_frames"], std::to_string(299 * 25 + 1));
  EXPECT_EQ(s[0]["duration"], "299.040000");
  EXPECT_EQ(avi_test::DecodeErrors(first, dir.path()), "");
  EXPECT_EQ(avi_test::Probe(second, dir.path())[0]["nb_frames"], "1");
}

// At the size limit the next file is started in the same millisecond: it gets a name of its
// own, and the full file stays intact.
TEST_F(Rollover, AtTheSizeLimitInTheSameMillisecond) {
  const std::vector<uint8_t> frame(kMb, 0x5A);
  const RecordParam param = Param(dir.path(), "cam", 50, 5);  // 100 MB
  AviRecorder recorder(clock, FreeMb(10000));
  ASSERT_EQ(recorder.start(param, 120, 160, 1), 1);
  const std::string first = recorder.FilePath();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Feed(recorder, param, frame.data(), kMb), 1);
  EXPECT_EQ(rollovers, 0);
  ASSERT_EQ(Feed(recorder, param, frame.data(), kMb), 1);
  EXPECT_EQ(rollovers, 1);
  const std::string second = recorder.FilePath();
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_1.avi");
  recorder.stop();
  EXPECT_GT(fs::file_size(first), 100 * kMb);
  EXPECT_LT(fs::file_size(first), 101 * kMb);
  std::vector<avi_test::StreamInfo> s = avi_test::Probe(first, dir.path());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["nb_frames"], "100");
  EXPECT_EQ(avi_test::Probe(second, dir.path())[0]["nb_frames"], "1");
}

// Short of the reserve with cover off, frames are refused and the restarts leave no empty files.
TEST_F(Recording, ShortOfSpaceRefusesAndLeavesNoEmptyFiles) {
  const RecordParam param = Param(dir.path(), "cam", 100, 5, 200, 0);
  AviRecorder recorder(clock, FreeMb(150));
  const uint8_t frame[4] = {1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(recorder.start(param, 120, 160, 1), 1);
    EXPECT_EQ(recorder.FreeSpaceMb(), 150u) << "measured before the first frame";
    EXPECT_EQ(recorder.writeVideo(frame, 4), 0);
    recorder.stop();
  }
  EXPECT_TRUE(AviFiles(dir.path()).empty());
}

// Short of the reserve with cover on, the watcher deletes the oldest day folder, not today's.
TEST_F(Recording, ShortOfSpaceWithCoverDeletesOldestDay) {
  const fs::path files = fs::path(dir.path()) / "RecordFiles";
  fs::create_directories(files / "20251230" / "cam");
  std::ofstream(files / "20251230" / "cam" / "old.avi") << "old";
  // Space comes back once the old day is gone.
  FreeSpaceProvider provider = [&](const std::string&) -> std::optional<uint64_t> {
    return (fs::exists(files / "20251230") ? 150 : 400) * kMb;
  };
  AviRecorder recorder(clock, provider, 10);
  ASSERT_EQ(recorder.start(Param(dir.path(), "cam", 100, 5, 200, 1), 120, 160, 1), 1);
  for (int i = 0; i < 2000 && fs::exists(files / "20251230"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(files / "20251230"));
  // Today's folder holds the open file; with space short again it must still stay.
  for (int i = 0; i < 2000 && recorder.FreeSpaceMb() != 400; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const uint8_t frame[4] = {1, 2, 3, 4};
  EXPECT_EQ(recorder.writeVideo(frame, 4), 1);
  EXPECT_TRUE(fs::exists(recorder.FilePath()));
  recorder.stop();
  EXPECT_EQ(AviFiles(files).size(), 1u);
}

// Settings that would write outside the record folder or cannot be used are refused; nothing
// is created.
TEST_F(Recording, RefusesBadPathsAndNames) {
  struct Case {
    const char* what;
    std::string path;
    std::string name;
  };
  const std::string ok = dir.path();
  std::ofstream(dir / "plainfile") << "x";
  const Case cases[] = {
      {"slash in name", ok, "a/b"},
      {"parent in name", ok, ".."},
      {"dots inside name", ok, "a..b"},
      {"control byte in name", ok, std::string("cam\x01", 4)},
      {"newline in name", ok, "cam\n"},
      {"empty path", "", "cam"},
      {"path longer than 255 characters", ok + "/" + std::string(300, 'p'), "cam"},
      {"path under a file", dir / "plainfile", "cam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AviRecorder recorder(clock, FreeMb(10000));
    EXPECT_EQ(recorder.start(Param(c.path, c.name), 120, 160, 0), 0);
    EXPECT_EQ(recorder.FilePath(), "");
    const uint8_t frame[1] = {0};
    EXPECT_EQ(recorder.writeVideo(frame, 1), 0);
    EXPECT_EQ(recorder.writeAudio(nullptr), 0);
  }
  EXPECT_TRUE(AviFiles(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir / "RecordFiles"));

  // Fields without their terminating zero.
  RecordParam p = Param(dir.path(), "cam");
  std::memset(p.name, 'n', sizeof p.name);
  AviRecorder recorder(clock, FreeMb(10000));
  EXPECT_EQ(recorder.start(p, 120, 160, 0), 0);
  p = Param(dir.path(), "cam");
  std::memset(p.path, 'p', sizeof p.path);
  EXPECT_EQ(recorder.start(p, 120, 160, 0), 0);
}

TEST(IsH264KeyFrame, NalTypes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool key;
  };
  const Case cases[] = {
      {"IDR", {0, 0, 0, 1, 0x65, 0x88}, true},
      {"SPS first", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68}, true},
      {"IDR after delimiter", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65}, true},
      {"P slice", {0, 0, 0, 1, 0x41, 0x9A}, false},
      {"no start code", {0x65, 0x88, 0x84}, false},
      {"truncated start code", {0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsH264KeyFrame(c.bytes.data(), c.bytes.size()), c.key);
  }
  EXPECT_FALSE(IsH264KeyFrame(nullptr, 10));
}

}  // namespace
