// fake_audio_mixer.h
//
// A stand-in sound card for the level tests: a mixer per call over one shared card whose
// range, microphone line, reads and writes the test sets. Tests only.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/media/audio_mixer.h"

namespace {

using platform::media::AudioMixer;

// What the stand-in mixer holds, shared with the test across the per-call mixers.
struct Card {
  bool opens = true;
  bool microphone = true;
  bool reads = true;
  bool writes = true;
  long minimum = 0;
  long maximum = 65535;
  std::map<std::pair<AudioMixer::Line, AudioMixer::Kind>, long> values;
};

class FakeMixer : public AudioMixer {
 public:
  explicit FakeMixer(Card* card) : card_(card) {}
  bool FindControl(AudioMixer::Line line, Kind kind, Control* control) override {
    if (line == AudioMixer::Line::kMicrophone && !card_->microphone) return false;
    control->id = static_cast<int>(line) * 2 + static_cast<int>(kind);
    control->minimum = kind == Kind::kVolume ? card_->minimum : 0;
    control->maximum = kind == Kind::kVolume ? card_->maximum : 1;
    return true;
  }
  bool SetValue(const Control& control, long value) override {
    if (!card_->writes) return false;
    card_->values[Key(control)] = value;
    return true;
  }
  bool GetValue(const Control& control, long* value) override {
    if (!card_->reads) return false;
    *value = card_->values[Key(control)];
    return true;
  }

 private:
  static std::pair<Line, Kind> Key(const Control& c) {
    return {static_cast<Line>(c.id / 2), static_cast<Kind>(c.id % 2)};
  }
  Card* card_;
};

}  // namespace
