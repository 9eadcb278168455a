#include "tavik/vorlan/ResourceCollectionManager.h"

#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/settings/ResourceManager.h"

namespace tavik::vorlan {

namespace {

settings::ResourceManager::ResourceUsage Usage(const char* name, float percent) {
  settings::ResourceManager::ResourceUsage usage;
  usage.resourceName = name;
  usage.isPercent = true;
  usage.usage = 0;
  usage.usagePercent = static_cast<double>(percent) / 100.0;
  return usage;
}
}  // namespace

ResourceCollectionManager::ResourceCollectionManager(settings::TavikSettingsClient* client)
    : client_(client) {
  if (client_ == nullptr)
    throw osa::Exception("ResourceManager received a NULL pSettingsClient");
}

ResourceCollectionManager::~ResourceCollectionManager() { client_ = nullptr; }

void ResourceCollectionManager::GetSystemUsage(const std::string& consumer,
                                               ResourceCollection& collection) {
  settings::ResourceManager manager(client_);
  collection.dsp = static_cast<float>(100.0 - 100.0 * manager.GetAvailablePercent(consumer, "DSP"));
  collection.cpu = static_cast<float>(100.0 - 100.0 * manager.GetAvailablePercent(consumer, "CPU"));
  collection.ipipe =
      static_cast<float>(100.0 - 100.0 * manager.GetAvailablePercent(consumer, "Ipipe"));
}

void ResourceCollectionManager::GetAvailableResources(const std::string& consumer,
                                                      ResourceCollection& collection) {
  settings::ResourceManager manager(client_);
  collection.dsp = static_cast<float>(100.0 * manager.GetAvailablePercent(consumer, "DSP"));
  collection.cpu = static_cast<float>(100.0 * manager.GetAvailablePercent(consumer, "CPU"));
  collection.ipipe = static_cast<float>(100.0 * manager.GetAvailablePercent(consumer, "Ipipe"));
}

bool ResourceCollectionManager::ReserveResources(const std::string& consumer,
                                                 const ResourceCollection& collection) {
  settings::ResourceManager manager(client_);
  const std::vector<settings::ResourceManager::ResourceUsage> usages = {
      Usage("DSP", collection.dsp), Usage("CPU", collection.cpu), Usage("Ipipe", collection.ipipe)};
  return manager.ReserveForConsumer(consumer, usages);
}

bool ResourceCollectionManager::ClearUsage(const std::string& consumer) {
  return ReserveResources(consumer, ResourceCollection());
}

}  // namespace tavik::vorlan
