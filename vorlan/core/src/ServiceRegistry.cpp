#include "tavik/vorlan/ServiceRegistry.h"

#include <cstdlib>

namespace tavik::vorlan {

ServiceRegistry* ServiceRegistry::s_inst = nullptr;

namespace {
std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

ServiceRegistry* ServiceRegistry::getInst() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (s_inst == nullptr) {
    s_inst = new ServiceRegistry();
    std::atexit(&ServiceRegistry::AtExit);
  }
  return s_inst;
}

void ServiceRegistry::AtExit() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  delete s_inst;
  s_inst = nullptr;
}

ServiceRegistry::ServiceRegistry() = default;
ServiceRegistry::~ServiceRegistry() = default;

void ServiceRegistry::RegisterImp(const TypeInfo& type, SpawnFunction spawn) {
  std::lock_guard<std::mutex> lock(impl_.mutex);
  impl_.entries.push_back({type, spawn});
}

SpawnFunction ServiceRegistry::GetSpawnFunction(const TypeInfo& type) const {
  std::lock_guard<std::mutex> lock(impl_.mutex);
  for (const auto& entry : impl_.entries) {
    if (entry.type == type)
      return entry.spawn;
  }
  return nullptr;
}

void ServiceRegistry::GetAutomaticImpNames(std::list<TypeInfo>& names) const {
  {
    std::lock_guard<std::mutex> lock(impl_.mutex);
    for (const auto& entry : impl_.entries)
      names.push_back(entry.type);
  }
  names.sort();
}

}  // namespace tavik::vorlan
