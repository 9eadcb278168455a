// The media helper's video encoder configurations: the primary and the
// secondary stream as ONVIF records and as the maker's records, both ways.
#include <memory>
#include <string>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/onvif/MediaHelper.h"

namespace tavik::vorlan::onvif {

namespace {

using SD = StreamDescription;

template <class T>
T* Alloc(const SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

std::string QualityGroup(const std::string& token) {
  return std::string(MediaHelper::kVideoEncoderConfigurationPrefix) + token;
}

}  // namespace

void MediaHelper::GetVideoEncoderConfiguration(const std::string& token,
                                               const VideoStreamConfigurator& cfg,
                                               tt__VideoEncoderConfiguration** record,
                                               bool mustExist) {
  const tStream::Type type = GetStreamTypeFromVideoToken(token);
  if (type < 0) {
    if (mustExist)
      throw Fault::Generate(Fault::NoConfig);
    return;
  }
  const SD& stream = cfg.streams.video.at(static_cast<std::size_t>(type));
  if (*record == nullptr)
    *record = Alloc<tt__VideoEncoderConfiguration>(context_);
  tt__VideoEncoderConfiguration& out = **record;
  out.UseCount = GetVideoEncoderUseCount(token);
  out.Quality = static_cast<float>(GetQuality(token));
  out.Name = context_->new_string(
      GetName(kVideoEncoderConfigurationPrefix, token,
              type == tStream::kFirst ? "Primary Stream" : "Secondary Stream"));
  switch (stream.getEncodingType()) {
    case SD::kEncodingMpeg4:
      out.Encoding = tt__VideoEncoding__MPEG4;
      break;
    case SD::kEncodingH264:
      out.Encoding = tt__VideoEncoding__H264;
      break;
    case SD::kEncodingJpeg:
    case SD::kEncodingMjpeg:
      out.Encoding = tt__VideoEncoding__JPEG;
      break;
    default:
      throw osa::Exception("Unable to map encodingType %d",
                           static_cast<int>(stream.getEncodingType()));
  }
  out.token = context_->new_string(token);
  out.Resolution = Alloc<tt__VideoResolution>(context_);
  out.Resolution->Width = stream.getImageWidth();
  out.Resolution->Height = stream.getImageHeight();
  out.RateControl = Alloc<tt__VideoRateControl>(context_);
  if (cfg.frameSource() == nullptr) {
    logger_->Error("ONVIF: Cannot determine video sensor mode because no frame source.");
    return;
  }
  const int sensor = GetMaxFrameratePerKSec(cfg);
  const int rate = stream.getFramesPerKiloSecond();
  out.RateControl->FrameRateLimit = sensor / 1000;
  out.RateControl->EncodingInterval = rate > 0 ? sensor / rate : sensor;
  out.RateControl->BitrateLimit = stream.getBitsPerSecond() / 1000;
  if (stream.getEncodingType() == SD::kEncodingH264) {
    out.H264 = Alloc<tt__H264Configuration>(context_);
    out.H264->GovLength = stream.getGop();
    out.H264->H264Profile =
        static_cast<tt__H264Profile>(ToOnvifH264Profile(static_cast<int>(stream.getProfile())));
  }
  out.Multicast = GetMulticastConfiguration(stream);
  out.SessionTimeout =
      context_->new_string(Duration(static_cast<int>(GetSessionTimeout()), 0).ToString());
}

void MediaHelper::GetVideoEncoderConfiguration(const std::string& token,
                                               tt__VideoEncoderConfiguration** record,
                                               bool mustExist) {
  GetVideoEncoderConfiguration(token, *CreateVideoStreamConfigurator(), record, mustExist);
}

void MediaHelper::GetVideoEncoderConfigurations(int& count, tt__VideoEncoderConfiguration*& array) {
  const std::unique_ptr<VideoStreamConfigurator> cfg = CreateVideoStreamConfigurator();
  count = 0;
  array = nullptr;
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    if (!cfg->streams.video.at(static_cast<std::size_t>(type)).isConfigured())
      continue;
    array = static_cast<tt__VideoEncoderConfiguration*>(
        context_->Realloc(array, sizeof(tt__VideoEncoderConfiguration) * count,
                          sizeof(tt__VideoEncoderConfiguration) * (count + 1)));
    tt__VideoEncoderConfiguration* slot = &array[count++];
    GetVideoEncoderConfiguration(GetVideoTokenFromStreamType(type), *cfg, &slot, true);
  }
}

void MediaHelper::GetVideoEncoderConfiguration(const std::string& token,
                                               const VideoStreamConfigurator& cfg,
                                               vxm__VantrelConfiguration** record, bool mustExist) {
  const tStream::Type type = GetStreamTypeFromVideoToken(token);
  if (type < 0) {
    if (mustExist)
      throw Fault::Generate(Fault::NoConfig);
    return;
  }
  const SD& stream = cfg.streams.video.at(static_cast<std::size_t>(type));
  if (*record == nullptr)
    *record = Alloc<vxm__VantrelConfiguration>(context_);
  vxm__VantrelConfiguration& out = **record;
  out.token = context_->new_string(token);
  out.DSCP = Alloc<int>(context_);
  *out.DSCP = static_cast<int>(stream.getRtpValues().dscp);
  out.MaxRTPPacketSize = Alloc<int>(context_);
  *out.MaxRTPPacketSize = static_cast<int>(stream.getRtpValues().mtu);
  out.RateControl = nullptr;
  if (stream.getEncodingType() == SD::kEncodingH264) {
    vxm__RateControlMode mode = vxm__RateControlMode__VBR;
    bool known = true;
    switch (stream.getRateControl()) {
      case SD::kRateVbr:
        mode = vxm__RateControlMode__VBR;
        break;
      case SD::kRateCvbr:
        mode = vxm__RateControlMode__CVBR;
        break;
      case SD::kRateCbr:
        mode = vxm__RateControlMode__CBR;
        break;
      default:
        known = false;
    }
    if (known) {
      out.RateControl = Alloc<vxm__RateControlMode>(context_);
      *out.RateControl = mode;
    }
  }
  out.CastrelSigning = nullptr;
  vxm__CastrelSigningMode signing = vxm__CastrelSigningMode__Off;
  bool shown = true;
  if (stream.getCastrelSigning()) {
    switch (stream.getFrameSigningType()) {
      case SD::kSigningAll:
        signing = vxm__CastrelSigningMode__AllFrames;
        break;
      case SD::kSigningIframe:
        signing = vxm__CastrelSigningMode__IFrames;
        break;
      case SD::kSigningNone:
        signing = vxm__CastrelSigningMode__Off;
        break;
      default:
        shown = false;
    }
  }
  if (shown) {
    out.CastrelSigning = Alloc<vxm__CastrelSigningMode>(context_);
    *out.CastrelSigning = signing;
  }
}

void MediaHelper::GetVideoEncoderConfiguration(const std::string& token,
                                               vxm__VantrelConfiguration*& record, bool mustExist) {
  GetVideoEncoderConfiguration(token, *CreateVideoStreamConfigurator(), &record, mustExist);
}

void MediaHelper::GetVideoEncoderConfigurations(int& count, vxm__VantrelConfiguration*& array) {
  const std::unique_ptr<VideoStreamConfigurator> cfg = CreateVideoStreamConfigurator();
  count = 0;
  array = nullptr;
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    if (!cfg->streams.video.at(static_cast<std::size_t>(type)).isConfigured())
      continue;
    array = static_cast<vxm__VantrelConfiguration*>(
        context_->Realloc(array, sizeof(vxm__VantrelConfiguration) * count,
                          sizeof(vxm__VantrelConfiguration) * (count + 1)));
    vxm__VantrelConfiguration* slot = &array[count++];
    GetVideoEncoderConfiguration(GetVideoTokenFromStreamType(type), *cfg, &slot, true);
  }
}

