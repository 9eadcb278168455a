#include "StreamConfigurationCommand.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "StreamConfigurationSettingHelpers.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/FrameRate.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

namespace tavik::vorlan {

using SD = StreamDescription;
using namespace streamconfiguration;

namespace {

constexpr const char* kNamespace = "StreamConfiguration";
constexpr int kMaxDescriptiveNameLength = 255;
constexpr int kDscpMin = 0;
constexpr int kDscpMax = 63;
constexpr int kDscpDefault = 34;

template <class T>
T* Checked(T* record) {
  if (record == nullptr)
    throw std::bad_alloc();
  return record;
}

// A vector of records copied into the request's memory as a counted array.
template <class T, class New>
void CopyOut(const std::vector<T>& items, int* size, T** array, New make) {
  *size = static_cast<int>(items.size());
  *array = nullptr;
  if (items.empty())
    return;
  *array = Checked(make(static_cast<int>(items.size())));
  std::copy(items.begin(), items.end(), *array);
}

bool IsMpeg4OrH264(const SD& d) {
  return d.getEncodingType() == SD::kEncodingMpeg4 || d.getEncodingType() == SD::kEncodingH264;
}

// The one value element a setting's name calls for, applied to `d`; names
// outside the vocabulary are ignored.
void ApplySetting(SD& d, const StreamConfiguration__Setting& setting) {
  if (setting.name == nullptr)
    return;
  const std::string name = setting.name;
  const char* n = setting.name;
  if (name == "encoding") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setEncoding(v);
    LogStreamConfigurationDebug("Encoding: %s.", v.c_str());
  } else if (name == "descriptiveName") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setDescriptiveName(v);
    LogStreamConfigurationDebug("Descriptive Name: %s.", v.c_str());
  } else if (name == "resolution") {
    if (setting.resolutionValue == nullptr)
      throw ClientFaultException(name + " must be a resolution");
    d.setImageWidth(setting.resolutionValue->width);
    d.setImageHeight(setting.resolutionValue->height);
    d.setSensorSettingId(-1);
    const std::string size =
        std::to_string(d.getImageWidth()) + " x " + std::to_string(d.getImageHeight());
    LogStreamConfigurationDebug("Resolution: %s.", size.c_str());
  } else if (name == "framerate") {
    if (setting.decimalValue == nullptr)
      throw ClientFaultException(name + " must be a decimal");
    d.setFramesPerKiloSecond(FramesPerKiloSecond(SoapContext::ParseDecimal(setting.decimalValue)));
    LogStreamConfigurationDebug("Frame Rate per Ksec: %d.", d.getFramesPerKiloSecond());
  } else if (name == "bitrate") {
    d.setBitsPerSecond(RequireIntSetting(n, setting.intValue));
    LogStreamConfigurationDebug("BPS: %d.", d.getBitsPerSecond());
  } else if (name == "gop") {
    d.setGop(RequireIntSetting(n, setting.intValue));
    LogStreamConfigurationDebug("GOP: %d.", d.getGop());
  } else if (name == "quality") {
    d.setQuality(RequireIntSetting(n, setting.intValue));
    LogStreamConfigurationDebug("Quality: %d.", d.getQuality());
  } else if (name == "sign") {
    d.setCastrelSigning(RequireBoolSetting(n, setting.booleanValue));
    LogStreamConfigurationDebug("Sign: %s.", d.getCastrelSigning() ? "true" : "false");
  } else if (name == "dscp") {
    const int v = RequireIntSetting(n, setting.intValue);
    // A DSCP the RTP check refuses is left out without a fault.
    d.setDscp(static_cast<unsigned>(v));
    LogStreamConfigurationDebug("DSCP: %d.", v);
  } else if (name == "rateControl") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setRateControl(SD::RateControlNameToType(v));
    LogStreamConfigurationDebug("Rate Control: %s.", v.c_str());
  } else if (name == "profile") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setProfile(SD::ProfileNameToType(v));
    LogStreamConfigurationDebug("Profile: %s.", v.c_str());
  } else if (name == "imageProcessing") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setImageProcessing(v);
    LogStreamConfigurationDebug("Image Processing: %s.", v.c_str());
  } else if (name == "gopStructure") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    d.setGopStructure(SD::GopStructureNameToType(v));
    LogStreamConfigurationDebug("GOP Structure: %s.", v.c_str());
  } else if (name == "multicastIP") {
    const std::string v = RequireStringSetting(n, setting.stringValue);
    if (!d.setCastrelMulticastAddress(v))
      throw ClientFaultException(name + " must be an IPv4 or IPv6 multicast address");
    LogStreamConfigurationDebug("Multicast IP: %s.", v.c_str());
  } else if (name == "multicastPort") {
    const int v = RequireIntSetting(n, setting.intValue);
    if (v < 0 || !d.setMulticastPort(static_cast<unsigned>(v)))
      throw ClientFaultException(name + " must be even");
    LogStreamConfigurationDebug("Multicast Port: %d.", v);
  } else if (name == "multicastTTL") {
    const int v = RequireIntSetting(n, setting.intValue);
    if (v < 0 || !d.setTtl(static_cast<unsigned>(v)))
      throw ClientFaultException(name + " is invalid");
    LogStreamConfigurationDebug("Multicast TTL: %d.", v);
  } else if (name == "multicastContinuallyStream") {
    d.setAutostart(RequireBoolSetting(n, setting.booleanValue));
    LogStreamConfigurationDebug("Continually stream: %s.", d.getAutostart() ? "true" : "false");
  }
}

