#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/VantrelService.h"

namespace tavik::vorlan {

class VorlanEnv;
class VantrelServiceRegistryManagerImpl;

// The control services of the camera, loaded from the service descriptions
// file, served on the bus as "com.vantrel.vantrelServices" (JSON answers and
// "StateChange" signals) and asked by the device capability service.
//
// Thread-safe: loading and the readers below are serialised by the
// registry's lock, so a bus call that arrives while the file is loaded waits
// for it. GetServices hands out the map itself: use it only after loading.
// Copies share one implementation.
class VantrelServiceRegistryManager : public IVorlanService {
 public:
  static constexpr const char* kMotionDetectionService = "MotionDetection";
  static constexpr const char* kAudioOutputService = "AudioOutput";
  static constexpr const char* kAudioInputService = "AudioInputRtsp";
  static constexpr const char* kVideoAnalyticsService = "VideoAnalytics";

  using ServiceMap = std::map<std::string, std::list<VantrelService>>;

  // With a bus server on the environment's shared connection (claims the bus
  // name at once); throws when the bus cannot be reached or the name is taken.
  explicit VantrelServiceRegistryManager(VorlanEnv* env);
  // Without bus server: state changes call `on_state_change` (owned).
  VantrelServiceRegistryManager(VorlanEnv* env, core::IVoidDelegate0* on_state_change);
  VantrelServiceRegistryManager(const VantrelServiceRegistryManager& other);
  VantrelServiceRegistryManager& operator=(const VantrelServiceRegistryManager& other);
  ~VantrelServiceRegistryManager() override;

  static VantrelServiceRegistryManager& SummonFrom(VorlanEnv* env);
  static VantrelServiceRegistryManager* TrySummonsFrom(VorlanEnv* env);

  // Logs "Loading services config file: <path>" and registers the file's
  // services; throws "File '<path>' does not exist" when it cannot be read.
  void InitFromFile(const std::string& path) const;
  // Registers every "service" element of the XML text (any namespace, any
  // depth). Stops quietly at malformed XML; throws "Missing required
  // attribute '<name>'" (services before stay registered).
  void Init(const std::string& xml) const;

  const ServiceMap& GetServices() const;
  // The first service (device types in byte order, then file order) whose
  // namespace equals `ns` with white space stripped from its ends; null.
  const VantrelService* TryGetServiceByNamespace(const std::string& ns) const;
  // { "deviceTypes" : [ { "deviceType" : ..., "services" : [ ... ] } ] }
  std::string SerializeServices() const;
  // { "services" : [ ... ] }; throws "Device type '<type>' not found".
  std::string SerializeServicesByDeviceType(const std::string& device_type) const;

 private:
  std::shared_ptr<VantrelServiceRegistryManagerImpl> impl_;
};

}  // namespace tavik::vorlan