double MediaHelper::GetQuality(const std::string& token) const {
  const std::string group = QualityGroup(token);
  if (!snapshot_.HasGroup(group))
    throw Fault::Generate(Fault::NoConfig);
  return snapshot_.GetDoubleOrDefault(group, "Quality", 50.0);
}

void MediaHelper::SaveQuality(const std::string& token, double quality) {
  if (!(quality >= 1.0 && quality <= 100.0))
    throw Fault::Generate(Fault::ConfigModify);
  const std::string group = QualityGroup(token);
  if (snapshot_.HasGroup(group))
    WriteAndMerge(group, "Quality", quality);
}

void MediaHelper::SetVideoEncoderConfiguration(const tt__VideoEncoderConfiguration& record) {
  const tStream::Type type = record.token != nullptr ? GetStreamTypeFromVideoToken(record.token)
                                                     : static_cast<tStream::Type>(-1);
  if (type < 0)
    throw Fault::Generate(Fault::NoConfig);
  SetVideoEncoderConfiguration(CreateVideoStreamConfigurator(), type, record);
}

void MediaHelper::SetVideoEncoderConfiguration(std::unique_ptr<VideoStreamConfigurator> cfg,
                                               tStream::Type type,
                                               const tt__VideoEncoderConfiguration& record) {
  SD& stream = cfg->streams.video.at(static_cast<std::size_t>(type));
  switch (record.Encoding) {
    case tt__VideoEncoding__JPEG:
      stream.setEncodingType(SD::kEncodingMjpeg);
      break;
    case tt__VideoEncoding__MPEG4:
      stream.setEncodingType(SD::kEncodingMpeg4);
      break;
    case tt__VideoEncoding__H264:
      stream.setEncodingType(SD::kEncodingH264);
      break;
    default:
      throw osa::Exception("Unable to map Encoding %d", static_cast<int>(record.Encoding));
  }
  SetResolution(type, *cfg, record.Resolution);
  SetRateControl(type, *cfg, record.RateControl);
  SetEncoderSpecificSettings(record, *cfg, type);
  SetMulticastSettings(cfg->streams.video.at(static_cast<std::size_t>(type)), record.Multicast);
  if (record.SessionTimeout != nullptr) {
    double seconds = -1.0;
    try {
      seconds = Duration(std::string(record.SessionTimeout)).ToSeconds();
    } catch (int) {
      // Text that is no duration (a negative one among them) is the client's
      // error, not an unknown one.
    }
    // A negative time-out is no time-out (and no unsigned conversion).
    if (!(seconds >= 0.0 && seconds <= 4294967295.0))
      throw Fault::Generate(Fault::ConfigModify);
    SetSessionTimeout(static_cast<unsigned>(seconds));
  }
  const std::string token = GetVideoTokenFromStreamType(type);
  if (record.Name != nullptr)
    SaveName(kVideoEncoderConfigurationPrefix, token, record.Name);
  SaveQuality(token, record.Quality);
  if (!SaveConfiguration(std::move(cfg)))
    throw Fault::Generate(Fault::ConfigModify);
  logger_->Information("Stream #%d was successfully updated", static_cast<int>(type));
}

