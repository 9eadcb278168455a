// The media helper's profile records, the audio source and audio encoder
// configurations, and the video encoder options that follow the active
// sensor mode.

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/IMediaPtzSource.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr int kAudioBitrate = 64;    // kbit/s
constexpr int kAudioSampleRate = 8;  // kHz

template <class T>
T* Alloc(const SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

template <class T>
T* AllocArray(const SoapContext* context, std::size_t n) {
  return static_cast<T*>(context->AllocInit(sizeof(T) * n));
}

bool HasLineInDevice() {
  return imp::AudioConfigurationImp::Get()->IsAudioLineInDeviceAvailable();
}

tt__IntList* IntList(const SoapContext* context, int value) {
  auto* list = Alloc<tt__IntList>(context);
  list->__sizeItems = 1;
  list->Items = AllocArray<int>(context, 1);
  list->Items[0] = value;
  return list;
}

// frames per kilosecond -> frames per second, rounded half up.
int RoundedRate(int fpks) {
  return static_cast<int>(std::floor(static_cast<double>(fpks) / 1000.0 + 0.5));
}

}  // namespace

std::vector<std::string> MediaHelper::StoredTokens(const std::string& prefix) const {
  std::vector<std::string> tokens;
  snapshot_.GetSubgroupNames(prefix, std::back_inserter(tokens));
  return tokens;
}

// ---- Profile records ----

void MediaHelper::CreateMediaProfile(const std::string& requested, const std::string& name,
                                     tt__Profile** profile) {
  const std::string token = profiles_.CreateMediaProfile(requested, name);
  if (*profile == nullptr)
    *profile = Alloc<tt__Profile>(context_);
  tt__Profile* p = *profile;
  p->Name = context_->new_string(name);
  p->token = context_->new_string(token);
  p->fixed = Alloc<bool>(context_);
  *p->fixed = false;
}

void MediaHelper::GetMediaProfile(const std::string& token, tt__Profile* profile) {
  profile->Name = context_->new_string(profiles_.GetProfileName(token));
  GetVideoSourceConfiguration(profiles_.GetVideoSourceTokenFromProfile(token),
                              &profile->VideoSourceConfiguration, false);
  // Only an encoder the camera has asks the stream configuration.
  const std::string encoder = profiles_.GetVideoEncoderTokenFromProfile(token);
  if (GetStreamTypeFromVideoToken(encoder) >= 0)
    GetVideoEncoderConfiguration(encoder, &profile->VideoEncoderConfiguration, false);
  try {
    GetAudioEncoderConfiguration(profiles_.GetAudioEncoderTokenFromProfile(token),
                                 &profile->AudioEncoderConfiguration, false);
    GetAudioSourceConfiguration(profiles_.GetAudioSourceTokenFromProfile(token),
                                &profile->AudioSourceConfiguration, false);
  } catch (...) {
    // Without a line-in device a profile that references audio shows none.
  }
  GetPtzConfiguration(profiles_.GetPtzTokenFromProfile(token), &profile->PTZConfiguration);
  profile->token = context_->new_string(token);
  profile->fixed = Alloc<bool>(context_);
  *profile->fixed = profiles_.IsFixedProfile(token);
}

void MediaHelper::GetMediaProfiles(int* count, tt__Profile** profiles) {
  std::vector<std::string> tokens;
  profiles_.GatherAllProfiles(tokens);
  auto* array = AllocArray<tt__Profile>(context_, tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i)
    GetMediaProfile(tokens[i], array + i);
  *count = static_cast<int>(tokens.size());
  *profiles = tokens.empty() ? nullptr : array;
}

void MediaHelper::GetPtzConfiguration(const std::string& token, tt__PTZConfiguration** record) {
  if (token.empty() || token != PtzConfiguration::kTokenId)
    return;
  if (ptz_ == nullptr) {
    logger_->Warning("No PTZ service: the PTZ configuration %s is left out", token.c_str());
    return;
  }
  *record = ptz_->GetPtzConfigurationRecord(PtzConfiguration::kTokenId, context_);
}

// ---- Audio source and audio encoder configurations ----