// A preset group's "Name", empty when missing.
std::string PresetName(const core::IniFile& file, const std::string& group) {
  std::string name;
  file.TryGetValue(name, group, "Name");
  return name;
}

}  // namespace

StreamConfigurationCommand::StreamConfigurationCommand(struct soap* soap)
    : logger_(core::Logger::GetLogger("StreamConfigurationCommand")), context_(soap, kNamespace) {}

StreamConfigurationCommand::~StreamConfigurationCommand() = default;

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(
    const char* name, const std::string& value) const {
  auto* s = Checked(soap_new_StreamConfiguration__Setting(context_.getSoap()));
  s->name = context_.new_string(name);
  s->stringValue = context_.new_string(value);
  return s;
}

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(const char* name,
                                                                        double value) const {
  auto* s = Checked(soap_new_StreamConfiguration__Setting(context_.getSoap()));
  s->name = context_.new_string(name);
  s->decimalValue = context_.new_string(SoapContext::WriteDecimal(value));
  return s;
}

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(const char* name,
                                                                        int value) const {
  auto* s = Checked(soap_new_StreamConfiguration__Setting(context_.getSoap()));
  s->name = context_.new_string(name);
  s->intValue = static_cast<int*>(context_.MemDup(&value, sizeof value));
  return s;
}

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(const char* name,
                                                                        unsigned int value) const {
  return CreateSetting(name, static_cast<int>(value));
}

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(const char* name, int width,
                                                                        int height) const {
  auto* s = Checked(soap_new_StreamConfiguration__Setting(context_.getSoap()));
  s->name = context_.new_string(name);
  s->resolutionValue = Checked(soap_new_StreamConfiguration__Resolution(context_.getSoap()));
  s->resolutionValue->width = width;
  s->resolutionValue->height = height;
  return s;
}

StreamConfiguration__Setting* StreamConfigurationCommand::CreateSetting(const char* name,
                                                                        bool value) const {
  auto* s = Checked(soap_new_StreamConfiguration__Setting(context_.getSoap()));
  s->name = context_.new_string(name);
  s->booleanValue = static_cast<bool*>(context_.MemDup(&value, sizeof value));
  return s;
}

StreamConfiguration__SettingOptions* StreamConfigurationCommand::CreateSettingOptions(
    const char* name, const std::list<std::string>& values) const {
  struct soap* soap = context_.getSoap();
  auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
  o->name = context_.new_string(name);
  o->stringEnumeration = Checked(soap_new_StreamConfiguration__StringEnumeration(soap));
  std::vector<char*> texts;
  for (const std::string& v : values)
    texts.push_back(context_.new_string(v));
  CopyOut(texts, &o->stringEnumeration->__sizevalue, &o->stringEnumeration->value,
          [&](int n) { return static_cast<char**>(context_.AllocInit(sizeof(char*) * n)); });
  return o;
}

StreamConfiguration__SettingOptions* StreamConfigurationCommand::CreateSettingOptions(
    const char* name, int min, int max, int default_value) const {
  struct soap* soap = context_.getSoap();
  auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
  o->name = context_.new_string(name);
  o->intRange = Checked(soap_new_StreamConfiguration__IntRange(soap));
  o->intRange->minValue = min;
  o->intRange->maxValue = max;
  o->intRange->default_ = static_cast<int*>(context_.MemDup(&default_value, sizeof default_value));
  return o;
}

