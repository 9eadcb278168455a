#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::xml {
class XmlReader;
}  // namespace tavik::xml

namespace tavik::vorlan {

class IResourceCostFactory;
class IServiceEnabledSourceFactory;

// The registry's state and its bus provider. Guarded by mutex_: the map.
class VantrelServiceRegistryManagerImpl : public interfaces::IVantrelServicesProvider {
 public:
  VantrelServiceRegistryManagerImpl(VorlanEnv* env, core::IVoidDelegate0* on_state_change);
  ~VantrelServiceRegistryManagerImpl() override;

  std::string GetAllServices() const override;
  std::string GetServicesByDeviceType(const std::string& device_type) const override;

  void InitFromFile(const std::string& path);
  void Init(const std::string& xml);
  const VantrelServiceRegistryManager::ServiceMap& GetServices() const { return services_; }
  const VantrelService* TryGetServiceByNamespace(const std::string& ns) const;
  std::string SerializeServices() const;
  std::string SerializeServicesByDeviceType(const std::string& device_type) const;

  void RegisterServiceFromElement(xml::XmlReader& reader);
  void AddStateChangeListener(const VantrelService& service);
  void RemoveStateChangeListener(const VantrelService& service);
  void OnStateChange(bool enabled) const;
  void FireServiceStateChange() const;
  void CleanupServices();

 private:
  VorlanEnv* env_;
  core::Logger* logger_;
  mutable std::mutex mutex_;
  VantrelServiceRegistryManager::ServiceMap services_;  // Guarded by mutex_.
  std::unique_ptr<IResourceCostFactory> cost_factory_;
  std::unique_ptr<IServiceEnabledSourceFactory> enabled_factory_;
  std::unique_ptr<interfaces::InterfaceServer> server_;
};

}  // namespace tavik::vorlan