void MediaHelper::GetAudioSources(int* count, tt__AudioSource** sources) {
  if (!HasLineInDevice()) {
    *count = 0;
    *sources = nullptr;
    return;
  }
  auto* source = Alloc<tt__AudioSource>(context_);
  source->token = context_->new_string("0");
  source->Channels = 1;
  *count = 1;
  *sources = source;
}

void MediaHelper::GetAudioSourceConfiguration(const std::string& token,
                                              tt__AudioSourceConfiguration** record,
                                              bool mustExist) {
  if (token.empty()) {
    if (mustExist)
      throw Fault::Generate(Fault::NoConfig);
    return;
  }
  const std::string name = GetName(kAudioSourceConfigurationPrefix, token, "Audio");
  if (!HasLineInDevice())
    throw Fault::Generate(Fault::NoConfig);
  if (*record == nullptr)
    *record = Alloc<tt__AudioSourceConfiguration>(context_);
  tt__AudioSourceConfiguration* r = *record;
  r->Name = context_->new_string(name);
  r->UseCount = GetAudioSourceUseCount(token);
  r->token = context_->new_string(token);
  r->SourceToken = context_->new_string("0");
}

void MediaHelper::GetAudioSourceConfigurations(int* count, tt__AudioSourceConfiguration** records) {
  *count = 0;
  *records = nullptr;
  if (!HasLineInDevice())
    return;
  const std::vector<std::string> tokens = StoredTokens(kAudioSourceConfigurationPrefix);
  if (tokens.empty())
    return;
  auto* array = AllocArray<tt__AudioSourceConfiguration>(context_, tokens.size());
  try {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      tt__AudioSourceConfiguration* r = array + i;
      GetAudioSourceConfiguration(tokens[i], &r, true);
    }
  } catch (...) {
    return;
  }
  *count = static_cast<int>(tokens.size());
  *records = array;
}

tt__AudioSourceConfigurationOptions* MediaHelper::GetAudioSourceConfigurationOptions(
    const std::string& profile, const std::string& config) {
  std::string token = config;
  if (token.empty() && !profile.empty()) {
    // The store logs "No MediaProfile with token %s exists".
    if (!profiles_.HasMediaProfile(profile))
      throw Fault::Generate(Fault::NoProfile, profile);
    if (!profiles_.TryGetAudioSourceTokenFromProfile(profile, token) || token.empty())
      token = "0";
  } else if (token.empty()) {
    token = "0";
  }
  if (!ValidAudioSource(token))
    throw Fault::Generate(Fault::NoConfig);
  auto* options = Alloc<tt__AudioSourceConfigurationOptions>(context_);
  options->__sizeInputTokensAvailable = 1;
  options->InputTokensAvailable = AllocArray<char*>(context_, 1);
  options->InputTokensAvailable[0] = context_->new_string("0");
  return options;
}

void MediaHelper::SetAudioSourceConfiguration(const tt__AudioSourceConfiguration* record) {
  if (record == nullptr || record->token == nullptr)
    throw Fault::Generate(Fault::NoConfig);
  const std::string token = record->token;
  const std::string stored = GetName(kAudioSourceConfigurationPrefix, token, "");
  // The schema requires the source token: a record without one is refused
  // like one naming another source.
  if (record->SourceToken == nullptr || !ValidAudioSource(record->SourceToken))
    throw Fault::Generate(Fault::ConfigModify);
  if (record->Name != nullptr && stored != record->Name)
    SaveName(kAudioSourceConfigurationPrefix, token, record->Name);
}

