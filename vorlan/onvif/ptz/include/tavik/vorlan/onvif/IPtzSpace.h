#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

#include "tavik/vorlan/imp/PositioningImp.h"

struct tt__PTZConfigurationOptions;
struct tt__PTZNode;
struct tt__PTZSpaces;
struct tt__Space1DDescription;
struct tt__Space2DDescription;
struct tt__Vector1D;
struct tt__Vector2D;

namespace tavik::vorlan {
class Duration;
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// One PTZ coordinate space of the ONVIF PTZ service, named by its space URI:
// it knows its limits, describes itself in the PTZ node and configuration
// options replies, checks the vectors of a request against its limits and
// turns valid ones into pan/tilt or lens commands.
//
// Reply records are allocated in the memory of the request being served and
// go with it. The spaces keep no state between calls (but the continuous
// zoom, see VelocityGenericZoomSpace); they are called on the SOAP
// connection thread.
class IPtzSpace {
 public:
  // x is pan (or zoom), y tilt; a one-dimensional space reports y as 0..0.
  struct SpaceLimits {
    float x_min = 0.0f;
    float x_max = 0.0f;
    float y_min = 0.0f;
    float y_max = 0.0f;
  };

  explicit IPtzSpace(const std::string& uri) : uri_(uri) {}
  virtual ~IPtzSpace();
  IPtzSpace(const IPtzSpace&) = delete;
  IPtzSpace& operator=(const IPtzSpace&) = delete;

  // Pan/tilt spaces ask the positioning object on every call.
  virtual SpaceLimits GetLimits() const = 0;
  // Append this space's description to the node's SupportedPTZSpaces or the
  // options' Spaces, creating that record when it is missing.
  virtual void GetNode(SoapContext* ctx, tt__PTZNode* node) const = 0;
  virtual void GetConfigurationOptions(SoapContext* ctx,
                                       tt__PTZConfigurationOptions* options) const = 0;

  const std::string& GetUri() const { return uri_; }

  // Every given coordinate lies in its closed range; a null one is not
  // checked. NaN lies outside.
  bool IsValidPosition(const float* x, const float* y) const;
  // x lies in the closed x range; NaN lies outside.
  bool IsValidPosition(float x) const;

  // The description of this space with its current limits.
  tt__Space2DDescription* Create2DSpace(SoapContext* ctx) const;
  tt__Space1DDescription* Create1DSpace(SoapContext* ctx) const;

  // `value` rounded to `digits` decimal places as fixed formatting of the
  // double rounds it (the float's exact binary value decides halves); 0 for
  // NaN and infinities.
  static float RoundDecimal(float value, int digits);

  // The pan/tilt speed of a home move: no vector gives no speed; a vector
  // naming a space takes that offered speed space, one naming none the
  // configuration's default speed space, and either must be offered
  // (SpaceNotSupported otherwise). The speed is not range-checked.
  imp::PositioningImp::SpeedTuple GetSpeed(const tt__Vector2D* speed, VorlanEnv* env) const;

 protected:
  // The lists of tt:PTZSpaces a space may join.
  enum class SpaceList {
    kAbsolutePanTiltPosition,
    kAbsoluteZoomPosition,
    kRelativePanTiltTranslation,
    kRelativeZoomTranslation,
    kContinuousPanTiltVelocity,
    kContinuousZoomVelocity,
    kPanTiltSpeed,
  };

  // Grows `list` by this space's description (one-dimensional for the zoom
  // lists and the pan/tilt speed list, two-dimensional otherwise). With
  // `home`, also marks the node as supporting a home position.
  void AddToNode(SoapContext* ctx, tt__PTZNode* node, SpaceList list, bool home) const;
  void AddToOptions(SoapContext* ctx, tt__PTZConfigurationOptions* options, SpaceList list) const;

 private:
  void AddTo(SoapContext* ctx, tt__PTZSpaces* spaces, SpaceList list) const;

  std::string uri_;
};

// The seven kinds of space, one per ONVIF use. Moves take the request's PTZ
// control priority and pass it on unchanged; a move with a null vector does
// nothing. The checks return true or throw the space's SOAP fault
// (InvalidPosition, InvalidVelocity or InvalidSpeed); nothing has been
// commanded when a check fails.

class IAbsolutePanTiltSpace : public IPtzSpace {
 public:
  IAbsolutePanTiltSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual void Move(int priority, const tt__Vector2D* position,
                    const imp::PositioningImp::SpeedTuple& speed) const = 0;
  // A new vector in the request's memory, with the space's URI.
  virtual void GetPosition(SoapContext* ctx, tt__Vector2D** out) const = 0;
  virtual bool CheckPosition(const tt__Vector2D* position) const = 0;

