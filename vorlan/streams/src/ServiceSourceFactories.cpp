#include "tavik/vorlan/ServiceSourceFactories.h"

#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VideoAnalyticsEnabledSource.h"

namespace tavik::vorlan {

// The motion detection and audio services get the null sources until their
// configuration objects exist in this library.
ServiceEnabledSourceFactory::ServiceEnabledSourceFactory(VorlanEnv* env) : env_(env) {
  creators_[VantrelServiceRegistryManager::kVideoAnalyticsService] =
      &VideoAnalyticsEnabledSource::Create;
}

IServiceEnabledSource* ServiceEnabledSourceFactory::CreateSource(const std::string& name) const {
  auto found = creators_.find(name);
  if (found == creators_.end())
    return new NullServiceEnabledSource();
  return found->second(env_);
}

ResourceCostFactory::ResourceCostFactory(VorlanEnv* env) : env_(env) {}

IServiceResourceCostSource* ResourceCostFactory::CreateResourceCostSource(
    const std::string& name) const {
  auto found = creators_.find(name);
  if (found == creators_.end())
    return new NullCostSource();
  return found->second(env_);
}

}  // namespace tavik::vorlan
