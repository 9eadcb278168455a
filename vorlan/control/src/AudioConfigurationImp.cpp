#include "tavik/vorlan/imp/AudioConfigurationImp.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/AudioStreamHelpers.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollectionManager.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/audio_param_initiator.h"

namespace tavik::vorlan::imp {

namespace {

using Group = core::IniFile::Group;
using AudioProviderImp = ProviderImp<interfaces::IAudioProvider>;

constexpr const char* kConsumer = "Audio";
constexpr const char* kLineOutSetting = "[Audio]LineOutEnabled";
constexpr float kLineInCpu = 4.0F;
constexpr float kLineOutCpu = 5.0F;

constexpr const char* kAudioParamTargetId = "audio_param";
constexpr unsigned kAudioParamStreamTypeAudio = 5;
constexpr int kAudioParamSettingTypeStatic = 1;
constexpr int kAudioParamSettingTypeDynamicAndStatic = 3;

// The texts of failed front-end calls, as the front end's callers have always
// reported them.
constexpr const char* kInitText =
    "Failed vmark api call: vmark_api_audio_param_initiator_init(NULL, &_audioCookie, 0, NULL)";
constexpr const char* kGetSourceText =
    "Failed vmark api call: vmark_api_audio_param_get_audio_source_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "reinterpret_cast<int*>(&_audioParamCache._source))";
constexpr const char* kGetTypeText =
    "Failed vmark api call: vmark_api_audio_param_get_audio_type_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "reinterpret_cast<int*>(&_audioParamCache._encoding))";
constexpr const char* kGetFrameSizeText =
    "Failed vmark api call: vmark_api_audio_param_get_audio_frame_size_send( _audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "reinterpret_cast<int*>(&_audioParamCache._frameSize))";
constexpr const char* kGetRateText =
    "Failed vmark api call: vmark_api_audio_param_get_audio_rate_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "&_audioParamCache._sampleRate)";
constexpr const char* kGetVolumeText =
    "Failed vmark api call: vmark_api_audio_param_get_audio_volume_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "&_audioParamCache._volume)";
constexpr const char* kSetSourceText =
    "Failed vmark api call: vmark_api_audio_param_set_audio_source_send( _audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, audioSource)";
constexpr const char* kSetTypeText =
    "Failed vmark api call: vmark_api_audio_param_set_audio_type_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, encoding)";
constexpr const char* kSetRateText =
    "Failed vmark api call: vmark_api_audio_param_set_audio_rate_send(_audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, sampleRate)";
constexpr const char* kSetFrameSizeText =
    "Failed vmark api call: vmark_api_audio_param_set_audio_frame_size_send( _audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
    "audioFrameSize)";
constexpr const char* kSetVolumeText =
    "Failed vmark api call: vmark_api_audio_param_set_audio_volume_send( _audioCookie, "
    "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeDynamicAndStatic, "
    "volume)";
constexpr const char* kApplyText =
    "Failed vmark api call: vmark_api_audio_param_apply_static_audio_settings_send( "
    "_audioCookie, kAudioParamTargetId)";

void Check(vmark_core_status status, const char* text) {
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(text, status);
}

// A group that may be missing: an empty group stands in.
const Group& GroupOrEmpty(const core::IniFile& ini, const std::string& name) {
  static const Group kEmpty;
  return ini.HasGroup(name) ? ini[name] : kEmpty;
}

bool HasValue(const Group& group, const std::string& value) {
  return std::any_of(group.begin(), group.end(),
                     [&](const auto& kv) { return kv.second == value; });
}

int SourceNameToId(const std::string& name) {
  if (name == "NATIVE_LINEIN")
    return 0;
  if (name == "NATIVE_MIC")
    return 1;
  throw ClientFaultException("Invalid audio source name: " + name);
}

bool IsAudioSettingKey(const char* name) {
  return std::any_of(std::begin(AudioConfigurationImp::kAudioSettingKeys),
                     std::end(AudioConfigurationImp::kAudioSettingKeys),
                     [name](const char* key) { return std::strcmp(key, name) == 0; });
}

