#include "tavik/vorlan/ServiceSourceFactories.h"

#include "tavik/vorlan/AudioServiceSources.h"
#include "tavik/vorlan/MotionDetectionEnabledSource.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VideoAnalyticsEnabledSource.h"

namespace tavik::vorlan {

// "AudioOutput" sends the camera's audio out, so it follows the line-in;
// "AudioInputRtsp" takes a client's audio in and follows the line-out.
ServiceEnabledSourceFactory::ServiceEnabledSourceFactory(VorlanEnv* env) : env_(env) {
  creators_[VantrelServiceRegistryManager::kMotionDetectionService] =
      &MotionDetectionEnabledSource::Create;
  creators_[VantrelServiceRegistryManager::kAudioOutputService] = &AudioOutputEnabledSource::Create;
  creators_[VantrelServiceRegistryManager::kAudioInputService] = &AudioInputEnabledSource::Create;
  creators_[VantrelServiceRegistryManager::kVideoAnalyticsService] =
      &VideoAnalyticsEnabledSource::Create;
}

IServiceEnabledSource* ServiceEnabledSourceFactory::CreateSource(const std::string& name) const {
  auto found = creators_.find(name);
  if (found == creators_.end())
    return new NullServiceEnabledSource();
  return found->second(env_);
}

ResourceCostFactory::ResourceCostFactory(VorlanEnv* env) : env_(env) {
  creators_[VantrelServiceRegistryManager::kAudioOutputService] = &AudioOutputCostSource::Create;
  creators_[VantrelServiceRegistryManager::kAudioInputService] = &AudioInputCostSource::Create;
}

IServiceResourceCostSource* ResourceCostFactory::CreateResourceCostSource(
    const std::string& name) const {
  auto found = creators_.find(name);
  if (found == creators_.end())
    return new NullCostSource();
  return found->second(env_);
}

}  // namespace tavik::vorlan
