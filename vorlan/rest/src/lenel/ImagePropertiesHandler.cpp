#include "tavik/vorlan/lenel/ImagePropertiesHandler.h"

#include <string>

#include "lenel/CgiText.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/lenel/VersionHandler.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"

namespace tavik::vorlan::lenel {

namespace {
using Properties = VideoPropertiesHandlerImp::VideoProperties;
constexpr int kNeutral = 50;
}  // namespace

ImagePropertiesHandler::ImagePropertiesHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-ImagePropertiesHandler",
                       std::string(kCgiPrefix) + "imageproperties") {}

void ImagePropertiesHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse& response) {
  int brightness = kNeutral;
  if (auto* provider = GetEnv()->TrySummonImpAs<VideoPropertiesHandlerImp>()) {
    int mode = 0;
    int value = 0;
    if (provider->GetVideoProperties().getProperty(Properties::kBrightness, &mode, &value))
      brightness = value;
  }
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("brightness=" + std::to_string(brightness));
}

void ImagePropertiesHandler::HandlePost(const inet::HttpRequest& request,
                                        inet::HttpResponse& response) {
  auto* provider = GetEnv()->TrySummonImpAs<VideoPropertiesHandlerImp>();
  if (provider == nullptr)
    throw rest::RestInvalidOperationException("No provider available");
  const std::optional<std::string> text = FormOrQuery(request, "brightness");
  if (!text)
    throw rest::RestInvalidOperationException("Missing parameter : brightness");
  int value = 0;
  if (!ScanInt(text->c_str(), value) || value < 0 || value > 100)
    throw rest::RestInvalidOperationException("Invalid parameter : brightness");
  GetLogger()->Debug("Desired brightness: %s", text->c_str());
  Properties properties;
  properties.setProperty(Properties::kBrightness, value == kNeutral ? 1 : 0, value);
  provider->SetVideoProperties(properties);
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("OK");
}

namespace {
const rest::RestHandlerRegistration<ImagePropertiesHandler> kRegistration;
}  // namespace

}  // namespace tavik::vorlan::lenel
