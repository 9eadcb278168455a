#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavik/vorlan/Duration.h"

struct tt__PTZConfiguration;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

class IAbsolutePanTiltSpace;
class IAbsoluteZoomSpace;
class IRelativePanTiltSpace;
class IRelativeZoomSpace;
class ISpaceProvider;
class ISpeedPanTiltSpace;
class IVelocityPanTiltSpace;
class IVelocityZoomSpace;
class MediaProfiles;

// The camera's one PTZ configuration (token "0"): the default coordinate
// space of each kind of move, the default time-out of continuous moves and
// the range a time-out may take. Kept as keys of the settings group
// kPtzConfigurationGroupName, read once at construction; every change is
// merged into the settings server at once, and only the configuration's own
// eight keys are ever written (the home positions share the group).
//
// The class lives in the PTZ module (vorlan/onvif/ptz); the media profile
// store uses only its constants. Owned by the PTZ manager, which is its
// space provider. No lock: its callers run on the SOAP connection thread.
// Faults (SpaceNotSupported, NoConfig, ConfigModify) are thrown as
// IFaultException; settings failures pass on.
class PtzConfiguration {
 public:
  static constexpr const char* kName = "default";
  // The token of the only PTZ configuration.
  static constexpr const char* kTokenId = "0";
  // The media profile key that holds the PTZ configuration token.
  static constexpr const char* kConfigTokenKey = "PtzConfiguration";
  static constexpr const char* kPtzConfigurationGroupName = "ONVIF/Media/PtzConfiguration";

  // True only for kTokenId.
  static bool ValidPtzToken(const std::string& token) { return token == kTokenId; }

  // Reads the group and gives the media profiles "0" and "1" this
  // configuration (failures ignored). Resolves no space.
  PtzConfiguration(ISpaceProvider* provider, VorlanEnv* env);
  ~PtzConfiguration();
  PtzConfiguration(const PtzConfiguration&) = delete;
  PtzConfiguration& operator=(const PtzConfiguration&) = delete;

  const Duration& GetMinTimeout() const { return min_timeout_; }
  const Duration& GetMaxTimeout() const { return max_timeout_; }
  // "DefaultTimeout", "PT16S" when empty.
  std::string GetDefaultTimeoutAsString();
  // Throws what the duration parser throws for a malformed stored text.
  Duration GetDefaultTimeout();
  // The key's value, `fallback` when empty. A key read that the group lacks
  // is recorded empty.
  std::string GetUriOrDefault(const std::string& key, const std::string& fallback);

  // The default space of each kind; SpaceNotSupported when the provider does
  // not know the URI or it names a space of another kind.
  IAbsolutePanTiltSpace* GetDefaultAbsolutePanTilt();
  IRelativePanTiltSpace* GetDefaultRelativePanTilt();
  IVelocityPanTiltSpace* GetDefaultContinuousPanTilt();
  ISpeedPanTiltSpace* GetDefaultSpeedPanTilt();
  IAbsoluteZoomSpace* GetDefaultAbsoluteZoom();
  IRelativeZoomSpace* GetDefaultRelativeZoom();
  IVelocityZoomSpace* GetDefaultContinuousZoom();
  // As the getters, null on any failure.
  IAbsolutePanTiltSpace* TryGetDefaultAbsolutePanTilt();
  IAbsoluteZoomSpace* TryGetDefaultAbsoluteZoom();
  IRelativeZoomSpace* TryGetDefaultRelativeZoom();
  IVelocityZoomSpace* TryGetDefaultContinuousZoom();

  // The ONVIF record, in the request's memory.
  tt__PTZConfiguration* GetConfiguration(SoapContext* ctx);
  // Stores the six default spaces and then the time-out, each merged at
  // once: a failure keeps what was stored before it. ConfigModify for no
  // configuration, NoConfig for a token other than "0".
  void SetConfiguration(const tt__PTZConfiguration* configuration);
  // Nothing for a null URI; ConfigModify for one the provider does not know.
  void SetUri(const char* key, const char* uri);
  // Stores the canonical text of a time-out in range; ConfigModify otherwise.
  void SetDefaultTimeout(const char* text);
  // Writes the configuration's keys held in memory.
  void MergeSettings();

  void AddPanTiltLimits(tt__PTZConfiguration* configuration, SoapContext* ctx);
  void AddZoomLimits(tt__PTZConfiguration* configuration, SoapContext* ctx);
  void AddPanTiltSpeed(tt__PTZConfiguration* configuration, SoapContext* ctx);
  // A copy of `uri` when the provider knows it, else nothing.
  void AddDefaultSpace(SoapContext* ctx, const std::string& uri, char** out);

 private:
  template <class T>
  T* GetDefault(const char* key, const char* fallback);
  bool Knows(const std::string& uri) const;

  VorlanEnv* env_;
  ISpaceProvider* provider_;
  std::string group_;
  Duration min_timeout_;
  Duration max_timeout_;
  core::Logger* logger_;
  std::map<std::string, std::string> settings_;
  std::unique_ptr<MediaProfiles> profiles_;
};

}  // namespace tavik::vorlan::onvif