void MediaHelper::GetAudioEncoderConfiguration(const std::string& token,
                                               tt__AudioEncoderConfiguration** record,
                                               bool mustExist) {
  if (token.empty()) {
    if (mustExist)
      throw Fault::Generate(Fault::NoConfig);
    return;
  }
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  if (!audio->IsAudioLineInDeviceAvailable())
    throw Fault::Generate(Fault::NoConfig);
  auto cfg = CreateVideoStreamConfigurator();
  const StreamDescription& stream = cfg->streams.audio.at(0);
  int count = GetAudioEncoderUseCount("0");
  if (!audio->IsPrimaryLineInG711() && count > 0) {
    profiles_.RemoveAudioFromAllProfiles();
    count = 0;
  }
  if (*record == nullptr)
    *record = Alloc<tt__AudioEncoderConfiguration>(context_);
  tt__AudioEncoderConfiguration* r = *record;
  r->Name = context_->new_string(GetName(kAudioEncoderConfigurationPrefix, token, "Primary Audio"));
  r->UseCount = count;
  r->token = context_->new_string(token);
  r->Encoding = tt__AudioEncoding__G711;
  r->Bitrate = kAudioBitrate;
  r->SampleRate = kAudioSampleRate;
  r->Multicast = GetMulticastConfiguration(stream);
  r->SessionTimeout =
      context_->new_string(Duration::FromSeconds(static_cast<int>(GetSessionTimeout())).ToString());
}

void MediaHelper::GetAudioEncoderConfigurations(int* count,
                                                tt__AudioEncoderConfiguration** records) {
  *count = 0;
  *records = nullptr;
  if (!HasLineInDevice())
    return;
  const std::vector<std::string> tokens = StoredTokens(kAudioEncoderConfigurationPrefix);
  if (tokens.empty())
    return;
  auto* array = AllocArray<tt__AudioEncoderConfiguration>(context_, tokens.size());
  std::size_t filled = 0;
  for (const std::string& token : tokens) {
    tt__AudioEncoderConfiguration* r = array + filled;
    try {
      GetAudioEncoderConfiguration(token, &r, true);
      ++filled;
    } catch (...) {
      if (!HasLineInDevice())
        return;
      // The place is reused by the next token.
      *r = tt__AudioEncoderConfiguration{};
    }
  }
  if (filled == 0)
    return;
  *count = static_cast<int>(filled);
  *records = array;
}

tt__AudioEncoderConfigurationOptions* MediaHelper::GetAudioEncoderConfigurationOptions(
    const std::string& config, const std::string& profile) {
  std::string token = config;
  if (token.empty() && !profile.empty()) {
    // The store logs "No MediaProfile with token %s exists".
    if (!profiles_.HasMediaProfile(profile))
      throw Fault::Generate(Fault::NoProfile, profile);
    if (!profiles_.TryGetAudioEncoderTokenFromProfile(profile, token) || token.empty())
      token = "0";
  } else if (token.empty()) {
    token = "0";
  }
  if (!ValidAudioSource(token))
    throw Fault::Generate(Fault::NoConfig);
  auto* options = Alloc<tt__AudioEncoderConfigurationOptions>(context_);
  options->__sizeOptions = 1;
  options->Options = Alloc<tt__AudioEncoderConfigurationOption>(context_);
  options->Options->Encoding = tt__AudioEncoding__G711;
  options->Options->BitrateList = IntList(context_, kAudioBitrate);
  options->Options->SampleRateList = IntList(context_, kAudioSampleRate);
  return options;
}

void MediaHelper::SetAudioEncoderConfiguration(const tt__AudioEncoderConfiguration& record) {
  if (record.token == nullptr || !ValidAudioEncoder(record.token))
    throw Fault::Generate(Fault::NoConfig);
  const std::string token = record.token;
  if (record.Encoding != tt__AudioEncoding__G711 || record.Bitrate != kAudioBitrate ||
      record.SampleRate != kAudioSampleRate) {
    logger_->Error("SetAudioEncoderConfiguration:  Invalid audio configuration values");
    throw Fault::Generate(Fault::ConfigModify);
  }
  auto cfg = CreateVideoStreamConfigurator();
  SetMulticastSettings(cfg->streams.audio.at(0), record.Multicast);
  logger_->Information("ONVIF: SaveStreamConfiguration to OSS");
  if (record.Name != nullptr) {
    const std::string stored = GetName(kAudioEncoderConfigurationPrefix, token, "");
    if (stored != record.Name)
      SaveName(kAudioEncoderConfigurationPrefix, token, record.Name);
  }
  const ResourceCollection needed = imp::AudioConfigurationImp::Get()->GetLineInResources();
  // Written so that a NaN share is refused too.
  auto over = [](float share) { return !(share <= 100.0F); };
  if (over(needed.cpu) || over(needed.ipipe) || over(needed.bw) || over(needed.coproc) ||
      over(needed.dsp))
    throw Fault::Generate(Fault::ConfigModify);
  if (!SaveConfiguration(std::move(cfg)))
    throw Fault::Generate(Fault::ConfigModify);
}

