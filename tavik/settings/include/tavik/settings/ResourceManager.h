#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavik::settings {

class TavikSettingsClient;

// Shares of named processing budgets kept in the settings:
//   "Resources/<name>"                      TotalAvailable (default 100);
//   "Resources/<name>/AllowedConsumers"     every value a consumer allowed
//                                           (absent: everybody);
//   "Resources/<name>/Consumers/<consumer>" CurrentlyUsed (default 0),
//                                           MaxAllowed (default no cap).
// Reads are cached per resource; a reservation is written with a
// test-and-merge against the whole cache, so a concurrent reservation by
// another program is noticed and the reservation recomputed.
//
// One owner thread; no lock. The client is not owned and must outlive the
// manager. Client failures propagate; nothing is written then.
class ResourceManager {
 public:
  struct ResourceUsage {
    std::string resourceName;
    bool isPercent = false;
    int usage = 0;
    // A fraction of TotalAvailable; 1.0 is the whole budget.
    double usagePercent = 0.0;
  };

  explicit ResourceManager(TavikSettingsClient* client);
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  void Refresh();
  int GetUsed(const std::string& consumer, const std::string& resource) const;
  int GetTotal(const std::string& resource) const;
  bool IsAuthorized(const std::string& consumer, const std::string& resource) const;
  // What the consumer may set as its usage: its own current usage does not
  // count against it.
  int GetAvailable(const std::string& consumer, const std::string& resource) const;
  double GetAvailablePercent(const std::string& consumer, const std::string& resource) const;
  // Sets the consumer's usage of every listed resource, or of none.
  bool ReserveForConsumer(const std::string& consumer, const std::vector<ResourceUsage>& usages);
  bool ReserveResource(const std::string& consumer, const std::string& resource, int usage);

  class ResourceManagerImpl;

 private:
  std::unique_ptr<ResourceManagerImpl> impl_;
};

// One consumer's share of one resource; every query but IsAuthorized reads
// the settings afresh first.
class ResourceReserver : public ResourceManager {
 public:
  ResourceReserver(TavikSettingsClient* client, const std::string& resource,
                   const std::string& consumer);

  int GetAvailableResources();
  double GetAvailableResourcesPercent();
  int GetCurrentUsage();
  int GetTotalResources();
  bool IsAuthorized();
  bool TrySetUsage(int usage);
  bool TrySetUsagePercent(double fraction);

 private:
  std::string consumer_;
  std::string resource_;
};

}  // namespace tavik::settings