  // The home position, kept as "panHome" and "tiltHome" (hundredths of the
  // positioning object's internal units) in the PTZ settings group.
  void SetHomePosition() const;
  // NoHomePosition when "panHome" is absent or empty; a stored text that is
  // not a 32-bit decimal integer throws std::bad_cast before anything moves.
  void GotoHomePosition(const tt__Vector2D* speed, int priority) const;

 protected:
  VorlanEnv* env_;  // Not owned.
};

class IRelativePanTiltSpace : public IPtzSpace {
 public:
  IRelativePanTiltSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual void Move(int priority, const tt__Vector2D* translation,
                    const imp::PositioningImp::SpeedTuple& speed) const = 0;
  virtual bool CheckPosition(const tt__Vector2D* translation) const = 0;

  // A tilt range not centred on zero (beyond 1e-6) becomes plus and minus
  // its width: -10..90 gives -100..100. A centred one stays.
  void ConvertToRelativeTiltLimits(SpaceLimits& limits) const;

 protected:
  VorlanEnv* env_;  // Not owned.
};

class IVelocityPanTiltSpace : public IPtzSpace {
 public:
  IVelocityPanTiltSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual bool CheckPosition(const tt__Vector2D* velocity) const = 0;
  virtual void Move(const Duration& timeout, const tt__Vector2D* velocity) const = 0;
  virtual void Stop() const = 0;

 protected:
  VorlanEnv* env_;  // Not owned.
};

class ISpeedPanTiltSpace : public IPtzSpace {
 public:
  explicit ISpeedPanTiltSpace(const std::string& uri) : IPtzSpace(uri) {}

  // Accepts a null vector.
  virtual bool CheckSpeed(const tt__Vector2D* speed) const = 0;

  // The speeds of the vector's given coordinates (x pan, y tilt), clamped by
  // the tuple; no vector gives no speed at all.
  imp::PositioningImp::SpeedTuple GetSpeedTuple(const tt__Vector2D* speed) const;
};

class IAbsoluteZoomSpace : public IPtzSpace {
 public:
  IAbsoluteZoomSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual bool CheckPosition(const tt__Vector1D* position) const = 0;
  // A new vector in the request's memory, with the space's URI.
  virtual void GetPosition(SoapContext* ctx, tt__Vector1D** out) const = 0;
  virtual void Move(const tt__Vector1D* position, int priority) const = 0;

  // The home magnification, kept as "zoomHome" (thousandths of 1x).
  void SetHomePosition() const;
  // NoHomePosition when "zoomHome" is absent or empty; a stored text that is
  // not an unsigned decimal integer throws std::bad_cast before the lens is
  // called.
  void GotoHomePosition(int priority) const;

 protected:
  VorlanEnv* env_;  // Not owned.
};

class IRelativeZoomSpace : public IPtzSpace {
 public:
  IRelativeZoomSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual bool CheckPosition(const tt__Vector1D* translation) const = 0;
  virtual void Move(const tt__Vector1D* translation, int priority) const = 0;

 protected:
  VorlanEnv* env_;  // Not owned.
};

class IVelocityZoomSpace : public IPtzSpace {
 public:
  IVelocityZoomSpace(VorlanEnv* env, const std::string& uri) : IPtzSpace(uri), env_(env) {}

  virtual bool CheckPosition(const tt__Vector1D* velocity) const = 0;
  virtual void Move(const Duration& timeout, const tt__Vector1D* velocity) const = 0;
  virtual void Stop() const = 0;

 protected:
  VorlanEnv* env_;  // Not owned.
};

// The device's spaces by URI, in ascending URI order.
using PtzSpaceMap = std::map<std::string, boost::shared_ptr<IPtzSpace>>;

// Where the PTZ configuration and the PTZ manager look spaces up.
class ISpaceProvider {
 public:
  virtual ~ISpaceProvider();
  // The space of the URI (still owned by the provider), or null when the
  // device has none.
  virtual IPtzSpace* GetSpaceFromUri(const std::string& uri) = 0;
  virtual void GetSpaces(PtzSpaceMap& spaces) = 0;
};

}  // namespace tavik::vorlan::onvif
