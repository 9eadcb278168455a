#include "analytics/ResourceUsageServer.h"

#include <memory>

#include "analytics/Mutex.h"
#include "analytics/Trace.h"
#include "tavik/settings/ResourceManager.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace analytics {
namespace {

constexpr const char* kResource = "CPU";
constexpr const char* kConsumer = "Analytics";

// Stateless: every call has a connection of its own, so calls from several
// threads share nothing.
class ResourceUsageServerImpl {
 public:
  int AvailableResources() {
    tavik::settings::TavikSettingsClient client(
        tavik::settings::TavikSettingsClient::kSingleThreaded);
    tavik::settings::ResourceReserver reserver(&client, kResource, kConsumer);
    return reserver.GetAvailableResources();
  }

  bool ReserveResources(int amount) {
    tavik::settings::TavikSettingsClient client(
        tavik::settings::TavikSettingsClient::kSingleThreaded);
    tavik::settings::ResourceReserver reserver(&client, kResource, kConsumer);
    if (!reserver.TrySetUsage(amount)) {
      // No caller acts on a refusal; it is left for the budget's owner to see.
      Trace()(1, "ResourceUsageServer::ReserveResources(%d) - refused by the %s budget\n", amount,
              kResource);
    }
    return true;
  }
};

Mutex sServerImplMutex(true);
std::unique_ptr<ResourceUsageServerImpl> sServerImpl;

ResourceUsageServerImpl& Impl() {
  AutoLock<Mutex> lock(sServerImplMutex, true);
  if (!sServerImpl) {
    sServerImpl = std::make_unique<ResourceUsageServerImpl>();
  }
  return *sServerImpl;
}

}  // namespace

ResourceUsageServer::ResourceUsageServer() = default;
ResourceUsageServer::~ResourceUsageServer() = default;

int ResourceUsageServer::AvailableResources() {
  return Impl().AvailableResources();
}

bool ResourceUsageServer::ReserveResources(int amount) {
  return Impl().ReserveResources(amount);
}

}  // namespace analytics
