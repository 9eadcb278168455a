#include "tavik/vorlan/lenel/VideoPropertiesHandler.h"

#include <exception>

#include "lenel/CgiText.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/lenel/VersionHandler.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"

namespace tavik::vorlan::lenel {

namespace {

using SD = StreamDescription;
using Text = std::optional<std::string>;

[[noreturn]] void Refuse(const char* reason, const char* name) {
  throw rest::RestInvalidOperationException(std::string(reason) + " : " + name);
}

}  // namespace

VideoPropertiesHandler::VideoPropertiesHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-VideoPropertiesHandler",
                       std::string(kCgiPrefix) + "videoproperties") {}

bool VideoPropertiesHandler::Desired(const char* name, const Text& text) const {
  if (!text) {
    GetLogger()->Debug("%s not specified", name);
    return false;
  }
  GetLogger()->Debug("Desired %s: %s", name, text->c_str());
  return true;
}

void VideoPropertiesHandler::ConfigureEncodingOption(const Text& text) {
  if (!Desired("encoding", text)) {
    helper_.SetEncodingType();
    return;
  }
  if (!VideoPropertiesHelper::IsEncodingTypeValid(*text))
    Refuse("Invalid parameter", "encoding");
  helper_.SetEncodingType(*text);
}

void VideoPropertiesHandler::ConfigureResolution(const Text& text) {
  if (!Desired("resolution", text))
    Refuse("Missing parameter", "resolution");
  ImageDimensions dimensions;
  if (!VideoPropertiesHelper::IsResolutionValid(*text, dimensions))
    Refuse("Invalid parameter", "resolution");
  if (helper_.SetResolution(dimensions) == 0)
    Refuse("Invalid configuration", "resolution");
}

void VideoPropertiesHandler::ConfigureEncodingProfile(const Text& text) {
  if (!Desired("profile", text)) {
    helper_.SetEncodingProfile();
    return;
  }
  if (!VideoPropertiesHelper::IsEncodingProfileValid(*text))
    Refuse("Invalid parameter", "profile");
  helper_.SetEncodingProfile(*text);
}

void VideoPropertiesHandler::ConfigureFrameRate(const Text& text) {
  if (!Desired("framerate", text)) {
    helper_.SetFramesPerKiloSecond();
    return;
  }
  int fpks = 0;
  if (!VideoPropertiesHelper::IsFrameRatePksValid(*text, fpks))
    Refuse("Invalid parameter", "framerate");
  if (helper_.SetFramesPerKiloSecond(fpks) == 0)
    Refuse("Invalid configuration", "framerate");
}

void VideoPropertiesHandler::ConfigureBitRate(const Text& text) {
  if (!Desired("bitrate", text)) {
    helper_.SetBitRate();
    return;
  }
  int bps = 0;
  if (!VideoPropertiesHelper::IsBitRateValid(*text, bps))
    Refuse("Invalid parameter", "bitrate");
  helper_.SetBitRate(bps);
}

void VideoPropertiesHandler::ConfigureGop(const Text& text) {
  if (!Desired("gop", text)) {
    helper_.SetGop();
    return;
  }
  int gop = 0;
  if (!VideoPropertiesHelper::IsGopValid(*text, gop))
    Refuse("Invalid parameter", "gop");
  helper_.SetGop(gop);
}

void VideoPropertiesHandler::ConfigureGopStructure(const Text& text) {
  if (!Desired("gopstructure", text)) {
    helper_.SetGopStructure();
    return;
  }
  if (!VideoPropertiesHelper::IsGopStructureValid(*text))
    Refuse("Invalid parameter", "gopstructure");
  helper_.SetGopStructure(*text);
}

void VideoPropertiesHandler::HandlePost(const inet::HttpRequest& request,
                                        inet::HttpResponse& response) {
  // From the stored configuration every time: a configurator kept from an
  // earlier request would save its stale quick-view and audio streams over
  // what other services changed since.
  helper_.Reload();
  helper_.ClearStreams();
  ConfigureEncodingOption(FormOrQuery(request, "encoding"));
  ConfigureResolution(FormOrQuery(request, "resolution"));
  ConfigureEncodingProfile(FormOrQuery(request, "profile"));
  ConfigureFrameRate(FormOrQuery(request, "framerate"));
  ConfigureBitRate(FormOrQuery(request, "bitrate"));
  ConfigureGop(FormOrQuery(request, "gop"));
  ConfigureGopStructure(FormOrQuery(request, "gopstructure"));
  try {
    helper_.PrintStreamsConfiguration();
    helper_.SaveConfiguration();
  } catch (const std::exception& e) {
    GetLogger()->Error("Saving the video properties failed: %s", e.what());
    throw rest::RestInvalidOperationException("Invalid configuration");
  }
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("OK");
}

void VideoPropertiesHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse& response) {
  const std::unique_ptr<VideoStreamConfigurator> configurator =
      VideoPropertiesHelper::CreateConfigurator();
  const StreamDescription& primary = configurator->streams.video.at(tStream::kFirst);
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("resolution=" + std::to_string(primary.getImageWidth()) + "x" +
                   std::to_string(primary.getImageHeight()) + "\nframerate=" +
                   VideoPropertiesHelper::FormatFrameRate(primary.getFramesPerKiloSecond()) +
                   "\nbitrate=" + std::to_string(primary.getBitsPerSecond()) +
                   "\nencoding=" + primary.getEncoding() +
                   "\nprofile=" + SD::ProfileTypeToName(primary.getProfile()) +
                   "\ngop=" + std::to_string(primary.getGop()) +
                   "\ngopstructure=" + SD::GopStructureTypeToName(primary.getGopStructure()));
}

namespace {
const rest::RestHandlerRegistration<VideoPropertiesHandler> kRegistration;
}  // namespace

}  // namespace tavik::vorlan::lenel