// ---- Video encoder options ----

tt__VideoEncoderConfigurationOptions* MediaHelper::GetVideoEncoderConfigurationOptions(
    const std::string& config, const std::string& profile) {
  if (!config.empty() && GetStreamTypeFromVideoToken(config) < 0)
    throw Fault::Generate(Fault::NoConfig);
  if (!profile.empty() && !profiles_.HasMediaProfile(profile))
    throw Fault::Generate(Fault::NoProfile, profile);
  auto* options = Alloc<tt__VideoEncoderConfigurationOptions>(context_);
  options->QualityRange = CreateIntRange(1, 100);
  options->Extension = Alloc<tt__VideoEncoderOptionsExtension>(context_);
  auto cfg = CreateVideoStreamConfigurator();
  GetDefaultVideoEncoderConfigurationOptions(
      *cfg,
      [](MediaHelper& helper, const VideoStreamConfigurator& c, int type,
         tt__VideoEncoderConfigurationOptions* o) { helper.GetEncoderSpecificOptions(c, type, o); },
      options);
  return options;
}

void MediaHelper::GetDefaultVideoEncoderConfigurationOptions(
    const VideoStreamConfigurator& cfg, const OptionsBuilder& builder,
    tt__VideoEncoderConfigurationOptions* options) {
  std::list<std::string> encodings;
  GetEncodingOptions(tStream::kFirst, cfg, encodings);
  for (const std::string& name : encodings) {
    const int type = StreamDescription::EncodingNameToType(name);
    if (type == StreamDescription::kEncodingH264 || type == StreamDescription::kEncodingJpeg ||
        type == StreamDescription::kEncodingMjpeg)
      builder(*this, cfg, type, options);
  }
}

void MediaHelper::GetEncoderSpecificOptions(const VideoStreamConfigurator& cfg, int encodingType,
                                            tt__VideoEncoderConfigurationOptions* options) {
  if (cfg.frameSource() == nullptr) {
    logger_->Error("ONVIF: No frame source associated with video stream configurator");
    return;
  }
  const int sensorFpks = GetMaxFrameratePerKSec(cfg);
  const int sensor = RoundedRate(sensorFpks);
  std::list<int> rates;
  GetFrameRateOptions(tStream::kFirst, cfg, GetActiveVideoSourceMode(cfg), rates);
  const int largestInterval = LargestEncodingInterval(sensorFpks, rates.empty() ? 0 : rates.back());
  int count = 0;
  tt__VideoResolution* resolutions = nullptr;
  if (encodingType == StreamDescription::kEncodingH264) {
    GetResolutionsAvailable(tStream::kFirst, cfg, &count, &resolutions);
    int gopMin = 0;
    int gopMax = 0;
    GetGopRange(gopMin, gopMax);
    int bitMin = 0;
    int bitMax = 0;
    int bitDefault = 0;
    GetBitrateRange(StreamDescription::kEncodingH264, bitMin, bitMax, bitDefault);
    auto* h264 = Alloc<tt__H264Options>(context_);
    auto* h264x = Alloc<tt__H264Options2>(context_);
    h264->__sizeResolutionsAvailable = h264x->__sizeResolutionsAvailable = count;
    h264->ResolutionsAvailable = h264x->ResolutionsAvailable = resolutions;
    h264->FrameRateRange = CreateIntRange(sensor, sensor);
    h264x->FrameRateRange = CreateIntRange(sensor, sensor);
    h264->EncodingIntervalRange = CreateIntRange(1, largestInterval);
    h264x->EncodingIntervalRange = CreateIntRange(1, largestInterval);
    h264->GovLengthRange = CreateIntRange(gopMin, gopMax);
    h264x->GovLengthRange = CreateIntRange(gopMin, gopMax);
    h264x->BitrateRange = CreateIntRange(bitMin / 1000, bitMax / 1000);
    options->H264 = h264;
    options->Extension->H264 = h264x;
    GetH264ProfileOptions(tStream::kFirst, cfg, options);
  } else if (encodingType == StreamDescription::kEncodingJpeg ||
             encodingType == StreamDescription::kEncodingMjpeg) {
    GetResolutionsAvailable(tStream::kFirst, cfg, &count, &resolutions);
    int bitMin = 0;
    int bitMax = 0;
    int bitDefault = 0;
    GetBitrateRange(encodingType, bitMin, bitMax, bitDefault);
    auto* jpeg = Alloc<tt__JpegOptions>(context_);
    auto* jpegx = Alloc<tt__JpegOptions2>(context_);
    jpeg->__sizeResolutionsAvailable = jpegx->__sizeResolutionsAvailable = count;
    jpeg->ResolutionsAvailable = jpegx->ResolutionsAvailable = resolutions;
    jpeg->FrameRateRange = CreateIntRange(sensor, sensor);
    jpegx->FrameRateRange = CreateIntRange(sensor, sensor);
    jpeg->EncodingIntervalRange = CreateIntRange(1, largestInterval);
    jpegx->EncodingIntervalRange = CreateIntRange(1, largestInterval);
    jpegx->BitrateRange = CreateIntRange(bitMin / 1000, bitMax / 1000);
    options->JPEG = jpeg;
    options->Extension->JPEG = jpegx;
  }
}

