// audio_mixer.h
//
// The sound card's level controls: the speakers' and the microphone's volume and mute. Each
// control has an id and a range; values are set and read as one number for all channels.
// The player's level functions are written against this interface; the real mixer (ALSA's
// simple mixer) implements it.
//
// Not thread-safe: open one per call, as the player does.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

// Opens the sound card's mixer: ALSA's simple mixer on the card named by the mixer-card setting
// ("default" unless changed). On it, the speakers are the first of the playback elements
// "Master" and "PCM", the microphone the first of the capture elements "Capture" and "Mic"; a
// volume control is the element's volume, a mute control its switch, read and written as the
// mute flag (1 = switched off). nullptr when the card's mixer cannot be opened.
std::unique_ptr<AudioMixer> OpenAudioMixer();

// The ALSA card name OpenAudioMixer uses.
void SetAudioMixerCard(const std::string& card);
std::string AudioMixerCard();

// Replaces what OpenAudioMixer makes (an empty function restores ALSA).
void SetAudioMixerFactoryForTesting(std::function<std::unique_ptr<AudioMixer>()> factory);

}  // namespace platform::media
