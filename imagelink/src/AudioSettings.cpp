// The audio settings of the front end's streams and the codec's mixer.

#include <alsa/asoundlib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "ImageLink.h"
#include "Internal.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "vmark/core/Settings.h"

extern "C" {
audio_mix_switch recordMixSwtch[10] = {
    {"Left PGA Mixer Line1L", 0},  {"Left PGA Mixer Mic3R", 0},  {"Left PGA Mixer Line1R", 0},
    {"Left PGA Mixer Line2L", 0},  {"Left PGA Mixer Mic3L", 0},  {"Right PGA Mixer Line1L", 0},
    {"Right PGA Mixer Line1R", 0}, {"Right PGA Mixer Line2R", 0}, {"Right PGA Mixer Mic3L", 0},
    {"Right PGA Mixer Mic3R", 0},
};
audio_mix_enum playbackMixEnum[2] = {{"Left DAC Mux", 2}, {"Left HPCOM Mux", 0}};
}

namespace imagelink {

std::recursive_timed_mutex& AudioLock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

bool IsAudioFormat(int code) {
  switch (static_cast<image_data_type>(code)) {
    case IMAGELINK_FOURCC('P', 'C', 'M', '8'):
    case IMAGELINK_FOURCC('P', '1', '6', 'L'):
    case IMAGELINK_FOURCC('P', '1', '6', 'B'):
    case IMAGELINK_FOURCC('A', 'L', 'A', 'W'):
    case IMAGELINK_FOURCC('U', 'L', 'A', 'W'):
      return true;
    default:
      return false;
  }
}

}  // namespace imagelink

namespace {

using namespace imagelink;
using Guard = std::lock_guard<std::recursive_timed_mutex>;

constexpr vmark_core_status kOk = VMARK_CORE_STATUS_NO_ERROR;
constexpr vmark_core_status kRejected = VMARK_CORE_STATUS_INVALID_PARAMS;
constexpr int kMixerFailure = VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
constexpr const char* kCard = "default";

// The fields of a stream's settings record that hold the audio settings.
enum class Field { kType, kRate, kVolume, kPlayback, kSource, kSize };

int32_t& FieldOf(stream_params& s, Field field) {
  switch (field) {
    case Field::kType:
      return *reinterpret_cast<int32_t*>(&s.format);
    case Field::kRate:
      return s.fr_div;
    case Field::kVolume:
      return s.width;
    case Field::kPlayback:
      return s.height;
    case Field::kSource:
      return s.rate_cntrl;
    case Field::kSize:
      break;
  }
  return s.profile;
}

struct Setting {
  Field field;
  const char* key;
  bool (*valid)(int);
  int command;  // posted with the running bit, or 0
};

bool ValidType(int v) { return IsAudioFormat(v); }
bool ValidRate(int v) { return v >= 8000 && v <= 48000; }
bool ValidPercent(int v) { return v >= 0 && v <= 100; }
bool ValidSource(int v) { return v == 0 || v == 1; }
bool ValidSize(int v) { return v >= 1 && v <= 4799; }

vmark_core_status Set(const Setting& setting, unsigned int stream, int set_type, int value,
                      void* context, int (*mixer)(int), bool mixer_result) {
  Guard lock(AudioLock());
  if (stream >= IMAGELINK_STREAMS || !setting.valid(value))
    return kRejected;
  int result = kOk;
  if ((set_type & 1) != 0) {
    FieldOf(gAudioConfigStatic.streams[stream], setting.field) = value;
    const std::string key = std::string("strm") + std::to_string(stream) + (setting.key + 6);
    result = vmark_core_settings_set_int_value(key.c_str(), value);
  }
  if ((set_type & 2) != 0) {
    FieldOf(gAudioConfigDynamic.streams[stream], setting.field) = value;
    if (mixer != nullptr) {
      const int status = mixer(value);
      if (mixer_result)
        result = status;
    }
    if (setting.command != 0 && context != nullptr) {
      _image_buffer command{};
      command.buf_size = setting.command;
      command.data_size = value;
      static_cast<ImageLink*>(context)->sendAudioBuffer(&command);
    }
  }
  return static_cast<vmark_core_status>(result);
}

vmark_core_status Get(Field field, unsigned int stream, int set_type, int* result) {
  Guard lock(AudioLock());
  if (stream >= IMAGELINK_STREAMS || (set_type != 1 && set_type != 2))
    return kRejected;
  if (result != nullptr)
    *result = FieldOf((set_type == 1 ? gAudioConfigStatic : gAudioConfigDynamic).streams[stream],
                      field);
  return kOk;
}

const Setting kType{Field::kType, "strm%d.enc.type", ValidType, -9};
const Setting kRate{Field::kRate, "strm%d.sample.rate", ValidRate, -11};
const Setting kVolume{Field::kVolume, "strm%d.rec.volume", ValidPercent, 0};
const Setting kPlayback{Field::kPlayback, "strm%d.playback.volume", ValidPercent, 0};
const Setting kSource{Field::kSource, "strm%d.audio.source", ValidSource, 0};
const Setting kSize{Field::kSize, "strm%d.audio.size", ValidSize, -7};

// An open mixer of the card with its simple elements loaded.
class Mixer {
 public:
  Mixer() {
    int error = snd_mixer_open(&handle_, 0);
    if (error < 0) {
      handle_ = nullptr;
      Log(3, "cannot open empty mixer (%s)", snd_strerror(error));
      return;
    }
    if ((error = snd_mixer_attach(handle_, kCard)) < 0) {
      Log(3, "cannot attach mixer (%s)", snd_strerror(error));
      Close();
    } else if ((error = snd_mixer_selem_register(handle_, nullptr, nullptr)) < 0) {
      Log(3, "cannot register mixer (%s)", snd_strerror(error));
      Close();
    } else if ((error = snd_mixer_load(handle_)) < 0) {
      Log(3, "cannot load mixer (%s)", snd_strerror(error));
      Close();
    }
    last_error_ = error;
  }
  ~Mixer() {
    if (handle_ != nullptr)
      snd_mixer_close(handle_);
  }
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  bool open() const { return handle_ != nullptr; }

