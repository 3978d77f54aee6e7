// Speaker and microphone levels over a stand-in mixer, and over ALSA for a card that is not there.
#include "player/media/sound_levels.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "player/media/fake_audio_mixer.h"

namespace {

using platform::media::AudioMixer;
using sound_levels::kFailed;
using sound_levels::Line;

// SetUp routes the mixer factory to a FakeMixer over card_, and TearDown removes it; a card_ with
// opens false makes the factory return null, like a mixer that cannot be opened.
class SoundLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::media::SetAudioMixerFactoryForTesting([this]() -> std::unique_ptr<AudioMixer> {
      if (!card_.opens) return nullptr;
      return std::make_unique<FakeMixer>(&card_);
    });
  }
  void TearDown() override { platform::media::SetAudioMixerFactoryForTesting(nullptr); }
  // The raw value the last setter left on the fake card for that line and control.
  long Value(Line line, AudioMixer::Kind kind) { return card_.values[{line, kind}]; }
  Card card_;
};

TEST_F(SoundLevels, VolumesMapOntoTheControlsRange) {
  struct Case {
    const char* what;
    long minimum, maximum;
    int percent;
    long written;
    int read_back;
  };
  // Both divisions truncate: half of 0..65535 writes 50*65535/100 = 32767, which reads back as
  // 32767*100/65535 = 49. At 25, -6400..0 writes -6400+1600 = -4800, which reads back as exactly
  // 25.
  const Case cases[] = {
      {"half of 0..65535", 0, 65535, 50, 32767, 49},
      {"all of it", 0, 65535, 100, 65535, 100},
      {"below 0 is held at 0", 0, 65535, -10, 0, 0},
      {"above 100 is held at 100 (no overflow)", 0, 65535, 150, 65535, 100},
      {"a range that starts above 0", 10, 110, 50, 60, 50},
      {"a range in negative numbers", -6400, 0, 25, -4800, 25},
  };
  // Both lines go through the same conversion.
  for (Line line : {Line::kSpeakers, Line::kMicrophone}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      card_.minimum = c.minimum;
      card_.maximum = c.maximum;
      EXPECT_EQ(sound_levels::SetVolume(line, c.percent), 0);
      EXPECT_EQ(Value(line, AudioMixer::Kind::kVolume), c.written);
      EXPECT_EQ(sound_levels::GetVolume(line), c.read_back);
    }
  }
}

TEST_F(SoundLevels, MuteFlags) {
  // Any non-zero flag is stored as 1.
  EXPECT_EQ(sound_levels::SetMute(Line::kSpeakers, 7), 0);
  EXPECT_EQ(Value(Line::kSpeakers, AudioMixer::Kind::kMute), 1);
  EXPECT_EQ(sound_levels::GetMute(Line::kSpeakers), 1);
  EXPECT_EQ(sound_levels::GetMute(Line::kMicrophone), 0);
  EXPECT_EQ(sound_levels::SetMute(Line::kSpeakers, 0), 0);
  EXPECT_EQ(sound_levels::GetMute(Line::kSpeakers), 0);
}

// Every failure is reported as such: never a level or "muted" read from nothing.
TEST_F(SoundLevels, Failures) {
  struct Case {
    const char* what;
    void (*spoil)(Card&);
    Line line;
    bool sets_fail;
    bool reads_fail;
  };
  const Case cases[] = {
      {"no mixer", [](Card& c) { c.opens = false; }, Line::kSpeakers, true, true},
      {"no microphone line", [](Card& c) { c.microphone = false; }, Line::kMicrophone, true, true},
      {"the card refuses values", [](Card& c) { c.writes = false; }, Line::kSpeakers, true, false},
      {"a failing read", [](Card& c) { c.reads = false; }, Line::kSpeakers, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh card, so one spoiled setting does not carry into the next.
    card_ = Card{};
    // The values are preset before the card is spoiled, so reads that still work have something to
    // return.
    card_.values[{c.line, AudioMixer::Kind::kVolume}] = 65535;
    card_.values[{c.line, AudioMixer::Kind::kMute}] = 1;  // a failed read must not say "muted"
    c.spoil(card_);
    // A refused write leaves the preset values in place, so reads still give 100 and 1; a failing
    // read gives -1 and 0, even though mute was preset to 1.
    EXPECT_EQ(sound_levels::SetVolume(c.line, 50), c.sets_fail ? kFailed : 0);
    EXPECT_EQ(sound_levels::SetMute(c.line, 1), c.sets_fail ? kFailed : 0);
    EXPECT_EQ(sound_levels::GetVolume(c.line), c.reads_fail ? -1 : 100);
    EXPECT_EQ(sound_levels::GetMute(c.line), c.reads_fail ? 0 : 1);
  }
}

// The real mixer on a card that does not exist: nothing opens, every call says so.
TEST(SoundLevelsAlsa, MissingCard) {
  // The configured card name is saved and restored at the end so later tests use the usual card;
  // the checks are non-fatal, so the restore runs even when one fails.
  const std::string card = platform::media::AudioMixerCard();
  platform::media::SetAudioMixerCard("zelvio-no-such-card");
  EXPECT_EQ(platform::media::OpenAudioMixer(), nullptr);
  EXPECT_EQ(sound_levels::SetVolume(Line::kSpeakers, 50), kFailed);
  EXPECT_EQ(sound_levels::GetVolume(Line::kMicrophone), -1);
  // When nothing opens, GetMute reports 0, not -1.
  EXPECT_EQ(sound_levels::GetMute(Line::kSpeakers), 0);
  platform::media::SetAudioMixerCard(card);
}

}  // namespace