int MediaHelper::LargestEncodingInterval(int sensorFpks, int slowestFpks) {
  const int sensor = RoundedRate(sensorFpks);
  const int slowest = RoundedRate(slowestFpks);
  return slowest < 1 ? sensor : sensor / slowest;
}

void MediaHelper::GetEncodingOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                     std::list<std::string>& encodings) const {
  std::list<std::string> full;
  cfg.GetFullEncodingOptions(type, full);
  for (const std::string& name : full) {
    if (name != "MJPEG")
      encodings.push_back(name);
  }
}

void MediaHelper::GetH264ProfileOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                        tt__VideoEncoderConfigurationOptions* options) const {
  std::list<std::string> names;
  cfg.GetFullProfileOptions(type, names);
  auto* list = AllocArray<tt__H264Profile>(context_, names.size());
  int n = 0;
  for (const std::string& name : names)
    list[n++] = static_cast<tt__H264Profile>(ToOnvifH264Profile(name));
  options->H264->__sizeH264ProfilesSupported = n;
  options->H264->H264ProfilesSupported = list;
  options->Extension->H264->__sizeH264ProfilesSupported = n;
  options->Extension->H264->H264ProfilesSupported = list;
}

void MediaHelper::GetResolutionsAvailable(tStream::Type type, const VideoStreamConfigurator& cfg,
                                          int* count, tt__VideoResolution** resolutions) const {
  std::list<VideoStreamConfigurator::tDim> dims;
  GetImageDimensionOptions(type, cfg, dims);
  auto* array = AllocArray<tt__VideoResolution>(context_, dims.size());
  int n = 0;
  for (const auto& d : dims) {
    array[n].Width = d.width;
    array[n].Height = d.height;
    ++n;
  }
  *count = n;
  *resolutions = array;
}

int MediaHelper::GetGuaranteedNumberOfVideoEncoderInstances(const std::string& config, int** jpeg,
                                                            int** h264, int** mpeg4) {
  if (!ValidVideoSource(config))
    throw Fault::Generate(Fault::NoConfig);
  *jpeg = Alloc<int>(context_);
  **jpeg = 1;
  *h264 = Alloc<int>(context_);
  **h264 = 1;
  *mpeg4 = nullptr;
  if (imp::StreamConfigurationImp::Get()->_mpeg4Supported) {
    *mpeg4 = Alloc<int>(context_);
    **mpeg4 = 1;
  }
  return 1;
}

}  // namespace tavik::vorlan::onvif
