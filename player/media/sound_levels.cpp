/*
 * Opens a fresh mixer for each call, finds the one volume or mute control on the line, and
 * converts between percent and that control's raw range. The mixer is released when Opened goes
 * out of scope.
 */
#include "player/media/sound_levels.h"

#include <algorithm>
#include <memory>

namespace sound_levels {
namespace {

using platform::media::AudioMixer;

struct Opened {
  std::unique_ptr<AudioMixer> mixer;
  AudioMixer::Control control;
};

// The mixer with the one control of `kind` on `line`, or no mixer.
Opened Find(Line line, AudioMixer::Kind kind) {
  Opened o;
  o.mixer = platform::media::OpenAudioMixer();
  // A mixer without the control is dropped, so callers need only test o.mixer.
  if (o.mixer && !o.mixer->FindControl(line, kind, &o.control)) o.mixer.reset();
  return o;
}

}  // namespace

int32_t SetVolume(Line line, int percent) {
  Opened o = Find(line, AudioMixer::Kind::kVolume);
  if (!o.mixer) return kFailed;
  const int64_t p = std::clamp(percent, 0, 100);
  const int64_t span = static_cast<int64_t>(o.control.maximum) - o.control.minimum;
  const int64_t value = o.control.minimum + p * span / 100;
  return o.mixer->SetValue(o.control, static_cast<long>(value)) ? 0 : kFailed;
}

int GetVolume(Line line) {
  Opened o = Find(line, AudioMixer::Kind::kVolume);
  if (!o.mixer) return -1;
  long value = 0;
  if (!o.mixer->GetValue(o.control, &value)) return -1;
  const int64_t span = static_cast<int64_t>(o.control.maximum) - o.control.minimum;
  // An empty or inverted range would divide by zero or give a meaningless percent, so it reads as
  // a failure.
  if (span <= 0) return -1;
  const int64_t percent = (static_cast<int64_t>(value) - o.control.minimum) * 100 / span;
  // Raw values outside minimum..maximum still read back within 0..100.
  return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

int32_t SetMute(Line line, int flag) {
  Opened o = Find(line, AudioMixer::Kind::kMute);
  if (!o.mixer) return kFailed;
  return o.mixer->SetValue(o.control, flag != 0 ? 1 : 0) ? 0 : kFailed;
}

int GetMute(Line line) {
  Opened o = Find(line, AudioMixer::Kind::kMute);
  if (!o.mixer) return 0;
  long value = 0;
  if (!o.mixer->GetValue(o.control, &value)) return 0;
  return value != 0 ? 1 : 0;
}

}  // namespace sound_levels
