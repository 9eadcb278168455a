#include "tavik/vorlan/VideoOutputCommand.h"

#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/CastrelUtil.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/FrameRate.h"
#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {

namespace {

constexpr int kPreAlarmSeconds = 30;
constexpr unsigned kRefreshIntervalSeconds = 900;

unsigned* NewUnsigned(struct soap* soap, unsigned value) {
  unsigned* p = soap_new_unsignedInt(soap);
  *p = value;
  return p;
}

std::string Text(const char* text) {
  return text != nullptr ? text : "(null)";
}

std::string Number(const unsigned* value) {
  return value != nullptr ? std::to_string(*value) : "(null)";
}

// One line for the debug log: the compatability resolution and the video
// quality the request gives.
std::string Describe(const VideoOutput__StreamParameters* request) {
  std::string line = "resolution ";
  const VideoOutput__Resolution* resolution =
      request != nullptr && request->compatability != nullptr ? request->compatability->resolution
                                                              : nullptr;
  if (resolution != nullptr) {
    line += "(" + std::to_string(static_cast<int>(resolution->__item)) + ", " +
            Number(resolution->width) + ", " + Number(resolution->height) + ")";
  } else {
    line += "(null)";
  }
  line += ", videoQuality ";
  const VideoOutput__VideoQuality* quality = request != nullptr ? request->videoQuality : nullptr;
  if (quality != nullptr) {
    line += "(framerate " + Text(quality->framerate) + ", format " + Text(quality->format) +
            ", videosize " + std::to_string(quality->videosize) + ", tvformat " +
            std::to_string(quality->tvformat) + ", customResWidth " +
            Number(quality->customResWidth) + ", customResHeight " +
            Number(quality->customResHeight) + ", gop " + Text(quality->gop) + ")";
  } else {
    line += "(null)";
  }
  return line;
}

}  // namespace

std::string ForwardedRequesterAddress(struct soap* soap) {
  if (soap == nullptr || soap->proxy_from == nullptr)
    return std::string();
  return CastrelUtil::LastForwardedAddress(soap->proxy_from);
}

VideoOutputCommand::VideoOutputCommand(const char* loggerName, struct soap* soap,
                                       const char* namespaceId)
    : SoapCommand(loggerName, soap, namespaceId) {}

VideoOutputCommand::~VideoOutputCommand() = default;

void VideoOutputCommand::init_StreamParameters(VideoOutput__StreamParameters* record) const {
  record->streamSession = soap_new_VideoOutput__StreamSession(soap);
  record->compatability = soap_new_VideoOutput__Compatibility(soap);
  record->compatability->resolution = soap_new_VideoOutput__Resolution(soap);
  record->videoQuality = soap_new_VideoOutput__VideoQuality(soap);
  record->preAlarmDurationInManualRecord = kPreAlarmSeconds;
  VideoOutput__StreamSession* session = record->streamSession;
  session->startTime = context.new_string("NOW");
  session->endTime = context.new_string("INFINITE");
  session->iFrameOnly = 0;
  session->refreshInterval = kRefreshIntervalSeconds;
}

void VideoOutputCommand::FillStreamParameters(VideoOutput__StreamParameters* record,
                                              const StreamDescription& stream) const {
  init_StreamParameters(record);
  VideoOutput__VideoQuality* quality = record->videoQuality;
  quality->framerate =
      context.new_string(SoapContext::WriteDecimal(stream.getFramesPerKiloSecond() / 1000.0));
  quality->bitrate = stream.getBitsPerSecond();
  std::string format = stream.getEncoding();
  CastrelUtil::EncodingSelvaneToCastrel(format);
  quality->format = context.new_string(format);
  quality->gop = context.new_string(std::to_string(stream.getGop()));

  const auto width = static_cast<unsigned>(stream.getImageWidth());
  const auto height = static_cast<unsigned>(stream.getImageHeight());
  VideoOutput__Resolution* resolution = record->compatability->resolution;
  resolution->width = NewUnsigned(soap, width);
  resolution->height = NewUnsigned(soap, height);
  int value = 0;
  int tvformat = CastrelUtil::kNoSizeClass;
  int videosize = CastrelUtil::kNoSizeClass;
  if (CastrelUtil::SetResolution(width, height, &value, tvformat, videosize)) {
    resolution->__item = static_cast<VideoOutput__RESOLUTIONS>(value);
  } else {
    record->compatability = nullptr;
    quality->customResHeight = NewUnsigned(soap, height);
    quality->customResWidth = NewUnsigned(soap, width);
  }
  // -1 goes out with all bits set.
  quality->tvformat = static_cast<unsigned>(tvformat);
  quality->videosize = static_cast<unsigned>(videosize);
}

