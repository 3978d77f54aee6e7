// ALSA's simple mixer behind AudioMixer.
#include <alsa/asoundlib.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/media/audio_mixer.h"
#include "platform/os/mutex.h"

namespace platform::media {
namespace {

// Guards the card name and the test factory, which OpenAudioMixer reads together.
platform::os::Mutex g_settings_mutex;
std::string g_card GUARDED_BY(g_settings_mutex) = "default";
// Empty unless a test sets one; when set, it replaces the ALSA path.
std::function<std::unique_ptr<AudioMixer>()> g_factory GUARDED_BY(g_settings_mutex);

// Owns the snd_mixer_t handle and closes it in the destructor; copying is deleted so the handle is
// closed only once. Each control found is kept in found_, and its index there is its id.
class AlsaMixer : public AudioMixer {
 public:
  explicit AlsaMixer(snd_mixer_t* mixer) : mixer_(mixer) {}
  ~AlsaMixer() override { snd_mixer_close(mixer_); }
  AlsaMixer(const AlsaMixer&) = delete;
  AlsaMixer& operator=(const AlsaMixer&) = delete;

  // Speakers map to playback elements, tried as Master and then PCM; every other line maps to
  // capture, tried as Capture and then Mic. The first element with the wanted kind of control
  // wins, and false means none had it.
  bool FindControl(Line line, Kind kind, Control* control) override {
    const bool playback = line == Line::kSpeakers;
    static const char* const kSpeakers[] = {"Master", "PCM"};
    static const char* const kMicrophone[] = {"Capture", "Mic"};
    for (const char* name : playback ? kSpeakers : kMicrophone) {
      snd_mixer_selem_id_t* sid;
      snd_mixer_selem_id_alloca(&sid);
      snd_mixer_selem_id_set_index(sid, 0);
      snd_mixer_selem_id_set_name(sid, name);
      snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer_, sid);
      if (!elem) continue;
      // A switch keeps this 0 to 1 range.
      long minimum = 0, maximum = 1;
      if (kind == Kind::kVolume) {
        const bool has = playback ? snd_mixer_selem_has_playback_volume(elem)
                                  : snd_mixer_selem_has_capture_volume(elem);
        if (!has) continue;
        const int err = playback
                            ? snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum)
                            : snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum);
        // An element that reports an error or an empty range is skipped, and the next name is
        // tried.
        if (err < 0 || maximum <= minimum) continue;
      } else {
        const bool has = playback ? snd_mixer_selem_has_playback_switch(elem)
                                  : snd_mixer_selem_has_capture_switch(elem);
        if (!has) continue;
      }
      // Each success appends an entry, so finding the same control twice gives two ids.
      found_.push_back({elem, playback, kind});
      control->id = static_cast<int>(found_.size() - 1);
      control->minimum = minimum;
      control->maximum = maximum;
      return true;
    }
    return false;
  }

  bool SetValue(const Control& control, long value) override {
    const Found* f = Lookup(control);
    if (!f) return false;
    if (f->kind == Kind::kVolume) {
      return (f->playback ? snd_mixer_selem_set_playback_volume_all(f->elem, value)
                          : snd_mixer_selem_set_capture_volume_all(f->elem, value)) >= 0;
    }
    // value is a mute flag: 1 turns the switch off and 0 turns it on.
    const int on = value ? 0 : 1;  // muted is switched off
    return (f->playback ? snd_mixer_selem_set_playback_switch_all(f->elem, on)
                        : snd_mixer_selem_set_capture_switch_all(f->elem, on)) >= 0;
  }

  bool GetValue(const Control& control, long* value) override {
    const Found* f = Lookup(control);
    if (!f) return false;
    // One number for all channels: the first channel's, as the element reports it.
    const auto channel = SND_MIXER_SCHN_FRONT_LEFT;
    if (f->kind == Kind::kVolume) {
      return (f->playback ? snd_mixer_selem_get_playback_volume(f->elem, channel, value)
                          : snd_mixer_selem_get_capture_volume(f->elem, channel, value)) >= 0;
    }
    int on = 0;
    const int err = f->playback ? snd_mixer_selem_get_playback_switch(f->elem, channel, &on)
                                : snd_mixer_selem_get_capture_switch(f->elem, channel, &on);
    if (err < 0) return false;
    *value = on ? 0 : 1;
    return true;
  }

 private:
  struct Found {
    snd_mixer_elem_t* elem;
    bool playback;
    Kind kind;
  };
  const Found* Lookup(const Control& control) const {
    // An id outside found_ makes the call fail instead of indexing out of range.
    if (control.id < 0 || static_cast<size_t>(control.id) >= found_.size()) return nullptr;
    return &found_[static_cast<size_t>(control.id)];
  }

  snd_mixer_t* mixer_;
  std::vector<Found> found_;
};

// If any step after snd_mixer_open fails, the handle is closed and null is returned.
std::unique_ptr<AudioMixer> OpenAlsaMixer(const std::string& card) {
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return nullptr;
  if (snd_mixer_attach(mixer, card.c_str()) < 0 ||
      snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
    snd_mixer_close(mixer);
    return nullptr;
  }
  return std::make_unique<AlsaMixer>(mixer);
}

}  // namespace

std::unique_ptr<AudioMixer> OpenAudioMixer() {
  std::function<std::unique_ptr<AudioMixer>()> factory;
  std::string card;
  {
    platform::os::MutexLock lock(g_settings_mutex);
    factory = g_factory;
    card = g_card;
  }
  if (factory) return factory();
  return OpenAlsaMixer(card);
}

// Takes effect for mixers opened afterwards; a mixer already open keeps its card.
void SetAudioMixerCard(const std::string& card) {
  platform::os::MutexLock lock(g_settings_mutex);
  g_card = card;
}

std::string AudioMixerCard() {
  platform::os::MutexLock lock(g_settings_mutex);
  return g_card;
}

// Passing an empty function restores the ALSA path.
void SetAudioMixerFactoryForTesting(std::function<std::unique_ptr<AudioMixer>()> factory) {
  platform::os::MutexLock lock(g_settings_mutex);
  g_factory = std::move(factory);
}

}  // namespace platform::media