StreamConfiguration__SettingOptions* StreamConfigurationCommand::CreateSettingOptions(
    const char* name, bool default_value) const {
  struct soap* soap = context_.getSoap();
  auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
  o->name = context_.new_string(name);
  o->boolean = Checked(soap_new_StreamConfiguration__BooleanOption(soap));
  o->boolean->default_ = static_cast<bool*>(context_.MemDup(&default_value, sizeof default_value));
  return o;
}

StreamConfiguration__SettingOptions* StreamConfigurationCommand::CreateFramerateOptions(
    const char* name, const std::list<int>& frames_per_kilosecond) const {
  struct soap* soap = context_.getSoap();
  auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
  o->name = context_.new_string(name);
  o->decimalEnumeration = Checked(soap_new_StreamConfiguration__DecimalEnumeration(soap));
  std::vector<char*> texts;
  for (int fpks : frames_per_kilosecond)
    texts.push_back(context_.new_string(SoapContext::WriteDecimal(fpks / 1000.0)));
  CopyOut(texts, &o->decimalEnumeration->__sizevalue, &o->decimalEnumeration->value,
          [&](int n) { return static_cast<char**>(context_.AllocInit(sizeof(char*) * n)); });
  return o;
}

void StreamConfigurationCommand::GetSettingsAndOptions(
    const VideoStreamConfigurator& cfg, tStream::Type t, const std::set<std::string>& filter,
    std::vector<StreamConfiguration__Setting>* settings,
    std::vector<StreamConfiguration__SettingOptions>* options) const {
  const SD& d = cfg.streams.video.at(t);
  struct soap* soap = context_.getSoap();
  auto option = [&](StreamConfiguration__SettingOptions* o) {
    if (options != nullptr)
      options->push_back(*o);
  };
  auto setting = [&](StreamConfiguration__Setting* s) {
    if (settings != nullptr)
      settings->push_back(*s);
  };
  const bool has_encoding = !d.getEncoding().empty();

  logger_->Trace("Handling Descriptive Name");
  if (options != nullptr) {
    auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
    o->name = context_.new_string("descriptiveName");
    o->freeFormString = Checked(soap_new_StreamConfiguration__FreeFormString(soap));
    o->freeFormString->maxLength = kMaxDescriptiveNameLength;
    options->push_back(*o);
  }
  if (settings != nullptr)
    setting(CreateSetting("descriptiveName", d.getDescriptiveName()));

  logger_->Trace("Getting Encoding Options");
  if (options != nullptr || SetContainsText(filter, "encoding")) {
    std::list<std::string> encodings;
    cfg.GetEncodingOptions(t, encodings);
    if (options != nullptr)
      option(CreateSettingOptions("encoding", encodings));
    if (SetContainsText(filter, "encoding") &&
        std::find(encodings.begin(), encodings.end(), d.getEncoding()) == encodings.end())
      throw ClientFaultException("Invalid value for encoding");
  }
  if (settings != nullptr && has_encoding)
    setting(CreateSetting("encoding", d.getEncoding()));

  logger_->Trace("Getting Frame Rate Options");
  if (options != nullptr || SetContainsText(filter, "framerate")) {
    std::list<int> rates;
    cfg.GetFrameRateOptions(t, rates);
    if (options != nullptr)
      option(CreateFramerateOptions("framerate", rates));
    if (SetContainsText(filter, "framerate") &&
        std::find(rates.begin(), rates.end(), d.getFramesPerKiloSecond()) == rates.end())
      throw ClientFaultException("Invalid value for framerate");
  }
  if (settings != nullptr && d.getFramesPerKiloSecond() != 0)
    setting(CreateSetting("framerate", d.getFramesPerKiloSecond() / 1000.0));

  logger_->Trace("Getting Resolution Options");
  if (options != nullptr || SetContainsText(filter, "resolution")) {
    std::list<VideoStreamConfigurator::tDim> dims;
    cfg.GetImageDimensionOptions(t, dims);
    if (options != nullptr) {
      auto* o = Checked(soap_new_StreamConfiguration__SettingOptions(soap));
      o->name = context_.new_string("resolution");
      o->resolutionEnumeration = Checked(soap_new_StreamConfiguration__ResolutionEnumeration(soap));
      std::vector<StreamConfiguration__Resolution> values;
      for (const auto& dim : dims) {
        StreamConfiguration__Resolution r{};
        r.width = dim.width;
        r.height = dim.height;
        values.push_back(r);
      }
      CopyOut(values, &o->resolutionEnumeration->__sizevalue, &o->resolutionEnumeration->value,
              [&](int n) { return soap_new_StreamConfiguration__Resolution(soap, n); });
      options->push_back(*o);
    }
    const VideoStreamConfigurator::tDim own{d.getImageWidth(), d.getImageHeight()};
    if (SetContainsText(filter, "resolution") &&
        std::find(dims.begin(), dims.end(), own) == dims.end())
      throw ClientFaultException("Invalid value for resolution");
  }
  const bool has_size = d.getImageWidth() != 0 && d.getImageHeight() != 0;
  if (settings != nullptr && has_size)
    setting(CreateSetting("resolution", d.getImageWidth(), d.getImageHeight()));

  logger_->Trace("Getting Image Processing Options");
  if (has_size) {
    std::list<std::string> modes;
    cfg.GetImageProcessingOptions(t, modes);
    if (!modes.empty()) {
      option(CreateSettingOptions("imageProcessing", modes));
      setting(CreateSetting("imageProcessing", d.getImageProcessing()));
    }
  }

  logger_->Trace("Getting Signing Options");
  if (has_encoding) {
    if (options != nullptr) {
      std::list<int> signing;
      cfg.GetStreamSigningOptions(t, signing);
      if (signing.size() >= 2) {
        option(CreateSettingOptions("sign", false));
        setting(CreateSetting("sign", d.getCastrelSigning()));
      }
    } else {
      setting(CreateSetting("sign", d.getCastrelSigning()));
    }
  }

  if (has_encoding) {
    logger_->Information("Getting Bitrate Options");
    if (options != nullptr) {
      int min = 0, max = 0, suggested = 0;
      cfg.GetBitRateOptions(t, min, max, &suggested);
      option(CreateSettingOptions("bitrate", min, max, suggested));
    }
    if (settings != nullptr && d.getBitsPerSecond() != 0)
      setting(CreateSetting("bitrate", d.getBitsPerSecond()));
  }

  if (IsMpeg4OrH264(d)) {
    logger_->Trace("Getting DSCP & GOP Options");
    if (options != nullptr) {
      int min = 0, max = 0, suggested = 0;
      cfg.GetGopOptions(t, min, max, &suggested);
      option(CreateSettingOptions("gop", min, max, suggested));
      option(CreateSettingOptions("dscp", kDscpMin, kDscpMax, kDscpDefault));
    }
    if (settings != nullptr) {
      setting(CreateSetting("gop", d.getGop()));
      setting(CreateSetting("dscp", d.getDscp()));
    }
  }

  if (d.getEncodingType() == SD::kEncodingH264) {
    logger_->Trace("Getting H.264 Options");
    if (options != nullptr) {
      std::list<std::string> rate_controls, profiles, structures;
      cfg.GetRateControlOptions(t, rate_controls);
      cfg.GetProfileOptions(t, profiles);
      cfg.GetGopStructureOptions(t, structures);
      option(CreateSettingOptions("rateControl", rate_controls));
      option(CreateSettingOptions("profile", profiles));
      option(CreateSettingOptions("gopStructure", structures));
    }
    if (settings != nullptr) {
      if (d.getRateControl() != SD::kRateUnset)
        setting(CreateSetting("rateControl", SD::RateControlTypeToName(d.getRateControl())));
      if (d.getProfile() != SD::kProfileUnset)
        setting(CreateSetting("profile", SD::ProfileTypeToName(d.getProfile())));
      if (d.getGopStructure() != SD::kGopUnset)
        setting(CreateSetting("gopStructure", SD::GopStructureTypeToName(d.getGopStructure())));
    }
  }

  if (settings != nullptr && t != tStream::kThird && d.getEncodingType() != SD::kEncodingNone &&
      d.getEncodingType() != SD::kEncodingJpeg) {
    logger_->Trace("Getting Multicast Options");
    const std::string address = d.getCastrelMulticastAddress();
    const bool defaults = d.getMulticastPort() == d.getDefaultMulticastPort() &&
                          address == imp::RtpImp::CastrelDefaultAddress() &&
                          d.getTtl() == imp::RtpImp::DefaultTtl() && !d.getAutostart();
    if (!defaults) {
      setting(CreateSetting("multicastIP", address));
      setting(CreateSetting("multicastPort", d.getMulticastPort()));
      setting(CreateSetting("multicastTTL", d.getTtl()));
      setting(CreateSetting("multicastContinuallyStream", d.getAutostart()));
    }
  }
}

