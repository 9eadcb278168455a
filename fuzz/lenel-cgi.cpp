// Query strings and form bodies of the access-control system's text CGI, read
// by the HTTP parser and handed to its handlers: the first byte picks the
// resource, the rest is "query\nbody" (for "version", the firmware version).
// The picture adjustments keep what they are given; the pan/tilt head is an
// in-process pair of axes; the video properties' checks see every parameter.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/ParserException.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/lenel/ImagePropertiesHandler.h"
#include "tavik/vorlan/lenel/VersionHandler.h"
#include "tavik/vorlan/lenel/VideoPropertiesHelper.h"
#include "tavik/vorlan/lenel/ptz/PtzHandlers.h"

namespace {

using namespace tavik;
using vorlan::lenel::VideoPropertiesHelper;

class Axis : public interfaces::IAxisProvider {
 public:
  Axis(int min, int max) : min_(min), max_(max) {}
  void SetPosition(int position, int) override { position_ = position; }
  void SetPositionAtSpeed(int position, double, int) override { position_ = position; }
  int GetPosition() const override { return position_; }
  void SetRelativeVelocity(double velocity, int) override { velocity_ = velocity; }
  double GetRelativeVelocity() const override { return velocity_; }
  int GetMinPosition() const override { return min_; }
  int GetMaxPosition() const override { return max_; }
  void Cancel() override { velocity_ = 0.0; }

 private:
  int min_;
  int max_;
  int position_ = 359500;
  double velocity_ = 0.0;
};

class Adjustments : public vorlan::VideoPropertiesHandlerImp {
 public:
  VideoProperties GetVideoProperties() const override { return kept_; }
  void SetVideoProperties(const VideoProperties& properties) const override { kept_ = properties; }
  void ResetVideoProperties() const override {}

 private:
  mutable VideoProperties kept_;
};

struct Handlers {
  vorlan::lenel::VersionHandler* version;
  vorlan::rest::IRestHttpHandler* image;
  vorlan::rest::IRestHttpHandler* relative;
  vorlan::rest::IRestHttpHandler* continuous;
  vorlan::rest::IRestHttpHandler* iris;
};

Handlers Setup() {
  core::IniFile settings;
  settings.SetValue("Device/ReadOnly", "FirmwareVersion", "1.2.3.4");
  auto* env = new vorlan::VorlanEnv(settings, nullptr);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::VideoPropertiesHandlerImp>(), new Adjustments);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::PositioningImp>(),
              new vorlan::imp::PositioningImp(new Axis(0, 359999), new Axis(-90000, 90000), env));
  vorlan::rest::IRestHttpHandler::ConstructorArgs args;
  args.env = env;
  return {new vorlan::lenel::VersionHandler(args), new vorlan::lenel::ImagePropertiesHandler(args),
          new vorlan::lenel::ptz::RelativePositionHandler(args),
          new vorlan::lenel::ptz::ContinuousMoveHandler(args),
          new vorlan::lenel::ptz::IrisHandler(args)};
}

void CheckVideoProperties(const inet::HttpRequest& request) {
  auto text = [&](const char* name) -> std::string {
    const char* value = request.GetFormOrQueryParameter(name);
    return value != nullptr ? value : "";
  };
  vorlan::lenel::ImageDimensions dimensions;
  int value = 0;
  VideoPropertiesHelper::IsEncodingTypeValid(text("encoding"));
  if (VideoPropertiesHelper::IsResolutionValid(text("resolution"), dimensions) &&
      (dimensions.width <= 0 || dimensions.height <= 0))
    __builtin_trap();
  VideoPropertiesHelper::IsEncodingProfileValid(text("profile"));
  VideoPropertiesHelper::IsFrameRatePksValid(text("framerate"), value);
  VideoPropertiesHelper::IsBitRateValid(text("bitrate"), value);
  if (VideoPropertiesHelper::IsGopValid(text("gop"), value) && (value < 1 || value > 99))
    __builtin_trap();
  VideoPropertiesHelper::IsGopStructureValid(text("gopstructure"));
  VideoPropertiesHelper::FormatFrameRate(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Handlers handlers = Setup();
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int pick = data[0] % 6;
  if (pick == 0) {
    core::IniFile settings;
    settings.SetValue("Device/ReadOnly", "FirmwareVersion", text);
    handlers.version->GetVersion(settings);
    return 0;
  }
  const std::size_t split = text.find('\n');
  const std::string query = text.substr(0, split);
  const std::string body = split == std::string::npos ? "" : text.substr(split + 1);
  const char* const paths[] = {
      "",         "imageproperties", "ptz/relativeposition", "ptz/continuousmove",
      "ptz/iris", "videoproperties"};
  std::ostringstream raw;
  raw << (data[0] & 0x80 ? "GET " : "POST ") << vorlan::lenel::kCgiPrefix << paths[pick] << '?'
      << query << " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      << "Content-Length: " << body.size() << "\r\n\r\n"
      << body;
  inet::HttpRequest request;
  try {
    std::istringstream in(raw.str());
    inet::HttpParser().Parse(in, request);
  } catch (const inet::ParserException&) {
    return 0;
  }
  inet::HttpResponse response;
  switch (pick) {
    case 1:
      handlers.image->HandleHttpRequest(request, response);
      break;
    case 2:
      handlers.relative->HandleHttpRequest(request, response);
      break;
    case 3:
      handlers.continuous->HandleHttpRequest(request, response);
      break;
    case 4:
      handlers.iris->HandleHttpRequest(request, response);
      break;
    default:
      CheckVideoProperties(request);
      break;
  }
  return 0;
}
