// sound_levels.h
//
// The sound card's speaker and microphone levels as the player's exported functions set and
// read them: volumes in percent of the control's range, mute as a flag. Every call opens the
// mixer (platform/media/audio_mixer.h) and closes it before returning; nothing is kept.
//
// A percent maps onto the control's range from its minimum and is held to 0..100 (the
// arithmetic is 64-bit, so no percent overflows): 50 on a 0..65535 range sets 32767, which reads
// back as 49.
//
// Thread-safe as far as the mixer is (ALSA's simple mixer: one per call).
#pragma once

#include <cstdint>

#include "platform/media/audio_mixer.h"

namespace sound_levels {

using Line = platform::media::AudioMixer::Line;

// The failure code of the setters (E_FAIL as a 32-bit result).
constexpr int32_t kFailed = static_cast<int32_t>(0x80004005u);

// 0 when set; kFailed when the mixer cannot be opened, the line or control is missing, or the
// card refuses the value.
int32_t SetVolume(Line line, int percent);
// The level in percent; -1 when the mixer cannot be opened, the line or control is missing, or
// the value cannot be read.
int GetVolume(Line line);
// Mutes (flag not 0) or unmutes; results as SetVolume.
int32_t SetMute(Line line, int flag);
// 1 when muted; 0 when not, and when the mixer, line or control is missing or cannot be read
// (a failure is not "muted").
int GetMute(Line line);

}  // namespace sound_levels