void StreamConfigurationCommand::ConfigureEncoderSpecificSettingsForAllStreams(
    VideoStreamConfigurator& cfg, bool fill_bitrate) const {
  for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
    SD& d = cfg.streams.video.at(t);
    if (d.getEncodingType() == SD::kEncodingH264) {
      if (d.getProfile() == SD::kProfileUnset || d.getProfile() == SD::kProfileInvalid) {
        d.setProfile(SD::kProfileHigh);
        d.setRateControl(SD::kRateCvbr);
      }
      if (d.getGopStructure() == SD::kGopUnset || d.getGopStructure() == SD::kGopInvalid)
        d.setGopStructure(SD::kGopIP);
    }
    if (IsMpeg4OrH264(d) && d.getGop() == 0) {
      int min = 0, max = 0, suggested = 0;
      cfg.GetGopOptions(t, min, max, &suggested);
      d.setGop(suggested);
    }
    if (fill_bitrate && !d.getEncoding().empty() && d.getBitsPerSecond() == 0) {
      int min = 0, max = 0, suggested = 0;
      cfg.GetBitRateOptions(t, min, max, &suggested);
      d.setBitsPerSecond(suggested);
    }
  }
}

void StreamConfigurationCommand::FixSecondaryBitrateSuggestion(
    StreamConfiguration__ConfigurationInfo* info, VideoStreamConfigurator& cfg) const {
  SD& primary = cfg.streams.video.at(tStream::kFirst);
  if (info == nullptr || primary.getFramesPerKiloSecond() == 0 || primary.getImageWidth() == 0 ||
      primary.getImageHeight() == 0 || primary.getEncoding().empty() ||
      primary.getBitsPerSecond() != 0 || info->__sizestreamInfo < 2)
    return;
  auto bitrate_of = [&](int index) -> StreamConfiguration__IntRange* {
    const StreamConfiguration__QueryResult* result = info->streamInfo[index].result;
    if (result == nullptr)
      return nullptr;
    return FindBitrateSetting(result->__sizesettingOptions, result->settingOptions);
  };
  StreamConfiguration__IntRange* first = bitrate_of(0);
  StreamConfiguration__IntRange* second = bitrate_of(1);
  if (first == nullptr || second == nullptr || first->default_ == nullptr ||
      second->default_ == nullptr)
    return;
  primary.setBitsPerSecond(*first->default_);
  int min = 0, max = 0, suggested = 0;
  cfg.GetBitRateOptions(tStream::kSecond, min, max, &suggested);
  primary.setBitsPerSecond(0);
  if (suggested < second->minValue || suggested > second->maxValue)
    throw osa::Exception(std::string("Invalid adjusted secondary bitrate"));
  *second->default_ = suggested;
}

