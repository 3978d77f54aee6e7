// audio_mixer.h
//
// The sound card's level controls: the speakers' and the microphone's volume and mute. Each
// control has an id and a range; values are set and read as one number for all channels.
// The player's level functions are written against this interface; the real mixer (ALSA's
// simple mixer) implements it.
//
// Not thread-safe: open one per call, as the player does.
#pragma once

namespace platform::media {

class AudioMixer {
 public:
  enum class Line { kSpeakers, kMicrophone };
  enum class Kind { kVolume, kMute };

  struct Control {
    int id = 0;
    long minimum = 0;
    long maximum = 0;
  };

  virtual ~AudioMixer() = default;
  // Finds the one control of `kind` on `line`; false when the line or the control is missing.
  virtual bool FindControl(Line line, Kind kind, Control* control) = 0;
  virtual bool SetValue(const Control& control, long value) = 0;
  virtual bool GetValue(const Control& control, long* value) = 0;
};

}  // namespace platform::media
