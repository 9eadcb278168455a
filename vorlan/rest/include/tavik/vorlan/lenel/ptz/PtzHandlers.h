#pragma once

#include "tavik/vorlan/rest/IRestHttpHandler.h"

// The access-control system's PTZ resources under "ptz/": a relative step and
// a timed continuous move of the pan/tilt head through the web service's
// positioning object, always with priority 300; the other resources refuse
// every request with "Invalid action". Parameters are scanned integers; a
// refused parameter moves nothing.
namespace tavik::vorlan::lenel::ptz {

// The priority of every command of these resources.
inline constexpr int kPtzPriority = 300;

// GET: "pan" and "tilt" (both required) in thousandths of a degree added to
// the axes' current positions; "Missing parameter" or "Invalid parameter"
// (not an integer, or a target beyond the int range).
class RelativePositionHandler : public rest::IRestHttpHandler {
 public:
  explicit RelativePositionHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

// GET: velocities "pan" and "tilt" (each 0 when absent) for 10 seconds; both
// axes are always commanded.
class ContinuousMoveHandler : public rest::IRestHttpHandler {
 public:
  explicit ContinuousMoveHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

// GET logs "operation not supported" at warning level and refuses.
class AbsolutePositionHandler : public rest::IRestHttpHandler {
 public:
  explicit AbsolutePositionHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

class FocusHandler : public rest::IRestHttpHandler {
 public:
  explicit FocusHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

class ZoomHandler : public rest::IRestHttpHandler {
 public:
  explicit ZoomHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

class PresetHandler : public rest::IRestHttpHandler {
 public:
  explicit PresetHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

// GET is handled as POST; POST refuses.
class IrisHandler : public rest::IRestHttpHandler {
 public:
  explicit IrisHandler(const ConstructorArgs& args);
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

}  // namespace tavik::vorlan::lenel::ptz