void StreamConfigurationCommand::FillResourceUtilization(
    StreamConfiguration__ResourceUtilization* record, const char* name, float share) const {
  record->resource = context_.new_string(name);
  record->utilizationPct = static_cast<int>(std::ceil(share));
}

void StreamConfigurationCommand::AddResourceUtilization(
    StreamConfiguration__ConfigurationInfo* info, const VideoStreamConfigurator& cfg) const {
  ResourceCollection usage;
  cfg.CheckStreams(usage, false);
  const struct {
    const char* name;
    float share;
  } kEntries[] = {{"ipipe", usage.ipipe},
                  {"dsp", usage.dsp},
                  {"coprocessor", usage.coproc},
                  {"bandwidth", usage.bw},
                  {"cpu", usage.cpu}};
  std::vector<StreamConfiguration__ResourceUtilization> entries;
  for (const auto& e : kEntries) {
    StreamConfiguration__ResourceUtilization record{};
    FillResourceUtilization(&record, e.name, e.share);
    entries.push_back(record);
  }
  // Appended to what the reply holds already.
  for (int i = info->__sizeresourceUtilization - 1; i >= 0; --i)
    entries.insert(entries.begin(), info->resourceUtilization[i]);
  CopyOut(entries, &info->__sizeresourceUtilization, &info->resourceUtilization, [&](int n) {
    return soap_new_StreamConfiguration__ResourceUtilization(context_.getSoap(), n);
  });
}

