#include "tavik/settings/ResourceManager.h"

#include <cmath>
#include <set>

#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::settings {

namespace {

constexpr int kDefaultTotal = 100;

std::string ResourceGroup(const std::string& resource) {
  return "Resources/" + resource;
}

std::string ConsumerGroup(const std::string& resource, const std::string& consumer) {
  return ResourceGroup(resource) + "/Consumers/" + consumer;
}

}  // namespace

class ResourceManager::ResourceManagerImpl {
 public:
  explicit ResourceManagerImpl(TavikSettingsClient* client) : client_(client) {}

  void Refresh() {
    cache_.Clear();
    for (const std::string& resource : known_) {
      Read(resource);
    }
  }

  void Ensure(const std::string& resource) {
    if (known_.insert(resource).second) {
      Read(resource);
    }
  }

  int Total(const std::string& resource) {
    Ensure(resource);
    return cache_.GetIntOrDefault(ResourceGroup(resource), "TotalAvailable", kDefaultTotal);
  }

  int Used(const std::string& consumer, const std::string& resource) {
    Ensure(resource);
    return cache_.GetIntOrDefault(ConsumerGroup(resource, consumer), "CurrentlyUsed", 0);
  }

  bool Authorized(const std::string& consumer, const std::string& resource) {
    Ensure(resource);
    const std::string allowed = ResourceGroup(resource) + "/AllowedConsumers";
    if (!cache_.HasGroup(allowed)) {
      return true;
    }
    const core::IniFile& cache = cache_;
    for (const auto& entry : cache[allowed]) {
      if (entry.second == consumer) {
        return true;
      }
    }
    return false;
  }

  int Available(const std::string& consumer, const std::string& resource) {
    if (!Authorized(consumer, resource)) {
      return 0;
    }
    const std::string prefix = ResourceGroup(resource) + "/Consumers/";
    std::set<std::string> consumers;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      const std::string& name = it->first;
      if (name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const std::size_t slash = name.find('/', prefix.size());
      consumers.insert(name.substr(
          prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size()));
    }
    int others = 0;
    for (const std::string& other : consumers) {
      if (other != consumer) {
        others += cache_.GetIntOrDefault(ConsumerGroup(resource, other), "CurrentlyUsed", 0);
      }
    }
    const int remaining = Total(resource) - others;
    const std::string own = ConsumerGroup(resource, consumer);
    const int cap = cache_.HasValue(own, "MaxAllowed")
                        ? cache_.GetIntOrDefault(own, "MaxAllowed", remaining)
                        : remaining;
    return cap < remaining ? cap : remaining;
  }

  bool Reserve(const std::string& consumer, const std::vector<ResourceUsage>& usages) {
    for (;;) {
      core::IniFile values;
      for (const ResourceUsage& entry : usages) {
        const int available = Available(consumer, entry.resourceName);
        int amount = entry.usage;
        if (entry.isPercent) {
          const double product = entry.usagePercent * Total(entry.resourceName);
          amount = static_cast<int>(std::ceil(product));
          if (amount > available && product <= available + 0.01) {
            amount = available;
          }
        }
        if (amount > available || amount < 0) {
          return false;
        }
        values.SetInt(ConsumerGroup(entry.resourceName, consumer), "CurrentlyUsed", amount);
      }
      if (client_->TestAndMerge(cache_, values)) {
        cache_.MergeSettings(values);
        return true;
      }
      Refresh();
    }
  }

 private:
  void Read(const std::string& resource) {
    client_->GetSettings(ResourceGroup(resource) + "*", cache_);
  }

  TavikSettingsClient* client_;
  core::IniFile cache_;
  std::set<std::string> known_;
};

ResourceManager::ResourceManager(TavikSettingsClient* client)
    : impl_(std::make_unique<ResourceManagerImpl>(client)) {}

ResourceManager::~ResourceManager() = default;

void ResourceManager::Refresh() {
  impl_->Refresh();
}

int ResourceManager::GetUsed(const std::string& consumer, const std::string& resource) const {
  return impl_->Used(consumer, resource);
}

int ResourceManager::GetTotal(const std::string& resource) const {
  return impl_->Total(resource);
}

bool ResourceManager::IsAuthorized(const std::string& consumer, const std::string& resource) const {
  return impl_->Authorized(consumer, resource);
}

int ResourceManager::GetAvailable(const std::string& consumer, const std::string& resource) const {
  return impl_->Available(consumer, resource);
}

double ResourceManager::GetAvailablePercent(const std::string& consumer,
                                            const std::string& resource) const {
  return static_cast<double>(impl_->Available(consumer, resource)) / impl_->Total(resource);
}

bool ResourceManager::ReserveForConsumer(const std::string& consumer,
                                         const std::vector<ResourceUsage>& usages) {
  return impl_->Reserve(consumer, usages);
}

bool ResourceManager::ReserveResource(const std::string& consumer, const std::string& resource,
                                      int usage) {
  return impl_->Reserve(consumer, {{resource, false, usage, 0.0}});
}

ResourceReserver::ResourceReserver(TavikSettingsClient* client, const std::string& resource,
                                   const std::string& consumer)
    : ResourceManager(client), consumer_(consumer), resource_(resource) {}

int ResourceReserver::GetAvailableResources() {
  Refresh();
  return GetAvailable(consumer_, resource_);
}

double ResourceReserver::GetAvailableResourcesPercent() {
  Refresh();
  return GetAvailablePercent(consumer_, resource_);
}

int ResourceReserver::GetCurrentUsage() {
  Refresh();
  return GetUsed(consumer_, resource_);
}

int ResourceReserver::GetTotalResources() {
  Refresh();
  return GetTotal(resource_);
}

bool ResourceReserver::IsAuthorized() {
  return ResourceManager::IsAuthorized(consumer_, resource_);
}

bool ResourceReserver::TrySetUsage(int usage) {
  Refresh();
  return ReserveForConsumer(consumer_, {{resource_, false, usage, 0.0}});
}

bool ResourceReserver::TrySetUsagePercent(double fraction) {
  Refresh();
  return ReserveForConsumer(consumer_, {{resource_, true, 0, fraction}});
}

}  // namespace tavik::settings