void MediaHelper::SetVideoEncoderConfiguration(const vxm__VantrelConfiguration& record) {
  const tStream::Type type = record.token != nullptr ? GetStreamTypeFromVideoToken(record.token)
                                                     : static_cast<tStream::Type>(-1);
  if (type < 0)
    throw Fault::Generate(Fault::NoConfig);
  std::unique_ptr<VideoStreamConfigurator> cfg = CreateVideoStreamConfigurator();
  SD& stream = cfg->streams.video.at(static_cast<std::size_t>(type));
  SetDSCP(stream, record.DSCP);
  SetMaxRTPPacketSize(stream, record.MaxRTPPacketSize);
  int mode = record.RateControl != nullptr ? static_cast<int>(*record.RateControl) : 0;
  SetRateControlMode(stream, record.RateControl != nullptr ? &mode : nullptr);
  int signing = record.CastrelSigning != nullptr ? static_cast<int>(*record.CastrelSigning) : 0;
  SetCastrelSigning(stream, record.CastrelSigning != nullptr ? &signing : nullptr);
  if (!SaveConfiguration(std::move(cfg)))
    throw Fault::Generate(Fault::ConfigModify);
}

void MediaHelper::SetEncoderSpecificSettings(const tt__VideoEncoderConfiguration& record,
                                             VideoStreamConfigurator& cfg, tStream::Type type) {
  SD& stream = cfg.streams.video.at(static_cast<std::size_t>(type));
  switch (record.Encoding) {
    case tt__VideoEncoding__MPEG4:
      if (record.MPEG4 != nullptr)
        SetEncodingGov(type, record.MPEG4->GovLength, cfg);
      else
        stream.setGop(GetSuggestedGop(type, cfg));
      break;
    case tt__VideoEncoding__H264:
      if (record.H264 != nullptr) {
        SetEncodingGov(type, record.H264->GovLength, cfg);
        stream.setProfile(static_cast<SD::tProfileType>(
            ToH264Profile(static_cast<int>(record.H264->H264Profile))));
      } else {
        stream.setProfile(SD::kProfileHigh);
        stream.setGop(GetSuggestedGop(type, cfg));
      }
      break;
    default:
      break;
  }
}