void StreamConfigurationCommand::GetAllSettingsAndOptions(
    StreamConfiguration__ConfigurationInfo* info,
    const std::vector<std::set<std::string>>& filter_names,
    const VideoStreamConfigurator& cfg) const {
  struct soap* soap = context_.getSoap();
  std::vector<StreamConfiguration__StreamConfigurationInfo> infos;
  for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
    std::vector<StreamConfiguration__Setting> settings;
    std::vector<StreamConfiguration__SettingOptions> options;
    GetSettingsAndOptions(cfg, t, filter_names.at(t), &settings, &options);
    StreamConfiguration__StreamConfigurationInfo entry{};
    entry.stream = Checked(soap_new_StreamConfiguration__StreamID(soap));
    entry.stream->type = context_.new_string("video");
    entry.stream->id = t;
    entry.result = Checked(soap_new_StreamConfiguration__QueryResult(soap));
    CopyOut(settings, &entry.result->__sizesetting, &entry.result->setting,
            [&](int n) { return soap_new_StreamConfiguration__Setting(soap, n); });
    CopyOut(options, &entry.result->__sizesettingOptions, &entry.result->settingOptions,
            [&](int n) { return soap_new_StreamConfiguration__SettingOptions(soap, n); });
    infos.push_back(entry);
  }
  // Written only once both streams are done, so a retry starts clean.
  CopyOut(infos, &info->__sizestreamInfo, &info->streamInfo,
          [&](int n) { return soap_new_StreamConfiguration__StreamConfigurationInfo(soap, n); });
}

void StreamConfigurationCommand::GetAllSettingsFromMgr(
    StreamConfiguration__StreamIDSettingsList* list, const VideoStreamConfigurator& cfg) const {
  struct soap* soap = context_.getSoap();
  std::vector<StreamConfiguration__StreamIDSettings> entries;
  for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
    std::vector<StreamConfiguration__Setting> settings;
    GetSettingsAndOptions(cfg, t, {}, &settings, nullptr);
    StreamConfiguration__StreamIDSettings entry{};
    entry.stream = Checked(soap_new_StreamConfiguration__StreamID(soap));
    entry.stream->type = context_.new_string("video");
    entry.stream->id = t;
    entry.settings = Checked(soap_new_StreamConfiguration__StreamSettings(soap));
    CopyOut(settings, &entry.settings->__sizesetting, &entry.settings->setting,
            [&](int n) { return soap_new_StreamConfiguration__Setting(soap, n); });
    entries.push_back(entry);
  }
  CopyOut(entries, &list->__sizestreamIDSettings, &list->streamIDSettings,
          [&](int n) { return soap_new_StreamConfiguration__StreamIDSettings(soap, n); });
}

void StreamConfigurationCommand::ApplySettings(const StreamConfiguration__StreamSettings* settings,
                                               SD& desc, std::set<std::string>& names) const {
  SetStreamConfigurationLogger(logger_);
  if (settings == nullptr)
    return;
  for (int i = 0; i < settings->__sizesetting; ++i) {
    const StreamConfiguration__Setting& s = settings->setting[i];
    if (s.name != nullptr && !names.insert(s.name).second)
      throw ClientFaultException(std::string(s.name) + ": duplicate setting found");
    ApplySetting(desc, s);
  }
}

tStream::Type StreamConfigurationCommand::GetStreamType(
    const StreamConfiguration__StreamID* stream) {
  if (stream == nullptr || stream->id < tStream::kFirst || stream->id > tStream::kThird)
    throw ClientFaultException("Invalid value for streamID");
  return static_cast<tStream::Type>(stream->id);
}

void StreamConfigurationCommand::GetCurrentConfig(const StreamConfiguration__StreamID* stream,
                                                  StreamConfiguration__QueryResult* result) {
  PerformQuery(GetStreamType(stream), true, nullptr, result);
}

void StreamConfigurationCommand::PerformQuery(const StreamConfiguration__StreamID* stream,
                                              const StreamConfiguration__StreamSettings* filter,
                                              StreamConfiguration__QueryResult* result) {
  PerformQuery(GetStreamType(stream), false, filter, result);
}

void StreamConfigurationCommand::PerformQuery(tStream::Type t, bool current,
                                              const StreamConfiguration__StreamSettings* filter,
                                              StreamConfiguration__QueryResult* result) {
  imp::StreamConfigurationImp* imp = imp::StreamConfigurationImp::Get();
  auto cfg = imp->CreateStreamConfigurator(static_cast<tStream::Type>(current ? t + 1 : t),
                                           ResourceCollection::EMPTY);
  if (current)
    ClearStreamsWithoutProfiles(cfg->streams.video);
  std::set<std::string> names;
  if (filter != nullptr)
    ApplySettings(filter, cfg->streams.video.at(t), names);
  std::vector<StreamConfiguration__Setting> settings;
  std::vector<StreamConfiguration__SettingOptions> options;
  GetSettingsAndOptions(*cfg, t, names, current ? &settings : nullptr, &options);
  if (!current && filter != nullptr) {
    for (int i = 0; i < filter->__sizesetting; ++i)
      settings.push_back(filter->setting[i]);
  }
  struct soap* soap = context_.getSoap();
  CopyOut(settings, &result->__sizesetting, &result->setting,
          [&](int n) { return soap_new_StreamConfiguration__Setting(soap, n); });
  CopyOut(options, &result->__sizesettingOptions, &result->settingOptions,
          [&](int n) { return soap_new_StreamConfiguration__SettingOptions(soap, n); });
}