VideoOutput__StreamParameters* VideoOutputCommand::CreateStreamParameters(
    const StreamDescription& stream) const {
  auto* record = soap_new_VideoOutput__StreamParameters(soap);
  FillStreamParameters(record, stream);
  return record;
}

bool VideoOutputCommand::DoStreamsMatch(const StreamDescription& stream,
                                        const VideoOutput__StreamParameters& request) const {
  const VideoOutput__Resolution* resolution =
      request.compatability != nullptr ? request.compatability->resolution : nullptr;
  const VideoOutput__VideoQuality* quality = request.videoQuality;
  if (quality == nullptr && resolution == nullptr)
    return false;
  const auto width = static_cast<unsigned>(stream.getImageWidth());
  const auto height = static_cast<unsigned>(stream.getImageHeight());
  if (quality != nullptr) {
    // Through the frame-rate helper: plain truncation of 29.97 x 1000 gives
    // 29969 and would never meet a 29970 stream.
    const double framerate =
        quality->framerate != nullptr ? SoapContext::ParseDecimal(quality->framerate) : 0.0;
    if (FramesPerKiloSecond(framerate) != stream.getFramesPerKiloSecond())
      return false;
    if (quality->format != nullptr) {
      std::string encoding = stream.getEncoding();
      CastrelUtil::EncodingSelvaneToCastrel(encoding);
      if (encoding != quality->format)
        return false;
    }
    if (static_cast<int>(quality->videosize) != CastrelUtil::kNoSizeClass) {
      return CastrelUtil::IsAcceptable(width, height, static_cast<int>(quality->tvformat),
                                       static_cast<int>(quality->videosize));
    }
    return quality->customResWidth != nullptr && quality->customResHeight != nullptr &&
           *quality->customResWidth == width && *quality->customResHeight == height;
  }
  if (resolution->width != nullptr && resolution->height != nullptr)
    return *resolution->width == width && *resolution->height == height;
  return CastrelUtil::IsAcceptable(width, height, static_cast<int>(resolution->__item));
}

const StreamDescription& VideoOutputCommand::FindMatchingStream(
    const VideoOutput__StreamParameters* request,
    const std::list<StreamDescription>& streams) const {
  if (logger->IsEnabled(core::Logger::kDebug))
    logger->Debug("Attempting to find matching stream for %s", Describe(request).c_str());
  if (streams.empty())
    throw ServerFaultException("No video stream is configured");
  if (request != nullptr &&
      (request->compatability != nullptr || request->videoQuality != nullptr)) {
    for (const auto& stream : streams) {
      if (DoStreamsMatch(stream, *request))
        return stream;
    }
    logger->Debug("Unable to find matching stream, returning the first MPEG4 stream instead");
    return FindMpeg4Stream(streams);
  }
  logger->Debug("No stream configuration specified, defaulting to first");
  return streams.front();
}

const StreamDescription& VideoOutputCommand::FindMpeg4Stream(
    const std::list<StreamDescription>& streams) {
  for (const auto& stream : streams) {
    if (stream.getEncoding() == "MPEG4")
      return stream;
  }
  throw ClientFaultException("Unable to find suitable MPEG4 stream");
}

const char* VideoOutputCommand::GetUnicastTransportUrl(
    const VideoOutput__StreamSession* session) const {
  if (session == nullptr || session->transportURL == nullptr)
    return nullptr;
  if (session->transportUrlUseSourceAddress == nullptr ||
      *session->transportUrlUseSourceAddress == 0)
    return session->transportURL;
  const std::string address = ForwardedRequesterAddress(soap);
  if (address.empty())
    return session->transportURL;
  return context.new_string(CastrelUtil::ReplaceIpAddress(session->transportURL, address));
}

}  // namespace tavik::vorlan
