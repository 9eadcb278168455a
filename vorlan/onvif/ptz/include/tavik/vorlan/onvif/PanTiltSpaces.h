#pragma once

#include <optional>

#include "tavik/vorlan/onvif/IPtzSpace.h"

namespace tavik::vorlan::onvif {

// The pan/tilt coordinate spaces over the positioning object
// (imp::PositioningImp, summoned from the environment on every call).
//
// Units: the spherical spaces speak degrees, the generic ones pan 1.0 = 180
// degrees and tilt 1.0 = 90 degrees. The positioning object takes hundredths
// of a degree; its pan runs the opposite way to ONVIF pan and is offset by
// 180 degrees (ONVIF 0 is 18000, ONVIF +90 is 9000). The axes report
// thousandths. Every conversion truncates towards zero. The tilt limits are
// the positioning object's, read on every call.
//
// Moves check nothing: the caller checks first, and the positioning object
// applies its own limits. Failures of the positioning object or of the bus
// pass on. No state; the positioning object serialises its own work.

class AbsoluteSphericalPanTiltSpace : public IAbsolutePanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees";

  explicit AbsoluteSphericalPanTiltSpace(VorlanEnv* env);
  AbsoluteSphericalPanTiltSpace(VorlanEnv* env, const std::string& uri);

  // x -180..180; y the tilt limits in degrees.
  SpaceLimits GetLimits() const override;
  // Joins AbsolutePanTiltPositionSpace; the node also gets HomeSupported.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // Commands only the axes whose coordinate is given.
  void Move(int priority, const tt__Vector2D* position,
            const imp::PositioningImp::SpeedTuple& speed) const override;
  void GetPosition(SoapContext* ctx, tt__Vector2D** out) const override;
  // Throws InvalidPosition for a null vector or one out of range.
  bool CheckPosition(const tt__Vector2D* position) const override;

  // Hundredths of the positioning object to this space's units: 0 is -180,
  // 36000 is 180, otherwise (18000 - n) / 100 degrees.
  virtual float ConvertToExternalPan(int hundredths) const;
  virtual float ConvertToExternalTilt(int hundredths) const;
  // This space's units to hundredths; empty for a null argument. Whole
  // degrees t: -180 gives 0, 180 gives 36000, otherwise (180 - t) x 100.
  virtual std::optional<int> ConvertToInternalPan(const float* degrees) const;
  virtual std::optional<int> ConvertToInternalTilt(const float* degrees) const;
};

class AbsoluteGenericPanTiltSpace : public AbsoluteSphericalPanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";

  explicit AbsoluteGenericPanTiltSpace(VorlanEnv* env);

  // x -1..1; y the tilt limits / 90, rounded to two decimals.
  SpaceLimits GetLimits() const override;
  // The spherical values rescaled, reported values rounded to two decimals.
  float ConvertToExternalPan(int hundredths) const override;
  float ConvertToExternalTilt(int hundredths) const override;
  std::optional<int> ConvertToInternalPan(const float* value) const override;
  std::optional<int> ConvertToInternalTilt(const float* value) const override;
};

class RelativeSphericalPanTiltSpace : public IRelativePanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalTranslationSpaceDegrees";

  explicit RelativeSphericalPanTiltSpace(VorlanEnv* env);
  RelativeSphericalPanTiltSpace(VorlanEnv* env, const std::string& uri);

  // x -180..180; y the tilt limits made relative.
  SpaceLimits GetLimits() const override;
  // Joins RelativePanTiltTranslationSpace.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  void Move(int priority, const tt__Vector2D* translation,
            const imp::PositioningImp::SpeedTuple& speed) const override;
  // Throws InvalidPosition for a null vector or one out of range.
  bool CheckPosition(const tt__Vector2D* translation) const override;

  // The hundredths target of a translation from the axis's current whole
  // degrees; empty for a null argument. Pan: current minus the translation,
  // plus 360 below zero (the positioning object reduces the rest). Tilt:
  // current plus the translation, clamped to the tilt limits.
  virtual std::optional<int> TranslatePan(const float* degrees) const;
  virtual std::optional<int> TranslateTilt(const float* degrees) const;
};

class RelativeGenericPanTiltSpace : public RelativeSphericalPanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";

  explicit RelativeGenericPanTiltSpace(VorlanEnv* env);

  // x -1..1; y the spherical relative range / 90, rounded to two decimals,
  // made relative once more.
  SpaceLimits GetLimits() const override;
  std::optional<int> TranslatePan(const float* value) const override;
  std::optional<int> TranslateTilt(const float* value) const override;
};

class VelocityGenericPanTiltSpace : public IVelocityPanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";

  explicit VelocityGenericPanTiltSpace(VorlanEnv* env);

  // -1..1 both ways.
  SpaceLimits GetLimits() const override;
  // Joins ContinuousPanTiltVelocitySpace.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // Throws InvalidVelocity for a null vector or one out of range.
  bool CheckPosition(const tt__Vector2D* velocity) const override;
  // Moves the given axes at the scaled velocity (priority 300); the
  // positioning object stops them when the time-out has passed.
  void Move(const Duration& timeout, const tt__Vector2D* velocity) const override;
  // Velocity 0 on both axes, with a time-out of 10 s.
  void Stop() const override;

  // The variable velocity limit of the axis times the fraction, truncated;
  // empty for a null argument.
  std::optional<int> NormalizePan(const float* velocity) const;
  std::optional<int> NormalizeTilt(const float* velocity) const;
};

class SpeedGenericPanTiltSpace : public ISpeedPanTiltSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";

  // The speed space needs no environment; the argument keeps the factory
  // form of the other spaces.
  explicit SpeedGenericPanTiltSpace(VorlanEnv* env);

  // 0..1 both ways.
  SpaceLimits GetLimits() const override;
  // Joins PanTiltSpeedSpace with a one-dimensional description.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // A null vector passes; an absent coordinate counts as 1.0; each given one
  // must lie in 0..1, else InvalidSpeed.
  bool CheckSpeed(const tt__Vector2D* speed) const override;
};

}  // namespace tavik::vorlan::onvif