void StreamConfigurationCommand::PopulateStreamDescription(
    const StreamConfiguration__StreamSettings* settings, tStream::Type, SD& desc) const {
  std::set<std::string> names;
  ApplySettings(settings, desc, names);
}

void StreamConfigurationCommand::SaveSettings(const StreamConfiguration__StreamID* stream,
                                              const StreamConfiguration__StreamSettings* settings) {
  imp::StreamConfigurationImp* imp = imp::StreamConfigurationImp::Get();
  const tStream::Type t = GetStreamType(stream);
  auto cfg = imp->CreateStreamConfigurator(t, ResourceCollection::EMPTY);
  cfg->streams.name.clear();
  PopulateStreamDescription(settings, t, cfg->streams.video.at(t));
  imp->SaveConfiguration(cfg);
}

void StreamConfigurationCommand::GetAllSettings(StreamConfiguration__StreamIDSettingsList* list) {
  auto cfg = imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(
      static_cast<tStream::Type>(3), ResourceCollection::EMPTY);
  GetAllSettingsFromMgr(list, *cfg);
}

void StreamConfigurationCommand::GetAllCurrentConfig(StreamConfiguration__ConfigurationInfo* info) {
  PerformAllQuery(true, nullptr, info);
}

void StreamConfigurationCommand::QueryAllOptions(
    const StreamConfiguration__StreamIDSettingsList* list,
    StreamConfiguration__ConfigurationInfo* info) {
  PerformAllQuery(false, list, info);
}

void StreamConfigurationCommand::PerformAllQuery(
    bool current, const StreamConfiguration__StreamIDSettingsList* list,
    StreamConfiguration__ConfigurationInfo* info) {
  auto cfg = imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(
      static_cast<tStream::Type>(current ? 3 : 0), ResourceCollection::EMPTY);
  if (current)
    ClearStreamsWithoutProfiles(cfg->streams.video);
  std::vector<std::set<std::string>> names(2);
  if (list != nullptr) {
    const auto* begin = list->streamIDSettings;
    const auto* end = begin + std::max(list->__sizestreamIDSettings, 0);
    for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
      const auto* entry =
          std::find_if(begin, end, [t](const auto& e) { return IsVideoStreamEntry(e, t); });
      if (entry != end && entry->settings != nullptr)
        ApplySettings(entry->settings, cfg->streams.video.at(t), names[t]);
    }
  }
  ConfigureEncoderSpecificSettingsForAllStreams(*cfg, false);
  try {
    GetAllSettingsAndOptions(info, names, *cfg);
  } catch (const std::exception& e) {
    logger_->Information("%s failed with exception '%s', trying to adjust bitrates",
                         "GetAllSettingsAndOptions", e.what());
    cfg->AdjustBitrates();
    GetAllSettingsAndOptions(info, names, *cfg);
  }
  FixSecondaryBitrateSuggestion(info, *cfg);
  AddResourceUtilization(info, *cfg);
}

void StreamConfigurationCommand::SaveAllSettings(
    const StreamConfiguration__StreamIDSettingsList* list) {
  imp::StreamConfigurationImp* imp = imp::StreamConfigurationImp::Get();
  auto cfg =
      imp->CreateStreamConfigurator(static_cast<tStream::Type>(0), ResourceCollection::EMPTY);
  cfg->streams.name.clear();
  if (list != nullptr) {
    for (int i = 0; i < list->__sizestreamIDSettings; ++i) {
      const StreamConfiguration__StreamIDSettings& entry = list->streamIDSettings[i];
      if (entry.settings == nullptr)
        throw ClientFaultException("settings element was missing");
      if (entry.stream == nullptr)
        throw ClientFaultException("stream element was missing");
      std::set<std::string> names;
      ApplySettings(entry.settings, cfg->streams.video.at(entry.stream->id), names);
    }
  }
  ConfigureEncoderSpecificSettingsForAllStreams(*cfg, true);
  try {
    TrySaveConfiguration(*imp, cfg);
  } catch (const osa::Exception& e) {
    logger_->Information("SaveConfiguration failed with exception '%s', trying to adjust bitrates",
                         e.what());
    cfg->AdjustBitrates();
    try {
      TrySaveConfiguration(*imp, cfg);
    } catch (const osa::Exception& again) {
      logger_->Information("SaveConfiguration failed with exception '%s' after adjusting bitrates",
                           again.what());
      throw;
    }
  }
}