void MediaHelper::SetRateControlMode(StreamDescription& stream, const int* mode) const {
  if (mode == nullptr || stream.getEncodingType() != SD::kEncodingH264)
    return;
  switch (*mode) {
    case vxm__RateControlMode__VBR:
      stream.setRateControl(SD::kRateVbr);
      break;
    case vxm__RateControlMode__CVBR:
      stream.setRateControl(SD::kRateCvbr);
      break;
    case vxm__RateControlMode__CBR:
      stream.setRateControl(SD::kRateCbr);
      break;
    default:
      logger_->Error("RateControlMode (%d) is unrecognized", *mode);
      throw Fault::Generate(Fault::ConfigModify);
  }
}

void MediaHelper::SetCastrelSigning(StreamDescription& stream, const int* signing) {
  if (signing == nullptr)
    return;
  if (*signing == vxm__CastrelSigningMode__IFrames) {
    stream.setFrameSigningType(SD::kSigningIframe);
    stream.setCastrelSigning(true);
  } else if (*signing == vxm__CastrelSigningMode__AllFrames) {
    stream.setFrameSigningType(SD::kSigningAll);
    stream.setCastrelSigning(true);
  } else {
    stream.setFrameSigningType(SD::kSigningNone);
    stream.setCastrelSigning(false);
  }
}

int MediaHelper::ToOnvifH264Profile(int profileType) {
  switch (profileType) {
    case SD::kProfileMain:
      return tt__H264Profile__Main;
    case SD::kProfileHigh:
      return tt__H264Profile__High;
    case SD::kProfileBaseline:
    case SD::kProfileUnset:
    case SD::kProfileInvalid:
      return tt__H264Profile__Baseline;
    default:
      if (profileType >= 5)
        throw osa::Exception("Unable to map H264 profile %d", profileType);
      return tt__H264Profile__Baseline;
  }
}

int MediaHelper::ToOnvifH264Profile(const std::string& profileName) {
  return ToOnvifH264Profile(static_cast<int>(SD::ProfileNameToType(profileName)));
}

int MediaHelper::ToH264Profile(int onvifProfile) {
  switch (onvifProfile) {
    case tt__H264Profile__Baseline:
      return SD::kProfileBaseline;
    case tt__H264Profile__Main:
      return SD::kProfileMain;
    case tt__H264Profile__High:
      return SD::kProfileHigh;
    case tt__H264Profile__Extended:
      core::Logger::GetLogger("MediaHelper")->Warning("Mapping Extended profile to High");
      return SD::kProfileHigh;
    default:
      core::Logger::GetLogger("MediaHelper")
          ->Warning("Unknown tt__H264Profile %d, defaulting to baseline", onvifProfile);
      return SD::kProfileBaseline;
  }
}

}  // namespace tavik::vorlan::onvif
