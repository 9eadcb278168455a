#pragma once

#include <optional>
#include <string>

#include "tavik/vorlan/lenel/VideoPropertiesHelper.h"
#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::vorlan::lenel {

// "videoproperties": GET answers the primary stream's seven encoder values
// as "name=value" lines; POST fits the requested values ("encoding",
// "resolution", "profile", "framerate", "bitrate", "gop", "gopstructure")
// to what the camera offers beside its other streams and saves them.
//
// Every POST starts from the stored configuration, so changes made through
// other services since the last POST are kept.
class VideoPropertiesHandler : public rest::IRestHttpHandler {
 public:
  explicit VideoPropertiesHandler(const ConstructorArgs& args);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  // Refusals (405): "Invalid parameter : <name>", "Invalid configuration :
  // <name>", "Missing parameter : resolution", and "Invalid configuration"
  // when the result cannot be saved. A refusal stores nothing.
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;

  // One step of a POST each, on the helper's current configurator; the
  // parameter's text, or none when it is absent.
  void ConfigureEncodingOption(const std::optional<std::string>& text);
  void ConfigureResolution(const std::optional<std::string>& text);
  void ConfigureEncodingProfile(const std::optional<std::string>& text);
  void ConfigureFrameRate(const std::optional<std::string>& text);
  void ConfigureBitRate(const std::optional<std::string>& text);
  void ConfigureGop(const std::optional<std::string>& text);
  void ConfigureGopStructure(const std::optional<std::string>& text);

 private:
  // Logs what was asked for; false (after logging) when it is absent.
  bool Desired(const char* name, const std::optional<std::string>& text) const;

  VideoPropertiesHelper helper_;
};

}  // namespace tavik::vorlan::lenel
