#include "tavik/vorlan/onvif/MediaHelper.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/IMediaImagingSource.h"
#include "tavik/vorlan/onvif/IMediaPtzSource.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kNoFrameSource =
    "ONVIF: Cannot determine video sensor mode because no frame source.";

struct ModeRow {
  int sensorRate;
  bool wide;
  float maxFramerate;
  const char* description;
};

constexpr ModeRow kModes[MediaHelper::kVideoSourceModeCount] = {
    {30000, true, 30.0F, "30 fps, 16 : 9"},
    {30000, false, 30.0F, "30 fps, 4 : 3"},
    {25000, true, 25.0F, "25 fps, 16 : 9"},
    {25000, false, 25.0F, "25 fps, 4 : 3"},
};

bool IsWide(MediaHelper::tVideoSourceMode mode) {
  return mode == MediaHelper::kMode30fps16x9 || mode == MediaHelper::kMode25fps16x9;
}

// The largest resolution of each aspect ratio, filled on first use.
VideoStreamConfigurator::tDim g_max16x9{0, 0};
VideoStreamConfigurator::tDim g_max4x3{0, 0};
// The full GOP-length range, filled on first use.
int g_gopMin = -1;
int g_gopMax = -1;

StreamDescription& VideoStream(VideoStreamConfigurator& cfg, tStream::Type type) {
  return cfg.streams.video.at(static_cast<std::size_t>(type));
}

const StreamDescription& VideoStream(const VideoStreamConfigurator& cfg, tStream::Type type) {
  return cfg.streams.video.at(static_cast<std::size_t>(type));
}

template <class T>
T* Alloc(const SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

}  // namespace

MediaHelper::MediaHelper(SoapContext* context)
    : logger_(core::Logger::GetLogger("MediaHelper")),
      context_(context),
      ptz_(IMediaPtzSource::TrySummonFrom(context->getEnv())) {
  context_->getTavikSettingsClient()->GetSettings(std::string(MediaProfiles::kMediaPrefix) + "/*",
                                                  snapshot_);
}

IMediaPtzSource* IMediaPtzSource::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<IMediaPtzSource>();
}

IMediaImagingSource* IMediaImagingSource::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<IMediaImagingSource>();
}

MediaHelper::~MediaHelper() {
  context_ = nullptr;
}

tStream::Type MediaHelper::GetStreamTypeFromVideoToken(const std::string& token) {
  if (token == "0")
    return tStream::kFirst;
  if (token == "1")
    return tStream::kSecond;
  return static_cast<tStream::Type>(-1);
}

std::string MediaHelper::GetVideoTokenFromStreamType(tStream::Type type) {
  switch (type) {
    case tStream::kFirst:
      return "0";
    case tStream::kSecond:
      return "1";
    default:
      return "";
  }
}

