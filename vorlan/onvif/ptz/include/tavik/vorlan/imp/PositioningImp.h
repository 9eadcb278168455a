#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/VorlanTime.h"

struct PositioningControl__SpeedProfile;

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IAxisProvider;
}  // namespace tavik::interfaces

namespace tavik::settings {
class TavikSettingsClient;
}  // namespace tavik::settings

namespace tavik::vorlan {
class SoapContext;
class StreamCollection;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// A mode object a caller may hand to PositioningImp; it carries nothing.
class PositioningImpModes {
 public:
  virtual ~PositioningImpModes() = default;
};

// The web service's gateway to the pan/tilt head: the "pan" and "tilt" axes
// on the bus. Keeps the position and velocity limits, converts between the
// angle units, keeps continuous moves alive and stops them at their time-out,
// keeps the speed profile selection and the azimuth zero, and points the head
// at a point of the image.
//
// Thread-safe: every public operation runs under the object's own recursive
// lock (the SOAP thread, the main loop, the UDP receiver and the REST server
// share it); bus calls are made under it.
class PositioningImp : public IVorlanService {
 public:
  enum kUnits { kMillidegrees = 0, kCentidegrees = 1, kQ10Degrees = 2 };

  static constexpr int kDefaultPanVelocityLimitQdg = 286720;
  static constexpr int kDefaultTiltVelocityLimitQdg = 163840;

  // A target of SetPosition.
  struct PtzTuple {
    kUnits units = kMillidegrees;
    std::int32_t pan = 0;
    bool hasPan = false;
    std::int32_t tilt = 0;
    bool hasTilt = false;
  };

  // Relative speeds of an absolute move. A speed of 0 or below holds its axis.
  struct SpeedTuple {
    double panSpeed = 0.0;
    bool hasPanSpeed = false;
    bool panHeld = false;
    double tiltSpeed = 0.0;
    bool hasTiltSpeed = false;
    bool tiltHeld = false;

    SpeedTuple() = default;
    explicit SpeedTuple(const float* both);
    explicit SpeedTuple(const double* both);
    SpeedTuple(const float* pan, const float* tilt);
    SpeedTuple(const double* pan, const double* tilt);
    void SetPanValue(double value);
    void SetTiltValue(double value);
    void Clamp();
  };

  // The service's constructor: the two axes on the environment's bus, then
  // the velocity caches.
  explicit PositioningImp(VorlanEnv* env);
  // Takes the axes over; no caching.
  PositioningImp(interfaces::IAxisProvider* pan, interfaces::IAxisProvider* tilt, VorlanEnv* env);
  PositioningImp(interfaces::IAxisProvider* pan, interfaces::IAxisProvider* tilt, VorlanEnv* env,
                 PositioningImpModes* modes, bool owns_modes);
  ~PositioningImp() override;
  PositioningImp(const PositioningImp&) = delete;
  PositioningImp& operator=(const PositioningImp&) = delete;

  // Throws "Unsupported unit conversion" for a unit outside the three.
  static std::int32_t Convert(kUnits from, kUnits to, std::int32_t value);
  static PositioningImp* TrySummonFrom(VorlanEnv* env);
  // Throws "Invalid type registered for imp<name>" for an object of another type.
  static PositioningImp* SummonFrom(VorlanEnv* env);
  static interfaces::IAxisProvider* GetPanInterface(VorlanEnv* env);
  static interfaces::IAxisProvider* GetTiltInterface(VorlanEnv* env);

  // Positions and limits.
  void SetPosition(const PtzTuple& target, const SpeedTuple& speed, int priority);
  void SetPositionCdg(const int* pan, const int* tilt, int priority);
  void GetPositionLimitsCdg(int& pan_min, int& pan_max, int& tilt_min, int& tilt_max) const;
  void GetPositionLimitsDegrees(int& pan_min, int& pan_max, int& tilt_min, int& tilt_max) const;
  void GetPanPositionLimitsDegrees(int& min, int& max) const;
  void GetTiltPositionLimitsDegrees(int& min, int& max) const;
  // Stores the given pan and tilt limits (centidegrees), each clamped into its
  // hardware range, in one merge.
  void SetPositionLimitsCdg(const int* pan_min, const int* pan_max, const int* tilt_min,
                            const int* tilt_max);
  void SetPositionLimitsDegrees(int* pan_min, int* pan_max, int* tilt_min, int* tilt_max);
  void RestoreDefaultPositionLimits();
  // Horizontal field of view of the lens at its widest, centidegrees.
  int GetHFOVMaxLens() const;