bool IsCurrentAudioStream(const char* name) {
  return name != nullptr &&
         std::any_of(std::begin(AudioConfigurationImp::kCurrentAudioStreams),
                     std::end(AudioConfigurationImp::kCurrentAudioStreams),
                     [name](const char* stream) { return std::strcmp(stream, name) == 0; });
}

// Every setting of a SOAP stream has its name and value: the copy needs both
// texts, and a setting without them refuses the request before anything is
// taken.
void CheckSettings(const AudioConfiguration__AudioSettings& stream) {
  if (stream.__sizesettings > 0 && stream.settings == nullptr)
    throw ClientFaultException("Missing: settings");
  for (int i = 0; i < stream.__sizesettings; ++i) {
    if (stream.settings[i].name == nullptr)
      throw ClientFaultException("Missing: name");
    if (stream.settings[i].value == nullptr)
      throw ClientFaultException("Missing: value");
  }
}

IVorlanService* Spawn(VorlanEnv* env) {
  return new AudioConfigurationImp(env);
}

const ImpRegistration<AudioConfigurationImp> kRegistration(&Spawn);

}  // namespace

const char* const AudioConfigurationImp::kAudioSettingKeys[7] = {
    "AudioMute", "AudioNumberChannels", "AudioSampleRate", "AudioSourceIOChannel", "AudioVolume",
    "Encoding",  "Framerate.fpks"};

const char* const AudioConfigurationImp::kCurrentAudioStreams[3] = {
    "Audio/Streams/Current/Stream#0", "Audio/Streams/Current/Stream#1",
    "Audio/Streams/Current/Stream#2"};

AudioConfigurationImp::AudioConfigurationImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("AudioConfigurationImp")), env_(env) {
  if (env == nullptr)
    throw osa::Exception("Parameter %s was NULL", "pEnv");
  audio_provider_ = env->SummonImpAs<AudioProviderImp>().GetProvider();
  audio_provider_->OnConfigurationChange().AddDelegate(
      core::CreateDelegate(this, &AudioConfigurationImp::OnConfigurationChange));
  try {
    Check(vmark_api_audio_param_initiator_init(nullptr, &audio_cookie_, 0, nullptr), kInitText);
    FetchPresets();
    FetchCurrentAudioSettings();
  } catch (...) {
    // No event of the audio service may reach an object that was never made.
    audio_provider_->OnConfigurationChange().RemoveDelegate(this);
    if (audio_cookie_ != nullptr)
      vmark_api_audio_param_initiator_deinit(audio_cookie_);
    throw;
  }
}

AudioConfigurationImp::AudioConfigurationImp(VorlanEnv* env, Detached)
    : logger_(core::Logger::GetLogger("AudioConfigurationImp")), env_(env) {}

AudioConfigurationImp::~AudioConfigurationImp() {
  if (audio_cookie_ != nullptr)
    vmark_api_audio_param_initiator_deinit(audio_cookie_);
  if (audio_provider_ != nullptr)
    audio_provider_->OnConfigurationChange().RemoveDelegate(this);
}

AudioConfigurationImp* AudioConfigurationImp::Get() {
  return &VorlanEnv::Get()->SummonImpAs<AudioConfigurationImp>();
}

AudioConfigurationImp* AudioConfigurationImp::TryGet() {
  return VorlanEnv::Get()->TrySummonImpAs<AudioConfigurationImp>();
}

int AudioConfigurationImp::OutputSampleSize(image_data_type type) {
  switch (type) {
    case FourCc("PCM8"):
    case FourCc("ALAW"):
    case FourCc("ULAW"):
      return 8;
    case FourCc("P16B"):
    case FourCc("P16L"):
      return 16;
    default:
      return 0;
  }
}

bool AudioConfigurationImp::IsLineInEnabled() const {
  RtpImp* rtp = RtpImp::Get();
  return rtp->GetAudioEnabled(tStream::kFirst) && rtp->GetAudioEnabled(tStream::kThird);
}

