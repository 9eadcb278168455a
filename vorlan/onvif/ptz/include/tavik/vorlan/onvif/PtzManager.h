#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

struct soap;
struct tt__PTZConfigurationOptions;
struct tt__PTZNode;
struct tt__PTZPreset;
struct tt__PTZSpeed;
struct tt__PTZStatus;
struct tt__PTZVector;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

class ISpaceProvider;
class PtzConfiguration;

// The service object behind the ONVIF PTZ service: the camera's one PTZ node
// ("PTZID-0") with the coordinate spaces the registry offers, its one PTZ
// configuration ("0"), and the PTZ settings group. Checks the profile token
// and every vector of a request before anything moves, then moves through
// the spaces at PTZ priority 300. The device keeps no presets.
//
// Strings are the request's and may be null; replies live in the request's
// memory. Faults are thrown as IFaultException; settings and bus failures
// pass on. No lock: its callers run on the SOAP connection thread.
class PtzManager : public IVorlanService {
 public:
  static const std::string kPtzNodeId;
  static const std::string kPtzNodeName;

  explicit PtzManager(VorlanEnv* env);
  ~PtzManager() override;
  PtzManager(const PtzManager&) = delete;
  PtzManager& operator=(const PtzManager&) = delete;

  // The environment's manager, made on first use. Throws "Invalid type
  // registered for imp..." for an object of another type.
  static PtzManager* SummonFrom(VorlanEnv* env);

  // NoConfig unless the token is "0". (The name is the interface's.)
  PtzConfiguration* GetConfigurtion(const char* token);
  // NoEntity unless the token is "PTZID-0".
  tt__PTZNode* GetNode(const char* token, SoapContext* ctx);
  // NoConfig unless the token is "0". PTZTimeout only with continuous spaces.
  tt__PTZConfigurationOptions* GetConfigOptions(const char* token, SoapContext* ctx);
  tt__PTZStatus* GetStatus(const char* profile, SoapContext* ctx);

  void AbsoluteMove(const char* profile, const tt__PTZVector* position, const tt__PTZSpeed* speed);
  void RelativeMove(const char* profile, const tt__PTZVector* translation,
                    const tt__PTZSpeed* speed);
  // A time-out that is missing, malformed or outside the configuration's
  // range becomes the default time-out.
  void ContinuousMove(const char* profile, const char* timeout, const tt__PTZSpeed* velocity);
  // A pan/tilt stop the device cannot make is left out when a zoom stop is
  // asked too; asked alone it is SpaceNotSupported.
  void Stop(const char* profile, bool pan_tilt, bool zoom);
  // NoHomePosition (goto) or CannotOverwriteHome (set) without any default
  // absolute space.
  void GoToHomePosition(const char* profile, const tt__PTZSpeed* speed);
  void SetHomePosition(const char* profile);

  // PTZNotSupported, whatever the arguments.
  void GetPresets(tt__PTZPreset** presets, int* count, const char* profile, SoapContext* ctx) const;
  std::string SetPreset(const char* profile, const char* preset, const char* name) const;
  void RemovePreset(const char* profile, const char* preset) const;
  void GoToPreset(const char* profile, const char* preset, const tt__PTZSpeed* speed) const;

  // The PTZ service's address for the requesting client.
  std::string GetServiceEndpoint(struct soap* soap) const;
  // Looks URIs up in the node's space table.
  ISpaceProvider* GetSpaceProvider();
  // The keys of the PTZ settings group, read afresh (empty without a group).
  std::map<std::string, std::string> GetSettings() const;
  // Replaces or adds the keys in the group; other keys stay.
  void MergeSettings(const std::map<std::string, std::string>& keys) const;

  class PtzManagerImpl;

 private:
  core::Logger* logger_;
  std::unique_ptr<PtzManagerImpl> impl_;
};

}  // namespace tavik::vorlan::onvif
