#include "tavik/hadrel/HadrelEnv.h"

#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {

HadrelEnv::IHadrelComponent::~IHadrelComponent() = default;

HadrelEnv::HadrelEnv() : msg_bus_(std::make_unique<tavik::msgbus::MsgBus>()) {}

HadrelEnv::HadrelEnv(std::unique_ptr<tavik::msgbus::IMsgBus> bus) : msg_bus_(std::move(bus)) {}

HadrelEnv::~HadrelEnv() {
  // The components hold clients on the bus: they go first.
  components_.clear();
  msg_bus_.reset();
}

void HadrelEnv::StartMsgBus() {
  if (msg_bus_ != nullptr) {
    msg_bus_->StartServer();
  }
}

void HadrelEnv::RegisterComponent(const std::string& id,
                                  std::unique_ptr<IHadrelComponent> component) {
  if (components_.count(id) != 0) {
    throw tavik::osa::Exception("ComponentId %s already taken", id.c_str());
  }
  components_[id] = std::move(component);
}

HadrelEnv::IHadrelComponent* HadrelEnv::GetComponent(const std::string& id) const {
  const auto it = components_.find(id);
  return it == components_.end() ? nullptr : it->second.get();
}

}  // namespace tavik::hadrel
