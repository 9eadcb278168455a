#pragma once

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::vorlan::lenel {

// "imageproperties": GET answers "brightness=<0..100>" (50 when the picture
// adjustments have no provider), POST sets the brightness through the
// picture adjustments' service object and answers "OK".
class ImagePropertiesHandler : public rest::IRestHttpHandler {
 public:
  explicit ImagePropertiesHandler(const ConstructorArgs& args);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  // Refuses "No provider available" without a provider, "Missing parameter :
  // brightness" and "Invalid parameter : brightness" (not an integer from 0
  // to 100); nothing is stored then.
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

}  // namespace tavik::vorlan::lenel
