// ima_adpcm_test.cpp
#include "player/media/ima_adpcm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm) {
  ImaAdpcmCodec codec{};
  std::vector<uint8_t> out(ImaAdpcmEncodedSize(pcm.size() * 2), 0xAA);
  codec.encode(pcm.data(), pcm.size() * 2, out.data());
  return out;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& adpcm) {
  ImaAdpcmCodec codec{};
  std::vector<int16_t> out(adpcm.size() * 2);
  codec.decode(adpcm.data(), adpcm.size(), out.data());
  return out;
}

// A 440 Hz tone with deterministic noise on top, as a microphone would give.
std::vector<int16_t> ToneAndNoise(size_t n, double amplitude) {
  std::vector<int16_t> pcm(n);
  uint32_t seed = 12345;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<int32_t>((seed >> 16) & 0x7FF) - 1024;
    const double v = amplitude * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 8000.0);
    pcm[i] = static_cast<int16_t>(std::clamp(v + noise, -32768.0, 32767.0));
  }
  return pcm;
}

TEST(ImaAdpcm, KnownVectors) {
  struct Case {
    const char* what;
    std::vector<int16_t> pcm;
    std::vector<uint8_t> adpcm;
    std::vector<int16_t> decoded;
  };
  const Case cases[] = {
      {"four samples", {0, 1000, 2000, -500}, {0x07, 0x7F}, {0, 12, 42, -21}},
      {"two samples", {0, 1000}, {0x07}, {0, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encode(c.pcm), c.adpcm);
    EXPECT_EQ(Decode(c.adpcm), c.decoded);
  }
}

TEST(ImaAdpcm, OddSampleCountFillsOnlyTheHighNibble) {
  const std::vector<int16_t> pcm = {0, 1000, 2000};
  ImaAdpcmCodec codec{};
  uint8_t out[3] = {0xAA, 0xAA, 0xAA};
  codec.encode(pcm.data(), pcm.size() * 2, out);
  EXPECT_EQ(out[0], 0x07);
  EXPECT_EQ(out[1], 0x70);  // third sample's code, low nibble cleared
  EXPECT_EQ(out[2], 0xAA);  // nothing written past the last byte
  // An odd byte length counts whole samples only.
  uint8_t one[2] = {0xAA, 0xAA};
  codec.encode(pcm.data(), 3, one);
  EXPECT_EQ(one[0], 0x00);
  EXPECT_EQ(one[1], 0xAA);
}

TEST(ImaAdpcm, BlockSizesOfCameraAndTalkAudio) {
  const std::vector<int16_t> talk = ToneAndNoise(512, 8000);
  ImaAdpcmCodec codec{};
  std::vector<uint8_t> block(300, 0xEE);
  codec.encode(talk.data(), 1024, block.data());
  EXPECT_EQ(ImaAdpcmEncodedSize(1024), 256u);
  EXPECT_EQ(block[256], 0xEE);

  const std::vector<uint8_t> camera = Encode(ToneAndNoise(1024, 8000));
  ASSERT_EQ(camera.size(), 512u);
  std::vector<int16_t> pcm(1100, 0x5555);
  codec.decode(camera.data(), camera.size(), pcm.data());
  EXPECT_EQ(pcm[1024], 0x5555);
}

TEST(ImaAdpcm, EveryCallStartsFromZeroState) {
  const std::vector<uint8_t> a = Encode(ToneAndNoise(1024, 12000));
  const std::vector<uint8_t> b = Encode(ToneAndNoise(1024, 30000));
  ImaAdpcmCodec codec{};
  std::vector<int16_t> first(2048), between(2048), second(2048);
  codec.decode(a.data(), a.size(), first.data());
  codec.decode(b.data(), b.size(), between.data());
  codec.decode(a.data(), a.size(), second.data());
  EXPECT_EQ(first, second);

  const std::vector<int16_t> pcm = ToneAndNoise(1024, 12000);
  std::vector<uint8_t> x(512), y(512);
  codec.encode(pcm.data(), 2048, x.data());
  codec.encode(between.data(), 2048, y.data());
  codec.encode(pcm.data(), 2048, y.data());
  EXPECT_EQ(x, y);
}

TEST(ImaAdpcm, FullScaleSaturatesWithoutWrapping) {
  for (int16_t level : {int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(level);
    const std::vector<int16_t> pcm(400, level);
    const std::vector<int16_t> decoded = Decode(Encode(pcm));
    // The reconstruction climbs to the rail within a dozen samples and then hovers just inside
    // it; a wrap would throw it to the other sign.
    EXPECT_NE(std::find(decoded.begin(), decoded.end(), level), decoded.end());
    for (size_t i = 12; i < decoded.size(); ++i) {
      ASSERT_LE(std::abs(decoded[i] - level), 2000) << i;
    }
  }
  // Codes that keep pushing past the rail (all +7, then all -7) clamp, never wrap.
  const std::vector<int16_t> up = Decode(std::vector<uint8_t>(200, 0x77));
  EXPECT_EQ(up.back(), 32767);
  EXPECT_GT(*std::min_element(up.begin() + 1, up.end()), 0);
  const std::vector<int16_t> down = Decode(std::vector<uint8_t>(200, 0xFF));
  EXPECT_EQ(down.back(), -32768);
  EXPECT_LT(*std::max_element(down.begin() + 1, down.end()), 0);
}

TEST(ImaAdpcm, RoundTripFollowsTheSignal) {
  const std::vector<int16_t> pcm = ToneAndNoise(1024, 10000);
  const std::vector<int16_t> decoded = Decode(Encode(pcm));
  // Once the step size has adapted, the reconstruction tracks the input closely.
  double err = 0, power = 0;
  for (size_t i = 100; i < pcm.size(); ++i) {
    err += std::pow(decoded[i] - pcm[i], 2);
    power += std::pow(pcm[i], 2);
  }
  EXPECT_LT(err / power, 0.02);
}

// Runs a program with an argument vector; returns its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void PutLe32(std::ofstream& f, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  f.write(b, 4);
}

// The same headerless, high-nibble-first IMA form is what the KVAG container holds, so ffmpeg's
// decoder for it is an independent reference. Its reconstruction sums shifted steps, which rounds
// a little lower than ours, so the two may drift apart by a few LSB over a block.
TEST(ImaAdpcm, AgreesWithAnIndependentDecoder) {
  if (RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"}) != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  char dir_template[] = "/tmp/ima_adpcm_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::vector<uint8_t> block = Encode(ToneAndNoise(1024, 9000));
  {
    std::ofstream f(dir / "block.vag", std::ios::binary);
    f.write("KVAG", 4);
    PutLe32(f, static_cast<uint32_t>(block.size()));
    PutLe32(f, 8000);
    f.write("\0\0", 2);  // mono
    f.write(reinterpret_cast<const char*>(block.data()),
            static_cast<std::streamsize>(block.size()));
  }
  const int rc = RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                             "kvag", "-i", (dir / "block.vag").string(), "-f", "s16le", "-c:a",
                             "pcm_s16le", (dir / "block.raw").string()});
  ASSERT_EQ(rc, 0);
  std::ifstream in(dir / "block.raw", std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(dir);
  ASSERT_EQ(raw.size(), 2048u);
  std::vector<int16_t> reference(1024);
  std::memcpy(reference.data(), raw.data(), raw.size());

  const std::vector<int16_t> ours = Decode(block);
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(ours[i] - reference[i]));
  EXPECT_LE(worst, 8) << "largest difference in LSB";
  RecordProperty("largest_difference_lsb", worst);
}

}  // namespace