bool MediaHelper::ValidVideoSource(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidAudioSource(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidAudioEncoder(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidVideoEncoder(const std::string& token) {
  return token == "0" || token == "1";
}

std::unique_ptr<VideoStreamConfigurator> MediaHelper::CreateVideoStreamConfigurator() {
  return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
}

std::unique_ptr<VideoStreamConfigurator> MediaHelper::CreateEmptyVideoStreamConfigurator() {
  return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(tStream::kFirst,
                                                                      ResourceCollection::EMPTY);
}

tt__IntRange* MediaHelper::CreateIntRange(int min, int max) const {
  auto* range = Alloc<tt__IntRange>(context_);
  range->Min = min;
  range->Max = max;
  return range;
}

bool MediaHelper::IsInIntRange(int value, const tt__IntRange& range) {
  return range.Min <= value && value <= range.Max;
}

void MediaHelper::DeleteMediaProfile(const std::string& profile) {
  profiles_.DeleteMediaProfile(profile);
}

void MediaHelper::AddVideoSourceConfiguration(const std::string& profile,
                                              const std::string& config) {
  profiles_.AddVideoSourceConfiguration(profile, config);
}

void MediaHelper::AddVideoEncoderConfiguration(const std::string& profile,
                                               const std::string& config) {
  profiles_.AddVideoEncoderConfiguration(profile, config);
}

void MediaHelper::AddAudioSourceConfiguration(const std::string& profile,
                                              const std::string& config) {
  profiles_.AddAudioSourceConfiguration(profile, config);
}

void MediaHelper::AddAudioEncoderConfiguration(const std::string& profile,
                                               const std::string& config) {
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  if (!audio->IsPrimaryLineInG711())
    audio->SetPrimaryLineInToG711(true);
  profiles_.AddAudioEncoderConfiguration(profile, config);
}

void MediaHelper::AddPtzConfiguration(const std::string& profile, const std::string& config) {
  profiles_.AddPtzConfiguration(profile, config);
}

void MediaHelper::RemoveVideoSourceConfiguration(const std::string& profile) {
  profiles_.RemoveVideoSourceConfiguration(profile);
}

void MediaHelper::RemoveVideoEncoderConfiguration(const std::string& profile) {
  profiles_.RemoveVideoEncoderConfiguration(profile);
}

void MediaHelper::RemoveAudioSourceConfiguration(const std::string& profile) {
  profiles_.RemoveAudioSourceConfiguration(profile);
}

void MediaHelper::RemoveAudioEncoderConfiguration(const std::string& profile) {
  profiles_.RemoveAudioEncoderConfiguration(profile);
}

void MediaHelper::RemovePtzConfiguration(const std::string& profile) {
  profiles_.RemovePtzConfiguration(profile);
}

int MediaHelper::GetAudioSourceUseCount(const std::string& config) const {
  return profiles_.GetAudioSourceUseCount(config);
}

int MediaHelper::GetAudioEncoderUseCount(const std::string& config) const {
  return profiles_.GetAudioEncoderUseCount(config);
}

int MediaHelper::GetVideoSourceUseCount(const std::string& config) const {
  return profiles_.GetVideoSourceUseCount(config);
}

int MediaHelper::GetVideoEncoderUseCount(const std::string& config) const {
  return profiles_.GetVideoEncoderUseCount(config);
}

int MediaHelper::GetPtzUseCount(const std::string& config) const {
  return profiles_.GetPtzUseCount(config);
}

void MediaHelper::GetMetadataConfigurations(int* count,
                                            tt__MetadataConfiguration** configurations) const {
  *count = 0;
  *configurations = nullptr;
}

bool MediaHelper::TryGetVideoEncoderConfigFromProfile(const std::string& profile,
                                                      StreamDescription& stream) {
  std::string token;
  if (!profiles_.TryGetVideoEncoderTokenFromProfile(profile, token))
    return false;
  const tStream::Type type = GetStreamTypeFromVideoToken(token);
  if (type < 0)
    return false;
  stream = VideoStream(*CreateVideoStreamConfigurator(), type);
  return true;
}

bool MediaHelper::TryGetAudioEncoderConfigFromProfile(const std::string& profile,
                                                      StreamDescription& stream) {
  std::string token;
  if (!profiles_.TryGetAudioEncoderTokenFromProfile(profile, token) || !ValidAudioEncoder(token))
    return false;
  stream = CreateVideoStreamConfigurator()->streams.audio.at(0);
  return true;
}

std::string MediaHelper::GetName(const std::string& prefix, const std::string& token,
                                 const std::string& defaultName) const {
  const std::string group = prefix + token;
  if (!snapshot_.HasGroup(group))
    throw Fault::Generate(Fault::NoConfig);
  std::string name = defaultName;
  snapshot_.TryGetValue(name, group, "Name");
  return name;
}

void MediaHelper::SaveName(const std::string& prefix, const std::string& token,
                           const std::string& name) {
  const std::string group = prefix + token;
  if (!snapshot_.HasGroup(group))
    throw Fault::Generate(Fault::NoConfig);
  profiles_.ValidateName(name, Fault::ConfigModify);
  WriteAndMerge(group, "Name", name);
}

void MediaHelper::WriteAndMerge(const std::string& group, const std::string& key,
                                const std::string& text) {
  core::IniFile one;
  one.SetValue(group, key, text);
  snapshot_.MergeSettings(one);
  context_->getTavikSettingsClient()->MergeSettings(one);
}

void MediaHelper::WriteAndMerge(const std::string& group, const std::string& key, double value) {
  core::IniFile one;
  one.SetDouble(group, key, value);
  snapshot_.MergeSettings(one);
  context_->getTavikSettingsClient()->MergeSettings(one);
}

// ---- Video source, its configuration and the source modes ----

const IFrameSource& MediaHelper::FrameSource(const VideoStreamConfigurator& cfg) {
  if (cfg.frameSource() == nullptr)
    throw osa::Exception(kNoFrameSource);
  return *cfg.frameSource();
}

MediaHelper::tVideoSourceMode MediaHelper::GetActiveVideoSourceMode(
    const VideoStreamConfigurator& cfg) {
  const StreamDescription& primary = VideoStream(cfg, tStream::kFirst);
  if (primary.getImageWidth() == 0 || primary.getImageHeight() == 0 ||
      primary.getFramesPerKiloSecond() == 0)
    throw osa::Exception(
        "Cannot determine video sensor mode because current stream is not configured");
  const int rate =
      FrameSource(cfg).GetSensorFramerateMilliHz(primary.getFramesPerKiloSecond(), cfg.streams);
  const float ratio =
      static_cast<float>(primary.getImageWidth()) / static_cast<float>(primary.getImageHeight());
  const bool wide = static_cast<int>(static_cast<double>(ratio * 9.0F) + 0.5) == 16;
  if (rate == 30000)
    return wide ? kMode30fps16x9 : kMode30fps4x3;
  if (rate == 25000)
    return wide ? kMode25fps16x9 : kMode25fps4x3;
  throw osa::Exception("Invalid sensor framerate (%d)", rate);
}

int MediaHelper::GetMaxFrameratePerKSec(const VideoStreamConfigurator& cfg) const {
  if (cfg.frameSource() == nullptr) {
    logger_->Error("%s", kNoFrameSource);
    return 0;
  }
  return cfg.frameSource()->GetSensorFramerateMilliHz(
      VideoStream(cfg, tStream::kFirst).getFramesPerKiloSecond(), cfg.streams);
}

void MediaHelper::GetFrameRateOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                      tVideoSourceMode mode, std::list<int>& rates) {
  std::list<int> full;
  cfg.GetFullFrameRateOptions(type, full);
  pruneFrameRateOptions(full, mode, rates);
}

void MediaHelper::pruneFrameRateOptions(const std::list<int>& rates, tVideoSourceMode mode,
                                        std::list<int>& kept) {
  const int base = (mode == kMode25fps16x9 || mode == kMode25fps4x3) ? 25000 : 30000;
  for (int r : rates) {
    // Negative rates are no rates; they would also make the remainder
    // meaningless.
    if (r > 0 && r <= base && base % r <= 1)
      kept.push_back(r);
  }
}

int MediaHelper::matchToClosestValidFramerate(const std::list<int>& rates, int rate) {
  if (rates.empty())
    throw osa::Exception("No frame rate offered for the video source mode");
  for (int r : rates) {
    if (r <= rate)
      return r;
  }
  return rates.back();
}

void MediaHelper::GetImageDimensionOptions(tStream::Type type, const VideoStreamConfigurator& cfg,
                                           std::list<VideoStreamConfigurator::tDim>& dims) {
  std::list<VideoStreamConfigurator::tDim> full;
  cfg.GetFullImageDimensionOptions(type, full);
  full.reverse();
  const tVideoSourceMode mode = GetActiveVideoSourceMode(cfg);
  const IFrameSource& source = FrameSource(cfg);
  for (const auto& d : full) {
    if (IsWide(mode) ? source.AreResolutionsCompatible(d.width, d.height, 16, 9)
                     : source.AreResolutionsCompatible(d.width, d.height, 4, 3))
      dims.push_back(d);
  }
}

VideoStreamConfigurator::tDim MediaHelper::FirstDimension(tStream::Type type,
                                                          const VideoStreamConfigurator& cfg) {
  std::list<VideoStreamConfigurator::tDim> dims;
  GetImageDimensionOptions(type, cfg, dims);
  return dims.empty() ? VideoStreamConfigurator::tDim{0, 0} : dims.front();
}

void MediaHelper::GetVideoSources(int* count, tt__VideoSource** sources) {
  auto cfg = CreateVideoStreamConfigurator();
  auto* source = Alloc<tt__VideoSource>(context_);
  source->token = context_->new_string("0");
  const auto dim = FirstDimension(tStream::kFirst, *cfg);
  source->Resolution = Alloc<tt__VideoResolution>(context_);
  source->Resolution->Width = dim.width;
  source->Resolution->Height = dim.height;
  std::list<int> rates;
  GetFrameRateOptions(tStream::kFirst, *cfg, GetActiveVideoSourceMode(*cfg), rates);
  source->Framerate = rates.empty() ? 0.0F : static_cast<float>(rates.front()) / 1000.0F;
  if (IMediaImagingSource* imaging = IMediaImagingSource::TrySummonFrom(context_->getEnv()))
    source->Imaging = imaging->GetImagingSettings("0", context_);
  *count = 1;
  *sources = source;
}

void MediaHelper::GetVideoSourceConfiguration(const std::string& token,
                                              tt__VideoSourceConfiguration** record,
                                              bool mustExist) {
  if (token.empty()) {
    if (mustExist)
      throw Fault::Generate(Fault::NoConfig);
    return;
  }
  const tStream::Type type = GetStreamTypeFromVideoToken(token);
  if (type < 0)
    throw Fault::Generate(Fault::NoConfig);
  const std::string name = GetName(kVideoSourceConfigurationPrefix, token, "Camera");
  if (*record == nullptr)
    *record = Alloc<tt__VideoSourceConfiguration>(context_);
  tt__VideoSourceConfiguration* r = *record;
  r->Name = context_->new_string(name);
  r->UseCount = GetVideoSourceUseCount(token);
  r->token = context_->new_string(token);
  r->SourceToken = context_->new_string("0");
  auto cfg = CreateVideoStreamConfigurator();
  const auto dim = FirstDimension(type, *cfg);
  r->Bounds = Alloc<tt__IntRectangle>(context_);
  r->Bounds->width = dim.width;
  r->Bounds->height = dim.height;
}

void MediaHelper::GetVideoSourceConfigurations(int* count, tt__VideoSourceConfiguration** records) {
  *records = nullptr;
  GetVideoSourceConfiguration("0", records, true);
  *count = 1;
}

tt__VideoSourceConfigurationOptions* MediaHelper::GetVideoSourceConfigurationOptions(
    const std::string& profile, const std::string& config) {
  std::string token = config;
  if (token.empty())
    token = profile.empty() ? "0" : profiles_.GetVideoSourceTokenFromProfile(profile);
  if (!ValidVideoSource(token))
    throw Fault::Generate(Fault::NoConfig);
  auto cfg = CreateVideoStreamConfigurator();
  const auto dim = FirstDimension(tStream::kFirst, *cfg);
  auto* options = Alloc<tt__VideoSourceConfigurationOptions>(context_);
  options->BoundsRange = Alloc<tt__IntRectangleRange>(context_);
  options->BoundsRange->XRange = CreateIntRange(0, 0);
  options->BoundsRange->YRange = CreateIntRange(0, 0);
  options->BoundsRange->WidthRange = CreateIntRange(dim.width, dim.width);
  options->BoundsRange->HeightRange = CreateIntRange(dim.height, dim.height);
  options->__sizeVideoSourceTokensAvailable = 1;
  options->VideoSourceTokensAvailable = static_cast<char**>(context_->AllocInit(sizeof(char*)));
  options->VideoSourceTokensAvailable[0] = context_->new_string("0");
  return options;
}

void MediaHelper::SetVideoSourceConfiguration(const tt__VideoSourceConfiguration* record) {
  if (record == nullptr || record->token == nullptr)
    throw Fault::Generate(Fault::NoConfig);
  const std::string token = record->token;
  const std::string stored = GetName(kVideoSourceConfigurationPrefix, token, "");
  const tt__VideoSourceConfigurationOptions* options =
      GetVideoSourceConfigurationOptions("", token);
  const tt__IntRectangle* b = record->Bounds;
  const tt__IntRectangleRange& range = *options->BoundsRange;
  if (b == nullptr || !IsInIntRange(b->x, *range.XRange) || !IsInIntRange(b->y, *range.YRange) ||
      !IsInIntRange(b->width, *range.WidthRange) || !IsInIntRange(b->height, *range.HeightRange)) {
    logger_->Error("SetVideoSourceConfiguration:  values are out of range");
    throw Fault::Generate(Fault::ConfigModify);
  }
  if (record->SourceToken == nullptr || !ValidVideoSource(record->SourceToken)) {
    logger_->Error("SetVideoSourceConfiguration:  Invalid source token");
    throw Fault::Generate(Fault::ConfigModify);
  }
  if (record->Name != nullptr && stored != record->Name)
    SaveName(kVideoSourceConfigurationPrefix, token, record->Name);
}

void MediaHelper::GetVideoSourceModes(const std::string& /*source*/, int* count,
                                      Media__VideoSourceMode** modes) {
  auto cfg = CreateVideoStreamConfigurator();
  *modes = static_cast<Media__VideoSourceMode*>(
      context_->AllocInit(sizeof(Media__VideoSourceMode) * kVideoSourceModeCount));
  for (int m = 0; m < kVideoSourceModeCount; ++m) {
    Media__VideoSourceMode* record = *modes + m;
    GetVideoSourceMode(std::to_string(m), *cfg, static_cast<tVideoSourceMode>(m), &record);
  }
  *count = kVideoSourceModeCount;
}

void MediaHelper::GetVideoSourceMode(const std::string& token, const VideoStreamConfigurator& cfg,
                                     tVideoSourceMode mode, Media__VideoSourceMode** record) {
  if (*record == nullptr)
    *record = Alloc<Media__VideoSourceMode>(context_);
  Media__VideoSourceMode* r = *record;
  r->token = context_->new_string(token);
  r->Enabled = Alloc<bool>(context_);
  if (GetActiveVideoSourceMode(cfg) == mode) {
    *r->Enabled = true;
    logger_->Information("Current video mode: %d", static_cast<int>(mode));
  }
  r->Reboot = false;
  const IFrameSource& source = FrameSource(cfg);
  const int id = source.FindSettingId(VideoStream(cfg, tStream::kFirst));
  std::string encodings;
  if (id != -1) {
    if (source.DoesEncoderSupportResolution(StreamDescription::kEncodingJpeg, id))
      encodings += "0 ";
    if (source.DoesEncoderSupportResolution(StreamDescription::kEncodingH264, id))
      encodings += "2 ";
  }
  r->Encodings = context_->new_string(encodings);
  if (g_max16x9.width == 0 || g_max16x9.height == 0)
    source.GetMaxCompatibleResolution(16, 9, g_max16x9.width, g_max16x9.height);
  if (g_max4x3.width == 0 || g_max4x3.height == 0)
    source.GetMaxCompatibleResolution(4, 3, g_max4x3.width, g_max4x3.height);
  const auto& max = IsWide(mode) ? g_max16x9 : g_max4x3;
  r->MaxResolution = Alloc<tt__VideoResolution>(context_);
  r->MaxResolution->Width = max.width;
  r->MaxResolution->Height = max.height;
  r->MaxFramerate = kModes[mode].maxFramerate;
  r->Description = context_->new_string(kModes[mode].description);
}

void MediaHelper::SetVideoSourceMode(const std::string& /*source*/, const std::string& token) {
  if (token != "0" && token != "1" && token != "2" && token != "3")
    throw Fault::Generate(Fault::InvalidArgs);
  const auto mode = static_cast<tVideoSourceMode>(token[0] - '0');
  auto cfg = CreateVideoStreamConfigurator();
  if (GetActiveVideoSourceMode(*cfg) == mode)
    return;
  ApplyVideoSourceMode(*cfg, mode);
  if (!SaveConfiguration(std::move(cfg)))
    throw Fault::Generate(Fault::ConfigModify);
}

void MediaHelper::ApplyVideoSourceMode(VideoStreamConfigurator& cfg, tVideoSourceMode mode) {
  const IFrameSource& source = FrameSource(cfg);
  std::list<int> rates;
  GetFrameRateOptions(tStream::kFirst, cfg, mode, rates);
  for (tStream::Type type = tStream::kFirst; type <= tStream::kThird; ++type) {
    StreamDescription& stream = VideoStream(cfg, type);
    int width = 0;
    int height = 0;
    if (IsWide(mode))
      source.GetClosestResolution16x9(stream.getImageWidth(), width, height);
    else
      source.GetClosestResolution4x3(stream.getImageWidth(), width, height);
    stream.setImageWidth(width);
    stream.setImageHeight(height);
    stream.setSensorSettingId(-1);
    stream.setFramesPerKiloSecond(
        matchToClosestValidFramerate(rates, stream.getFramesPerKiloSecond()));
  }
}

// ---- Fitting and saving ----

void MediaHelper::SetResolution(tStream::Type type, VideoStreamConfigurator& cfg,
                                const tt__VideoResolution* resolution) {
  if (resolution == nullptr) {
    logger_->Error("A resolution was not provided");
    throw Fault::Generate(Fault::ConfigModify);
  }
  std::list<VideoStreamConfigurator::tDim> dims;
  GetImageDimensionOptions(type, cfg, dims);
  const VideoStreamConfigurator::tDim asked{resolution->Width, resolution->Height};
  if (std::find(dims.begin(), dims.end(), asked) == dims.end()) {
    logger_->Error("Resolution %dx%d is not supported", asked.width, asked.height);
    throw Fault::Generate(Fault::ConfigModify);
  }
  StreamDescription& stream = VideoStream(cfg, type);
  stream.setImageWidth(asked.width);
  stream.setImageHeight(asked.height);
  stream.setSensorSettingId(-1);
}

void MediaHelper::SetRateControl(tStream::Type type, VideoStreamConfigurator& cfg,
                                 const tt__VideoRateControl* rateControl) {
  std::list<int> rates;
  GetFrameRateOptions(type, cfg, GetActiveVideoSourceMode(cfg), rates);
  if (rates.empty()) {
    logger_->Error("No frame rate is offered for Video #%d", static_cast<int>(type));
    throw Fault::Generate(Fault::ConfigModify);
  }
  StreamDescription& stream = VideoStream(cfg, type);
  if (rateControl == nullptr) {
    int min = 0;
    int max = 0;
    int suggested = 0;
    cfg.GetBitRateOptions(type, min, max, &suggested);
    stream.setBitsPerSecond(suggested);
    stream.setFramesPerKiloSecond(rates.front());
    logger_->Debug("No rate-control provided: defaulting to frame-rate(%d), bit-rate(%d)",
                   rates.front(), suggested);
    return;
  }
  // In 64 bits: a client's limit must not overflow into a rate that passes
  // the range test.
  std::int64_t asked = static_cast<std::int64_t>(rateControl->FrameRateLimit) * 1000;
  if (rateControl->EncodingInterval > 0)
    asked /= rateControl->EncodingInterval;
  if (asked < rates.back() || asked > rates.front()) {
    const long long shown = asked;
    logger_->Error("Frame-rate (%lld) is out of range [%d - %d]", shown, rates.back(),
                   rates.front());
    throw Fault::Generate(Fault::ConfigModify);
  }
  int rate = static_cast<int>(asked);
  if (!FindFramerateOrNextSmallest(type, rates, rate)) {
    logger_->Error("Failed to set frame-rate, could not clamp.");
    throw Fault::Generate(Fault::ConfigModify);
  }
  if (rate != asked)
    logger_->Debug("Clamping frame-rate to %d", rate);
  logger_->Debug("Setting framerate to %d for Video #%d", rate, static_cast<int>(type));
  stream.setFramesPerKiloSecond(rate);
  SetBitRate(type, cfg, rateControl->BitrateLimit);
}

void MediaHelper::SetBitRate(tStream::Type type, VideoStreamConfigurator& cfg, int kbps) {
  StreamDescription& stream = VideoStream(cfg, type);
  int min = 0;
  int max = 0;
  int suggested = 0;
  GetBitrateRange(stream.getEncodingType(), min, max, suggested);
  int value = 0;
  if (kbps == 0)
    value = suggested;
  else if (kbps > max / 1000)
    value = max;
  else if (kbps < 0)
    value = min;
  else
    value = std::max(kbps * 1000, min);
  logger_->Debug("Setting bitrate to %d for Video #%d", value, static_cast<int>(type));
  VideoStream(cfg, type == tStream::kFirst ? tStream::kFirst : tStream::kSecond)
      .setBitsPerSecond(value);
}

void MediaHelper::GetBitrateRange(int encodingType, int& min, int& max, int& defaultBitrate) const {
  if (encodingType == StreamDescription::kEncodingInvalid)
    encodingType = StreamDescription::kEncodingJpeg;
  CreateEmptyVideoStreamConfigurator()->GetFullBitRateOptions(
      static_cast<StreamDescription::tEncodingType>(encodingType), min, max, &defaultBitrate);
}

void MediaHelper::GetGopRange(int& min, int& max) const {
  if (g_gopMin < 0 || g_gopMax < 0)
    CreateEmptyVideoStreamConfigurator()->GetFullGopOptions(g_gopMin, g_gopMax, nullptr);
  min = g_gopMin;
  max = g_gopMax;
}

int MediaHelper::GetSuggestedGop(tStream::Type type, const VideoStreamConfigurator& cfg) const {
  int min = 0;
  int max = 0;
  int suggested = 0;
  cfg.GetGopOptions(type, min, max, &suggested);
  return suggested;
}

void MediaHelper::SetEncodingGov(tStream::Type type, int gov, VideoStreamConfigurator& cfg) {
  int min = 0;
  int max = 0;
  GetGopRange(min, max);
  if (gov < min || gov > max) {
    logger_->Debug("Gov '%d' is out of range", gov);
    throw Fault::Generate(Fault::ConfigModify);
  }
  VideoStream(cfg, type == tStream::kFirst ? tStream::kFirst : tStream::kSecond).setGop(gov);
}

bool MediaHelper::FindFramerateOrNextSmallest(tStream::Type /*type*/, const std::list<int>& rates,
                                              int& rate) {
  for (int r : rates) {
    if (r <= rate) {
      rate = r;
      return true;
    }
  }
  return false;
}

bool MediaHelper::IsFramerateInRange(tStream::Type type, const VideoStreamConfigurator& cfg,
                                     int rate) const {
  std::list<int> rates;
  GetFrameRateOptions(type, cfg, GetActiveVideoSourceMode(cfg), rates);
  return !rates.empty() && rates.back() <= rate && rate <= rates.front();
}

bool MediaHelper::AdjustFrameRateAndBits(VideoStreamConfigurator& cfg, tStream::Type type) {
  StreamDescription& stream = VideoStream(cfg, type);
  const int start = stream.getFramesPerKiloSecond();
  std::list<int> rates;
  GetFrameRateOptions(type, cfg, GetActiveVideoSourceMode(cfg), rates);
  auto p = std::find(rates.begin(), rates.end(), start);
  int min = 0;
  int max = 0;
  cfg.GetBitRateOptions(type, min, max, nullptr);
  while (min == max && p != rates.end()) {
    ++p;
    if (p == rates.end())
      break;
    stream.setFramesPerKiloSecond(*p);
    cfg.GetBitRateOptions(type, min, max, nullptr);
  }
  if (p == rates.end()) {
    stream.setFramesPerKiloSecond(start);
    return false;
  }
  if (stream.getFramesPerKiloSecond() != start)
    logger_->Information("Setting framerate for Video #%d to %d", static_cast<int>(type),
                         stream.getFramesPerKiloSecond());
  if (stream.getBitsPerSecond() < min) {
    logger_->Information("Setting bitrate for Video #%d to %d", static_cast<int>(type), min);
    stream.setBitsPerSecond(min);
  } else if (stream.getBitsPerSecond() > max) {
    logger_->Information("Setting bitrate for Video #%d to %d", static_cast<int>(type), max);
    stream.setBitsPerSecond(max);
  }
  return true;
}

bool MediaHelper::SaveConfiguration(std::unique_ptr<VideoStreamConfigurator> cfg) {
  ResourceCollection usage;
  if (cfg->CheckStreams(usage, false) != 0) {
    AdjustFrameRateAndBits(*cfg, tStream::kSecond);
    if (!AdjustFrameRateAndBits(*cfg, tStream::kFirst))
      throw Fault::Generate(Fault::ConfigModify);
  }
  try {
    imp::StreamConfigurationImp::Get()->SaveConfiguration(cfg);
  } catch (const osa::Exception& e) {
    logger_->Error("SaveConfiguration failed with exception '%s'", e.what());
    return false;
  }
  return true;
}

}  // namespace tavik::vorlan::onvif