bool AudioConfigurationImp::IsLineOutEnabled() const {
  bool enabled = false;
  const std::string text = env_->GetTavikSettingsClient()->GetValue(kLineOutSetting);
  return core::StringUtil::TryParse(text, enabled) && enabled;
}

bool AudioConfigurationImp::IsAudioLineInDeviceAvailable() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !audio_preset_name_.empty();
}

bool AudioConfigurationImp::IsPrimaryLineInG711() const {
  if (!IsLineInEnabled())
    return false;
  const Group settings = GetCurrentSettings();
  auto text = [&](const char* key) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
  };
  return text("AudioNumberChannels") == "1" && text("AudioSampleRate") == "8000" &&
         text("Encoding") == "PCMU";
}

ResourceCollection AudioConfigurationImp::GetResourcesNeededFor(bool line_in, bool line_out) const {
  ResourceCollection needed;
  needed.cpu = (line_in ? kLineInCpu : 0.0F) + (line_out ? kLineOutCpu : 0.0F);
  return needed;
}

ResourceCollection AudioConfigurationImp::GetResourcesNeededToEnableLineIn() const {
  const bool line_out = IsLineOutEnabled();
  const bool line_in = IsLineInEnabled();
  const ResourceCollection on = GetResourcesNeededFor(true, line_out);
  const ResourceCollection now = GetResourcesNeededFor(line_in, line_out);
  ResourceCollection diff;
  diff.cpu = on.cpu - now.cpu;
  diff.ipipe = on.ipipe - now.ipipe;
  diff.bw = on.bw - now.bw;
  diff.coproc = on.coproc - now.coproc;
  diff.cmem = on.cmem - now.cmem;
  diff.dsp = on.dsp - now.dsp;
  return diff;
}

bool AudioConfigurationImp::CanEnableLineIn() const {
  logger_->Debug("CanEnableLineIn?");
  if (!IsLineInEnabled() && !IsAudioLineInDeviceAvailable()) {
    logger_->Debug("returning: %d", 0);
    return false;
  }
  ResourceCollection usage;
  ResourceCollectionManager(env_->GetTavikSettingsClient()).GetSystemUsage(kConsumer, usage);
  const ResourceCollection more = GetResourcesNeededToEnableLineIn();
  usage.cpu += more.cpu;
  usage.ipipe += more.ipipe;
  usage.bw += more.bw;
  usage.coproc += more.coproc;
  usage.cmem += more.cmem;
  usage.dsp += more.dsp;
  const bool result = usage.IsValid();
  logger_->Debug("returning: %d", result ? 1 : 0);
  return result;
}

void AudioConfigurationImp::GetConfiguration(StreamDescription& d) const {
  const bool available = IsAudioLineInDeviceAvailable();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Group& s = current_settings_;
  d.setAudioAvailable(available);
  d.setAudioSourceIOChannel(core::IniFile::GetValueFromGroup(s, "AudioSourceIOChannel"));
  d.setAudioSampleRate(core::IniFile::GetIntFromGroup(s, "AudioSampleRate"));
  d.setEncoding(core::IniFile::GetValueFromGroup(s, "Encoding"));
  d.setAudioNumberChannels(1);
  d.setAudioVolume(core::IniFile::GetIntFromGroup(s, "AudioVolume"));
  d.setAudioMute(core::IniFile::GetBoolFromGroup(s, "AudioMute"));
  d.setFramesPerKiloSecond(core::IniFile::GetIntFromGroup(s, "Framerate.fpks"));
  d.setBitsPerSecond(core::IniFile::GetIntFromGroup(s, "Bitrate.bps"));
}

StreamDescription AudioConfigurationImp::GetPrimaryPreset() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (audio_preset_name_.empty())
    throw ClientFaultException("No audio devices available");
  const core::IniFile& presets = presets_;
  return StreamDescription(tMedia::kAudio, tStream::kFirst,
                           presets[audio_preset_name_ + "/Stream#0"]);
}

bool AudioConfigurationImp::SettingsChanged(const std::map<std::string, std::string>& group) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const char* key : kAudioSettingKeys) {
    const auto it = group.find(key);
    if (it != group.end() && it->second != core::IniFile::GetValueFromGroup(current_settings_, key))
      return true;
  }
  return false;
}