void StreamConfigurationCommand::TrySaveConfiguration(
    imp::StreamConfigurationImp& imp, std::unique_ptr<VideoStreamConfigurator>& cfg) const {
  ResourceCollection usage;
  if (cfg->CheckStreams(usage, true) != 0) {
    logger_->Debug("Initial CheckStreams failed");
    throw ClientFaultException("Invalid configuration");
  }
  for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
    SD& d = cfg->streams.video.at(t);
    const std::string token = onvif::MediaHelper::GetVideoTokenFromStreamType(t);
    onvif::MediaProfiles profiles;
    if (d.isFullySpecified()) {
      profiles.AddVideoEncoderConfiguration(token, token);
      continue;
    }
    profiles.RemoveVideoEncoderConfiguration(token);
    d.setEncoding("JPEG");
    std::list<VideoStreamConfigurator::tDim> dims;
    cfg->GetFullImageDimensionOptions(t, dims);
    if (!dims.empty()) {
      d.setImageWidth(dims.front().width);
      d.setImageHeight(dims.front().height);
      d.setSensorSettingId(-1);
    }
    std::list<int> rates;
    cfg->GetFullFrameRateOptions(t, rates);
    if (!rates.empty())
      d.setFramesPerKiloSecond(rates.back());
    int min = 0, max = 0;
    cfg->GetFullBitRateOptions(SD::kEncodingJpeg, min, max, nullptr);
    d.setBitsPerSecond(min);
  }
  onvif::MediaHelper::ApplyVideoSourceMode(*cfg,
                                           onvif::MediaHelper::GetActiveVideoSourceMode(*cfg));
  imp.SaveConfiguration(cfg);
}

void StreamConfigurationCommand::GetPresets(StreamConfiguration__PresetList* presets) {
  const core::Logger* log = core::Logger::GetLogger("GetPresets");
  imp::StreamConfigurationImp* imp = imp::StreamConfigurationImp::Get();
  core::IniFile file;
  std::list<std::string> groups;
  imp->ReadPresetsIni(file, groups);
  log->Trace("There are %u presets", static_cast<unsigned>(groups.size()));
  struct soap* soap = context_.getSoap();
  std::vector<StreamConfiguration__Preset> entries;
  for (const std::string& group : groups) {
    log->Trace("Returning preset at %s", group.c_str());
    auto cfg = imp->LoadPresets(file, group);
    ResourceCollection usage;
    const int r = cfg->CheckStreams(usage, true);
    if (r == VideoStreamConfigurator::kInvalid)
      continue;
    StreamConfiguration__Preset preset{};
    preset.descriptiveName = context_.new_string(PresetName(file, group));
    preset.valid = r == VideoStreamConfigurator::kValid;
    preset.streamSettings = Checked(soap_new_StreamConfiguration__StreamIDSettingsList(soap));
    GetAllSettingsFromMgr(preset.streamSettings, *cfg);
    entries.push_back(preset);
  }
  CopyOut(entries, &presets->__sizepreset, &presets->preset,
          [&](int n) { return soap_new_StreamConfiguration__Preset(soap, n); });
}

std::string StreamConfigurationCommand::GetCurrentPresetName() {
  core::Logger* log = core::Logger::GetLogger("GetCurrentPresetName");
  imp::StreamConfigurationImp* imp = imp::StreamConfigurationImp::Get();
  core::IniFile file;
  std::list<std::string> groups;
  imp->ReadPresetsIni(file, groups);
  auto current =
      imp->CreateStreamConfigurator(static_cast<tStream::Type>(3), ResourceCollection::EMPTY);
  ConfigureEncoderSpecificSettingsForAllStreams(*current, true);
  for (const std::string& group : groups) {
    log->Trace("Testing against preset at %s", group.c_str());
    auto preset = imp->LoadPresets(file, group);
    ConfigureEncoderSpecificSettingsForAllStreams(*preset, true);
    bool all = true;
    for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
      const SD& mine = current->streams.video.at(t);
      const SD& theirs = preset->streams.video.at(t);
      if (!mine.Matches(theirs)) {
        log->Trace("Stream %d does not match", static_cast<int>(t));
        if (log->IsTraceEnabled()) {
          mine.LogStreamDescription(log);
          theirs.LogStreamDescription(log);
        }
        all = false;
        break;
      }
    }
    if (all) {
      log->Trace("Match");
      return PresetName(file, group);
    }
  }
  return "custom";
}

}  // namespace tavik::vorlan
