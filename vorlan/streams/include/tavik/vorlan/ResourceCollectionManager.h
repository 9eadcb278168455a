#pragma once

#include <string>

#include "tavik/vorlan/ResourceCollection.h"

namespace tavik::settings {
class TavikSettingsClient;
}  // namespace tavik::settings

namespace tavik::vorlan {

// Reads and reserves a consumer's share of the budgeted resources "DSP", "CPU"
// and "Ipipe" through the settings library's resource manager. Bandwidth,
// coprocessor and memory are not budgeted. Each call works on a fresh
// resource manager; settings failures propagate as their exceptions.
//
// As thread-safe as the settings client.
class ResourceCollectionManager {
 public:
  // Throws "ResourceManager received a NULL pSettingsClient".
  explicit ResourceCollectionManager(settings::TavikSettingsClient* client);
  ~ResourceCollectionManager();

  // dsp, cpu, ipipe = what the consumer cannot use (100 - 100 x available).
  void GetSystemUsage(const std::string& consumer, ResourceCollection& collection);
  // dsp, cpu, ipipe = what the consumer may still use (100 x available).
  void GetAvailableResources(const std::string& consumer, ResourceCollection& collection);
  // Reserves dsp, cpu and ipipe as fractions; false when a budget refuses.
  bool ReserveResources(const std::string& consumer, const ResourceCollection& collection);
  // Sets the consumer's share of the three resources to 0.
  bool ClearUsage(const std::string& consumer);

 private:
  settings::TavikSettingsClient* client_;
};

}  // namespace tavik::vorlan