core::IniFile::Group AudioConfigurationImp::GetCurrentSettings() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_settings_;
}

void AudioConfigurationImp::FireLineInChangeEvent(bool enabled) {
  line_in_listeners_.FireEvent(enabled);
}

bool AudioConfigurationImp::ChangeLineIn(bool on) {
  logger_->Debug("SetLineInEnabled");
  if (on == IsLineInEnabled())
    return false;
  ResourceCollectionManager resources(env_->GetTavikSettingsClient());
  if (!resources.ReserveResources(kConsumer, GetResourcesNeededFor(on, IsLineOutEnabled()))) {
    logger_->Warning("No resources for audio - bailing");
    throw ClientFaultException("Not enough resources available for audio");
  }
  SetRtpAudioEnabledForAudioStreams(on);
  return true;
}

void AudioConfigurationImp::SetLineInEnabled(bool on) {
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    changed = ChangeLineIn(on);
  }
  if (changed)
    FireLineInChangeEvent(on);
}

void AudioConfigurationImp::SetLineOutEnabled(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (on == IsLineOutEnabled())
      return;
    ResourceCollectionManager resources(env_->GetTavikSettingsClient());
    if (!resources.ReserveResources(kConsumer, GetResourcesNeededFor(IsLineInEnabled(), on)))
      throw osa::Exception("Not enough resources available for AudioLineOut");
    env_->GetTavikSettingsClient()->SetValue(kLineOutSetting, on ? "true" : "false");
  }
  line_out_listeners_.FireEvent(on);
}

void AudioConfigurationImp::SetConfiguration(const StreamDescription& d) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Group& s = current_settings_;
  if (!d.getAudioSourceIOChannel().empty())
    s["AudioSourceIOChannel"] = d.getAudioSourceIOChannel();
  if (d.getAudioSampleRate() > 0)
    s["AudioSampleRate"] = std::to_string(d.getAudioSampleRate());
  if (!d.getEncoding().empty())
    s["Encoding"] = d.getEncoding();
  if (d.getAudioVolume() > 0)
    s["AudioVolume"] = std::to_string(d.getAudioVolume());
  s["AudioMute"] = d.getAudioMute() ? "true" : "false";
  s["Framerate.fpks"] = std::to_string(d.getFramesPerKiloSecond());
  ApplyCurrentAudioSettings();
}

void AudioConfigurationImp::NewSettings(const std::map<std::string, std::string>& group) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const char* key : kAudioSettingKeys) {
    const auto it = group.find(key);
    if (it != group.end())
      current_settings_[key] = it->second;
  }
}

void AudioConfigurationImp::RestoreSettings(bool line_in_enabled,
                                            const std::map<std::string, std::string>& group) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  NewSettings(group);
  SetRtpAudioEnabledForAudioStreams(line_in_enabled);
  ApplyCurrentAudioSettings();
}

bool AudioConfigurationImp::SetPrimaryLineInToG711(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (IsPrimaryLineInG711() && IsLineInEnabled() == on)
    return false;
  if (on && !audio_preset_name_.empty()) {
    Group settings = GroupOrEmpty(presets_, audio_preset_name_ + "/Stream#0");
    settings["AudioNumberChannels"] = "1";
    settings["AudioSampleRate"] = "8000";
    settings["Encoding"] = "PCMU";
    current_settings_.swap(settings);
  }
  SetRtpAudioEnabledForAudioStreams(on);
  ApplyCurrentAudioSettings();
  return true;
}

void AudioConfigurationImp::ConfigureLineInFromCastrel(bool on) {
  if (on == IsLineInEnabled())
    return;
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (on) {
      if (audio_preset_name_.empty())
        throw ClientFaultException("No audio devices available");
      NewSettings(GroupOrEmpty(presets_, audio_preset_name_ + "/Stream#0"));
      if (HasValue(GroupOrEmpty(presets_, audio_preset_name_ + "/SupportedEncodings"), "PCMU"))
        current_settings_["Encoding"] = "PCMU";
      if (HasValue(GroupOrEmpty(presets_, audio_preset_name_ + "/SupportedSampleRates"), "8000"))
        current_settings_["AudioSampleRate"] = "8000";
    }
    changed = ChangeLineIn(on);
  }
  if (changed)
    FireLineInChangeEvent(on);
  ApplyCurrentAudioSettings();
}

