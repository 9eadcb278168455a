#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/core/Event.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamDescription.h"

struct AudioConfiguration__AudioSettings;
struct AudioConfiguration__AudioSettingsGroups;
struct AudioConfiguration__GetConfigurationResponse;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IAudioProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The web service's owner of the camera's audio configuration: line-in (audio
// capture, sent inside the RTP streams) and line-out (playback of audio that a
// client sends).
//
// It keeps the current line-in settings as one group of text keys, mirrors
// them into the video and audio front end over the audio_param IPC interface
// (reading them back at construction), chooses the audio device from the
// presets "Audio/Streams/Preset#*" (again on every configuration change of
// the audio bus service), books the lines' processor share under the consumer
// "Audio", and enables the lines: line-in through the RTP audio flags of
// streams 0 and 2, line-out through "[Audio]LineOutEnabled".
//
// Thread-safe: presets, preset name, current settings and the front end's
// value cache are guarded by one recursive mutex, held across the IPC calls
// of an operation; the configuration change arrives on the bus listener
// thread. Listeners are called after that mutex is released, in the order
// they were added, under their own event's mutex: a listener must not add or
// remove listeners of the same line.
class AudioConfigurationImp : public IVorlanService {
 public:
  using image_data_type = StreamDescription::image_data_type;

  static constexpr const char* kAudioPresetPrefix = "Audio/Streams/Preset#";
  // The keys copied in from clients and presets and reported to clients.
  static const char* const kAudioSettingKeys[7];
  // The names of the current audio streams that the SOAP messages carry.
  static const char* const kCurrentAudioStreams[3];

  // Subscribes to the audio bus service's configuration change, opens the
  // audio_param initiator, reads the presets and the front end's values.
  // Throws osa::Exception for a null environment, VmarkApiException and
  // ClientFaultException for the front end; nothing stays subscribed then.
  explicit AudioConfigurationImp(VorlanEnv* env);
  ~AudioConfigurationImp() override;
  AudioConfigurationImp(const AudioConfigurationImp&) = delete;
  AudioConfigurationImp& operator=(const AudioConfigurationImp&) = delete;

  // The environment's object, created on first use; throws what creating it
  // throws, or "Invalid type registered for imp<type>".
  static AudioConfigurationImp* Get();
  // The object, created on first use when registered; null otherwise.
  static AudioConfigurationImp* TryGet();
  // Bits per sample of a front-end data type: 8 for "PCM8", "ALAW", "ULAW",
  // 16 for "P16B", "P16L", else 0.
  static int OutputSampleSize(image_data_type type);
  // The four-character code, first character in the least significant byte.
  static constexpr image_data_type FourCc(const char (&code)[5]) {
    return static_cast<image_data_type>(static_cast<unsigned char>(code[0])) |
           static_cast<image_data_type>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<image_data_type>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<image_data_type>(static_cast<unsigned char>(code[3])) << 24;
  }

  // Audio on in the RTP streams of types 0 and 2 (2 asked only when 0 is).
  virtual bool IsLineInEnabled() const;
  // "[Audio]LineOutEnabled" reads true.
  bool IsLineOutEnabled() const;
  virtual bool IsAudioLineInDeviceAvailable() const;
  // Line-in is on with 1 channel, 8000 Hz and "PCMU".
  bool IsPrimaryLineInG711() const;
  // cpu 4 for line-in plus 5 for line-out; everything else 0.
  ResourceCollection GetResourcesNeededFor(bool line_in, bool line_out) const;
  ResourceCollection GetLineInResources() const { return GetResourcesNeededFor(true, false); }
  ResourceCollection GetLineOutResources() const { return GetResourcesNeededFor(false, true); }
  // What turning line-in on would add to the current reservation.
  ResourceCollection GetResourcesNeededToEnableLineIn() const;
  // A device exists (or line-in is on) and the system's use plus line-in
  // stays within every budget.
  bool CanEnableLineIn() const;
  // Fills the audio members from the current settings; throws the IniFile
  // missing-value error for a key that is not there.
  void GetConfiguration(StreamDescription& description) const;
  // The preset's line-in stream; ClientFaultException "No audio devices
  // available" without a device.
  StreamDescription GetPrimaryPreset() const;
  // A group differs from the current settings in one of the audio keys it
  // holds (the current settings must hold that key).
  bool SettingsChanged(const std::map<std::string, std::string>& group) const;
  // A copy of the current settings.
  core::IniFile::Group GetCurrentSettings() const;
  void FireLineInChangeEvent(bool enabled);

  // Reserves both lines' resources and turns the RTP audio flags; tells the
  // line-in listeners. ClientFaultException "Not enough resources available
  // for audio" when refused (nothing changes then).
  void SetLineInEnabled(bool on);
  // As SetLineInEnabled for "[Audio]LineOutEnabled"; osa::Exception "Not
  // enough resources available for AudioLineOut" when refused.
  void SetLineOutEnabled(bool on);
  // Takes the audio members of a description and applies them; enables
  // nothing and books nothing.
  void SetConfiguration(const StreamDescription& description);
  // Copies the audio keys that the group holds into the current settings.
  void NewSettings(const std::map<std::string, std::string>& group);
  // NewSettings, the RTP audio flags, apply; no booking, no listeners.
  void RestoreSettings(bool line_in_enabled, const std::map<std::string, std::string>& group);
  // Switches line-in to G.711 mu-law (the preset's settings with 1 channel,
  // 8000 Hz, "PCMU") or turns it off; false when nothing had to be done. No
  // booking, no listeners.
  bool SetPrimaryLineInToG711(bool on);
  // Turns line-in on in the format the VMS prefers ("PCMU", 8000 Hz where the
  // preset supports them), or off; ClientFaultException "No audio devices
  // available" without a device.
  virtual void ConfigureLineInFromCastrel(bool on);
  // Re-reads the presets and chooses the device: the first preset, in name
  // order, whose "/Stream#0" has "AudioAvailable" true.
  void FetchPresets();
  // The audio service's configuration change: FetchPresets.
  void OnConfigurationChange(bool changed);
  // Reads the front end's audio values into the cache and the current
  // settings; throws VmarkApiException or ClientFaultException "Invalid audio
  // source id" (the keys written before stay).
  void FetchCurrentAudioSettings();
  // Sends every value that differs from the cache, then has the front end
  // take over the static ones; failures are logged, never thrown.
  void ApplyCurrentAudioSettings();

  // The AudioConfiguration service's conversions.
  //
  // Fills the GetConfiguration answer in the request's memory: presetName
  // when the current settings hold "PresetName", and under each of the three
  // current stream names the same list of those audio keys that the settings
  // hold, in key order.
  void GetLineInConfiguration(const SoapContext& context,
                              AudioConfiguration__GetConfigurationResponse* response) const;
  // Copies the audio keys among a SOAP stream's settings into the current
  // settings (other names are ignored); false, and nothing copied, unless the
  // stream names one of the current streams. ClientFaultException "Missing:
  // name" or "Missing: value" for a setting without one (nothing copied).
  bool FillStreamConfiguration(const AudioConfiguration__AudioSettings* settings);
  // The SetConfiguration request: the first stream that FillStreamConfiguration
  // takes, the preset name, SetLineInEnabled(enabled), then the apply. Every
  // setting of the request is checked first, so a refused request copies
  // nothing; a refused reservation leaves the copied values unapplied.
  void SetLineInConfiguration(bool enabled, const AudioConfiguration__AudioSettingsGroups* groups);

  void AddAudioInListener(core::IVoidDelegate1<bool>* delegate);
  void RemoveAudioInListener(void* target);
  void AddAudioOutListener(core::IVoidDelegate1<bool>* delegate);
  void RemoveAudioOutListener(void* target);

 protected:
  struct Detached {};
  // For stand-ins of the audio front end (tests): follows no bus service,
  // opens no front end and reads no presets.
  AudioConfigurationImp(VorlanEnv* env, Detached);

 private:
  // The values last read from or successfully written to the front end.
  struct AudioParamCache {
    int source = 0;
    image_data_type encoding = FourCc("PCM8");
    int sample_rate = 0;
    int volume = 0;
    int frame_size = 0;
  };

  // Reserves and sets the flags; true when line-in changed (the caller tells
  // the listeners once the mutex is released).
  bool ChangeLineIn(bool on);

  core::Logger* logger_;
  void* audio_cookie_ = nullptr;
  VorlanEnv* env_;
  interfaces::IAudioProvider* audio_provider_ = nullptr;  // whose change event we follow
  mutable std::recursive_mutex mutex_;
  core::IniFile::Group current_settings_;  // Guarded by mutex_.
  core::IniFile presets_;                  // Guarded by mutex_.
  core::Event1<bool> line_in_listeners_;
  core::Event1<bool> line_out_listeners_;
  std::string audio_preset_name_;  // Guarded by mutex_.
  AudioParamCache cache_;          // Guarded by mutex_.
};

}  // namespace tavik::vorlan::imp
