#include "tavik/hadrel/HandlerRegistry.h"

#include "tavik/hadrel/EventHandler.h"

namespace tavik::hadrel {

HandlerRegistry::HandlerRegistry() = default;
HandlerRegistry::~HandlerRegistry() = default;

HandlerRegistry& HandlerRegistry::Instance() {
  static HandlerRegistry registry;
  return registry;
}

void HandlerRegistry::Register(const HandlerRegistration& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_front(record);
}

std::unique_ptr<EventHandler> HandlerRegistry::CreateHandlerByName(const std::string& type_name,
                                                                   HadrelEnv* env) const {
  decltype(HandlerRegistration::create) create = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const HandlerRegistration& record : records_) {
      if (record.type_name != nullptr && type_name == record.type_name) {
        create = record.create;
        break;
      }
    }
  }
  if (create == nullptr) {
    return nullptr;
  }
  return create(env);
}

void HandlerRegistry::GetNamesWithFlag(int flag, std::vector<std::string>& names) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const HandlerRegistration& record : records_) {
    if (record.always_on == flag && record.type_name != nullptr) {
      names.emplace_back(record.type_name);
    }
  }
}

HandlerRegistrar::HandlerRegistrar(const HandlerRegistration& record) {
  HandlerRegistry::Instance().Register(record);
}

}  // namespace tavik::hadrel