void AudioConfigurationImp::FetchPresets() {
  core::IniFile presets;
  env_->GetTavikSettingsClient()->GetSettings(
      settings::GroupNameCollection{std::string(kAudioPresetPrefix) + "*"}, presets);
  const std::string prefix = kAudioPresetPrefix;
  std::vector<std::string> names;
  for (const auto& [name, group] : presets) {
    if (name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string cut = name.substr(0, name.find('/', prefix.size()));
    if (names.empty() || names.back() != cut)
      names.push_back(cut);
  }
  std::string chosen;
  for (const std::string& name : names) {
    if (presets.GetBoolOrDefault(name + "/Stream#0", "AudioAvailable", false)) {
      chosen = name;
      break;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  presets_ = std::move(presets);
  audio_preset_name_ = chosen;
}

void AudioConfigurationImp::OnConfigurationChange(bool /*changed*/) {
  try {
    FetchPresets();
  } catch (const std::exception& e) {
    // On the bus listener thread: nothing above can take the failure.
    logger_->Error("Failed to read the audio presets: %s", e.what());
  }
}

void AudioConfigurationImp::FetchCurrentAudioSettings() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Group& s = current_settings_;
  AudioParamCache& c = cache_;
  s["AudioAvailable"] = IsAudioLineInDeviceAvailable() ? "true" : "false";
  Check(vmark_api_audio_param_get_audio_source_send(audio_cookie_, kAudioParamTargetId,
                                                    kAudioParamStreamTypeAudio,
                                                    kAudioParamSettingTypeStatic, &c.source),
        kGetSourceText);
  const std::string source = AudioSourceIdToName(c.source);
  logger_->Debug("Fetched current audio source: %d (%s)", c.source, source.c_str());
  s["AudioSourceIOChannel"] = source;
  s["PresetName"] = c.source == 0 ? "Native Line In" : "Native Microphone In";
  int type = 0;
  Check(vmark_api_audio_param_get_audio_type_send(audio_cookie_, kAudioParamTargetId,
                                                  kAudioParamStreamTypeAudio,
                                                  kAudioParamSettingTypeStatic, &type),
        kGetTypeText);
  c.encoding = static_cast<image_data_type>(type);
  s["Encoding"] = StreamDescription::EncodingTypeToName(
      StreamDescription::imgDataTypeToEncodingType(c.encoding, true));
  Check(vmark_api_audio_param_get_audio_frame_size_send(
            audio_cookie_, kAudioParamTargetId, kAudioParamStreamTypeAudio,
            kAudioParamSettingTypeStatic, &c.frame_size),
        kGetFrameSizeText);
  Check(vmark_api_audio_param_get_audio_rate_send(audio_cookie_, kAudioParamTargetId,
                                                  kAudioParamStreamTypeAudio,
                                                  kAudioParamSettingTypeStatic, &c.sample_rate),
        kGetRateText);
  s["AudioSampleRate"] = std::to_string(c.sample_rate);
  Check(vmark_api_audio_param_get_audio_volume_send(audio_cookie_, kAudioParamTargetId,
                                                    kAudioParamStreamTypeAudio,
                                                    kAudioParamSettingTypeStatic, &c.volume),
        kGetVolumeText);
  s["AudioVolume"] = std::to_string(c.volume);
  s["AudioMute"] = c.volume == 0 ? "true" : "false";
  s["AudioNumberChannels"] = "1";
  // The front end's own values: kept in 64 bits so no reported rate overflows.
  const std::int64_t bps = static_cast<std::int64_t>(OutputSampleSize(c.encoding)) * c.sample_rate;
  s["Bitrate.bps"] = std::to_string(bps);
  if (c.frame_size != 0) {
    const std::uint64_t bytes_per_kilo_second = static_cast<std::uint64_t>(bps / 8) * 1000;
    s["Framerate.fpks"] =
        std::to_string(bytes_per_kilo_second / static_cast<std::uint32_t>(c.frame_size));
  }
}

void AudioConfigurationImp::ApplyCurrentAudioSettings() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Group& s = current_settings_;
  AudioParamCache& c = cache_;
  logger_->Debug("Applying current audio settings");
  const std::string channel = s["AudioSourceIOChannel"];
  logger_->Debug("sourceIOChannel %s", channel.c_str());
  bool static_changed = false;
  try {
    const int source = SourceNameToId(channel);
    if (source != c.source) {
      logger_->Debug("Setting audioSource: %d", source);
      Check(vmark_api_audio_param_set_audio_source_send(audio_cookie_, kAudioParamTargetId,
                                                        kAudioParamStreamTypeAudio,
                                                        kAudioParamSettingTypeStatic, source),
            kSetSourceText);
      c.source = source;
      static_changed = true;
    }
    const image_data_type type = StreamDescription::encodingTypeToImgDataType(
        StreamDescription::EncodingNameToType(core::IniFile::GetValueFromGroup(s, "Encoding")));
    if (type != c.encoding) {
      logger_->Debug("Setting encoding");
      Check(vmark_api_audio_param_set_audio_type_send(
                audio_cookie_, kAudioParamTargetId, kAudioParamStreamTypeAudio,
                kAudioParamSettingTypeStatic, static_cast<int>(type)),
            kSetTypeText);
      c.encoding = type;
      static_changed = true;
    }
    const int rate = core::IniFile::GetIntFromGroup(s, "AudioSampleRate");
    if (rate != c.sample_rate) {
      logger_->Debug("Setting audio sample rate");
      Check(vmark_api_audio_param_set_audio_rate_send(audio_cookie_, kAudioParamTargetId,
                                                      kAudioParamStreamTypeAudio,
                                                      kAudioParamSettingTypeStatic, rate),
            kSetRateText);
      c.sample_rate = rate;
      static_changed = true;
    }
    const int fpks = core::IniFile::GetIntFromGroup(s, "Framerate.fpks");
    if (fpks > 0) {
      const int bits = OutputSampleSize(type);
      const int channels = core::IniFile::GetIntFromGroup(s, "AudioNumberChannels");
      // Rate, channels and frame rate come from clients: 64 bits cannot
      // overflow here, and a size that no int holds is never sent.
      const std::int64_t bytes =
          static_cast<std::int64_t>(rate) * 1000 * (bits / 8) * channels / fpks;
      const std::int64_t size = bytes > 0 ? (bytes + 9) / 10 * 10 : 0;
      if (bytes <= 0 || size > std::numeric_limits<int>::max()) {
        logger_->Error("No audio frame size for rate %d, %d bits, %d channels, %d fpks: %" PRId64
                       " bytes",
                       rate, bits, channels, fpks, bytes);
      } else if (size != c.frame_size) {
        logger_->Debug("Setting audio frame size");
        Check(vmark_api_audio_param_set_audio_frame_size_send(
                  audio_cookie_, kAudioParamTargetId, kAudioParamStreamTypeAudio,
                  kAudioParamSettingTypeStatic, static_cast<int>(size)),
              kSetFrameSizeText);
        c.frame_size = static_cast<int>(size);
        static_changed = true;
      }
    }
    const int configured = core::IniFile::GetIntFromGroup(s, "AudioVolume");
    const int volume = core::IniFile::GetBoolFromGroup(s, "AudioMute") ? 0 : configured;
    if (volume != c.volume) {
      logger_->Debug("Setting audio volume: %d (%d)", volume, configured);
      Check(vmark_api_audio_param_set_audio_volume_send(
                audio_cookie_, kAudioParamTargetId, kAudioParamStreamTypeAudio,
                kAudioParamSettingTypeDynamicAndStatic, volume),
            kSetVolumeText);
      c.volume = volume;
    }
    if (static_changed) {
      logger_->Debug("Applying audio static settings");
      Check(vmark_api_audio_param_apply_static_audio_settings_send(audio_cookie_,
                                                                   kAudioParamTargetId),
            kApplyText);
      logger_->Debug("Settings are updated");
    }
  } catch (const std::exception& e) {
    logger_->Error("Error applying audio settings changes: %s", e.what());
  }
}

void AudioConfigurationImp::AddAudioInListener(core::IVoidDelegate1<bool>* delegate) {
  line_in_listeners_.AddDelegate(delegate);
}

void AudioConfigurationImp::RemoveAudioInListener(void* target) {
  line_in_listeners_.RemoveDelegate(target);
}

void AudioConfigurationImp::AddAudioOutListener(core::IVoidDelegate1<bool>* delegate) {
  line_out_listeners_.AddDelegate(delegate);
}

void AudioConfigurationImp::RemoveAudioOutListener(void* target) {
  line_out_listeners_.RemoveDelegate(target);
}

// The AudioConfiguration service's conversions.

void AudioConfigurationImp::GetLineInConfiguration(
    const SoapContext& context, AudioConfiguration__GetConfigurationResponse* response) const {
  const Group settings = GetCurrentSettings();
  auto* groups = static_cast<AudioConfiguration__AudioSettingsGroups*>(
      context.AllocInit(sizeof(AudioConfiguration__AudioSettingsGroups)));
  const auto preset = settings.find("PresetName");
  if (preset != settings.end())
    groups->presetName = context.new_string(preset->second);

  // One list, shared by the three streams.
  AudioConfiguration__AudioSetting* list = nullptr;
  int size = 0;
  for (const char* key : kAudioSettingKeys) {
    const auto it = settings.find(key);
    if (it == settings.end())
      continue;
    list = static_cast<AudioConfiguration__AudioSetting*>(
        context.Realloc(list, size * sizeof(AudioConfiguration__AudioSetting),
                        (size + 1) * sizeof(AudioConfiguration__AudioSetting)));
    list[size].name = context.new_string(key);
    list[size].value = context.new_string(it->second);
    ++size;
  }
  constexpr int kStreams = static_cast<int>(std::size(kCurrentAudioStreams));
  groups->streams = static_cast<AudioConfiguration__AudioSettings*>(
      context.AllocInit(kStreams * sizeof(AudioConfiguration__AudioSettings)));
  groups->__sizestreams = kStreams;
  for (int i = 0; i < kStreams; ++i) {
    groups->streams[i].stream = context.new_string(kCurrentAudioStreams[i]);
    groups->streams[i].__sizesettings = size;
    groups->streams[i].settings = list;
  }
  response->groups = groups;
}

bool AudioConfigurationImp::FillStreamConfiguration(
    const AudioConfiguration__AudioSettings* settings) {
  if (settings == nullptr || !IsCurrentAudioStream(settings->stream))
    return false;
  CheckSettings(*settings);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (int i = 0; i < settings->__sizesettings; ++i) {
    const AudioConfiguration__AudioSetting& setting = settings->settings[i];
    if (IsAudioSettingKey(setting.name))
      current_settings_[setting.name] = setting.value;
  }
  return true;
}

void AudioConfigurationImp::SetLineInConfiguration(
    bool enabled, const AudioConfiguration__AudioSettingsGroups* groups) {
  logger_->Debug("SetLineInConfiguration");
  if (groups != nullptr) {
    if (groups->__sizestreams > 0 && groups->streams == nullptr)
      throw ClientFaultException("Missing: streams");
    for (int i = 0; i < groups->__sizestreams; ++i)
      CheckSettings(groups->streams[i]);
    for (int i = 0; i < groups->__sizestreams; ++i) {
      if (FillStreamConfiguration(&groups->streams[i]))
        break;
    }
    if (groups->presetName != nullptr) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      current_settings_["PresetName"] = groups->presetName;
    }
  }
  SetLineInEnabled(enabled);
  ApplyCurrentAudioSettings();
}

}  // namespace tavik::vorlan::imp