  // The element by name and index 0, or null after the log line.
  snd_mixer_elem_t* Find(const char* name, bool with_name) {
    snd_mixer_selem_id_t* id;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name);
    snd_mixer_elem_t* element = snd_mixer_find_selem(handle_, id);
    if (element == nullptr) {
      if (with_name)
        Log(3, "cannot find mixer element %s (%s)", name, snd_strerror(last_error_));
      else
        Log(3, "cannot find mixer element (%s)", snd_strerror(last_error_));
      snd_mixer_close(handle_);
      handle_ = nullptr;
    }
    return element;
  }

  void Note(int error) { last_error_ = error; }

 private:
  void Close() {
    snd_mixer_close(handle_);
    handle_ = nullptr;
  }

  snd_mixer_t* handle_ = nullptr;
  int last_error_ = 0;
};

long Scale(long min, long max, int percent) { return min + ((max - min) * percent) / 100; }

}  // namespace

extern "C" {

vmark_core_status get_audio_type(unsigned int stream, int set_type, int* type, void*) {
  return Get(Field::kType, stream, set_type, type);
}
vmark_core_status set_audio_type(unsigned int stream, int set_type, int type, void* context) {
  return Set(kType, stream, set_type, type, context, nullptr, false);
}
vmark_core_status get_audio_rate(unsigned int stream, int set_type, int* rate, void*) {
  return Get(Field::kRate, stream, set_type, rate);
}
vmark_core_status set_audio_rate(unsigned int stream, int set_type, int rate, void* context) {
  return Set(kRate, stream, set_type, rate, context, nullptr, false);
}
vmark_core_status get_audio_volume(unsigned int stream, int set_type, int* volume, void*) {
  return Get(Field::kVolume, stream, set_type, volume);
}
vmark_core_status set_audio_volume(unsigned int stream, int set_type, int volume, void* context) {
  return Set(kVolume, stream, set_type, volume, context, set_record_volume, true);
}
vmark_core_status get_audio_playback_volume(unsigned int stream, int set_type, int* volume,
                                            void*) {
  return Get(Field::kPlayback, stream, set_type, volume);
}
vmark_core_status set_audio_playback_volume(unsigned int stream, int set_type, int volume,
                                            void* context) {
  return Set(kPlayback, stream, set_type, volume, context, set_playback_volume, true);
}
vmark_core_status get_audio_source(unsigned int stream, int set_type, int* source, void*) {
  return Get(Field::kSource, stream, set_type, source);
}
vmark_core_status set_audio_source(unsigned int stream, int set_type, int source, void* context) {
  return Set(kSource, stream, set_type, source, context, set_record_mixer_source, false);
}
vmark_core_status get_audio_frame_size(unsigned int stream, int set_type, int* size, void*) {
  return Get(Field::kSize, stream, set_type, size);
}
vmark_core_status set_audio_frame_size(unsigned int stream, int set_type, int size,
                                       void* context) {
  return Set(kSize, stream, set_type, size, context, nullptr, false);
}

vmark_core_status apply_static_audio_settings(void* context) {
  Guard lock(AudioLock());
  const stream_params s = gAudioConfigStatic.streams[5];
  set_record_volume(s.width);
  set_record_mixer_source(s.rate_cntrl);
  set_audio_frame_size(5, 2, s.profile, context);
  set_audio_type(5, 2, static_cast<int>(s.format), context);
  const vmark_core_status status = set_audio_rate(5, 2, s.fr_div, context);
  gAudioConfigDynamic = gAudioConfigStatic;
  return status;
}

int set_audio_context(void* context) {
  Guard lock(AudioLock());
  for (pipeline_config* config : {&gAudioConfigStatic, &gAudioConfigDynamic})
    for (auto& callback : config->callbacks)
      callback.context = context;
  return 0;
}

int set_record_volume(int percent) {
  Mixer mixer;
  if (!mixer.open())
    return kMixerFailure;
  snd_mixer_elem_t* pga = mixer.Find("PGA", false);
  if (pga == nullptr)
    return kMixerFailure;
  long min = 0, max = 0;
  snd_mixer_selem_get_capture_volume_range(pga, &min, &max);
  if (percent == 0) {
    snd_mixer_selem_set_capture_switch_all(pga, 0);
  } else {
    snd_mixer_selem_set_capture_switch_all(pga, 1);
    snd_mixer_selem_set_capture_volume_all(pga, Scale(min, max, percent));
  }
  return 0;
}

int set_playback_volume(int percent) {
  Mixer mixer;
  if (!mixer.open())
    return kMixerFailure;
  snd_mixer_elem_t* pcm = mixer.Find("PCM", false);
  if (pcm == nullptr)
    return kMixerFailure;
  snd_mixer_elem_t* hp = mixer.Find("HP", false);
  if (hp == nullptr)
    return kMixerFailure;
  long min = 0, max = 0;
  snd_mixer_selem_get_playback_volume_range(pcm, &min, &max);
  if (percent == 0) {
    snd_mixer_selem_set_playback_switch_all(hp, 0);
  } else {
    snd_mixer_selem_set_playback_switch_all(pcm, 1);
    snd_mixer_selem_set_playback_switch_all(hp, 1);
    snd_mixer_selem_set_playback_volume_all(pcm, Scale(min, max, percent));
  }
  return 0;
}

int set_record_mixer_source(int source) {
  recordMixSwtch[0].value = source == 0 ? 1 : 0;
  recordMixSwtch[1].value = source == 0 ? 0 : 1;
  Mixer mixer;
  if (!mixer.open())
    return kMixerFailure;
  for (const auto& entry : recordMixSwtch) {
    snd_mixer_elem_t* element = mixer.Find(entry.name, true);
    if (element == nullptr)
      return kMixerFailure;
    const int error = snd_mixer_selem_set_playback_switch_all(element, entry.value);
    mixer.Note(error);
    if (error < 0)
      Log(3, "set_playback_switch error (%s)\n", snd_strerror(error));
  }
  return 0;
}

int setup_playback(void) {
  Mixer mixer;
  if (!mixer.open())
    return kMixerFailure;
  for (const auto& entry : playbackMixEnum) {
    snd_mixer_elem_t* element = mixer.Find(entry.name, true);
    if (element == nullptr)
      return kMixerFailure;
    const int error = snd_mixer_selem_set_enum_item(element, SND_MIXER_SCHN_FRONT_LEFT, entry.item);
    mixer.Note(error);
    if (error < 0)
      Log(3, "set_playback_switch error (%s)\n", snd_strerror(error));
  }
  return 0;
}

}  // extern "C"