  // Azimuth zero (centidegrees).
  int GetAzimuthZero() const;
  void SetAzimuthZero(int offset);
  int AzimuthInternalToExternalPos(int position, kUnits unit, kUnits out_unit) const;
  int AzimuthExternalToInternalPos(int position, kUnits unit, kUnits out_unit) const;

  // Velocities (centidegrees) and continuous moves.
  void CachePositioningLimits() const;
  void CacheVelocityLimits() const;
  void GetVariableVelocityLimits(int& pan, int& tilt) const;
  void GetVelocityLimits(int& pan, int& tilt) const;
  void SetVelocityLimits(const int* pan, const int* tilt);
  void GetVelocity(int& pan, int& tilt) const;
  void SetVelocity(const int* pan, const int* tilt, const Duration& timeout, int priority);
  // Refreshes running continuous moves every 3 s and stops them at their
  // deadline; acts at most once a second. Called by the main loop.
  void ProcessTimeout();

  // Speed profiles: the groups "Motion/SpeedProfiles/Profile#<id>", the
  // selection in "Motion/SpeedProfiles". A profile's members live in the
  // request's memory; an unknown id is the client fault "unknown id".
  void GetSpeedProfile(const SoapContext* context, PositioningControl__SpeedProfile& profile,
                       const std::string& id) const;
  void GetEnabledSpeedProfile(const SoapContext* context,
                              PositioningControl__SpeedProfile& profile) const;
  // Appends one record per stored profile, in ascending id text order. The
  // records are the caller's to delete; their members are the request's.
  void GetAllSpeedProfiles(const SoapContext* context,
                           std::vector<PositioningControl__SpeedProfile*>& profiles) const;
  void EnableSpeedProfile(const std::string& id);
  void RestoreDefaultSpeedProfile();

  // Turns the head towards a point of the image: x and y in hundredths of the
  // half-width and half-height from the centre.
  // The image is the first video stream of the configured stream set.
  void ViewObject(const int* x, const int* y, const int* z, int priority);
  // The same for the first video stream of `streams`: std::out_of_range
  // when there is none or it has no image size; nothing moves then.
  void PointAt(int x, int y, const StreamCollection& streams, int priority);

  // Tests: another calibration file than "/var/calib/tolvek/cal.ini".
  static void SetCalibrationFileForTesting(const std::string& path);

 private:
  struct Limits {
    std::int32_t panMin = 0;
    std::int32_t panMax = 0;
    std::int32_t tiltMin = 0;
    std::int32_t tiltMax = 0;
    bool valid = false;
  };
  struct Move {
    double velocity = 0.0;
    int priority = 0;
    VorlanTime deadline;
    VorlanTime refresh;
  };

  void CachePositioningLimitsLocked() const;
  void CacheVelocityLimitsLocked() const;
  void VariableLimitsLocked(int& pan, int& tilt) const;
  int ReadAzimuthOffsetQdg() const;
  void FillSpeedProfile(const SoapContext* context, const core::IniFile& ini, const std::string& id,
                        PositioningControl__SpeedProfile& profile) const;
  void MoveAxis(interfaces::IAxisProvider* axis, Move& move, std::int32_t value, bool wrap,
                std::int32_t min, std::int32_t max, bool has_speed, double speed, int priority);
  void StartMove(interfaces::IAxisProvider* axis, const char* name, Move& move, int requested,
                 int limit, const Duration& timeout, int priority);
  void ProcessAxis(interfaces::IAxisProvider* axis, Move& move, const VorlanTime& now);

  core::Logger* logger_;
  VorlanEnv* env_;
  std::unique_ptr<interfaces::IAxisProvider> pan_;
  std::unique_ptr<interfaces::IAxisProvider> tilt_;
  settings::TavikSettingsClient* settings_;
  mutable Limits hardware_limits_;
  mutable Limits position_limits_;
  mutable Limits configured_velocity_limits_;
  mutable Limits profile_velocity_limits_;
  mutable Limits relative_velocity_maxima_;
  PositioningImpModes* modes_;
  bool owns_modes_;
  Move pan_move_;
  Move tilt_move_;
  VorlanTime last_processing_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace tavik::vorlan::imp
