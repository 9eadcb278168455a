#pragma once

#include <map>
#include <memory>
#include <string>

namespace tavik::msgbus {
class IMsgBus;
}

namespace tavik::hadrel {

// What the monitor hands to every source and handler it creates: the daemon's
// one message bus connection, and shared components registered by name (the
// motion-state client of the park sources, the alarm client of the alarm
// sources), so that all users share them, also across reloads.
//
// Lives as long as the monitor. Components are registered and looked up only
// while the monitor configures, on its thread under its lock; no lock of its
// own. It owns the components and destroys them before the bus they use.
class HadrelEnv {
 public:
  // Base of every shared component.
  class IHadrelComponent {
   public:
    virtual ~IHadrelComponent();
  };

  // Opens a private connection to the system bus; throws when the bus cannot
  // be reached.
  HadrelEnv();
  // Uses the given bus (tests).
  explicit HadrelEnv(std::unique_ptr<tavik::msgbus::IMsgBus> bus);
  ~HadrelEnv();
  HadrelEnv(const HadrelEnv&) = delete;
  HadrelEnv& operator=(const HadrelEnv&) = delete;

  tavik::msgbus::IMsgBus* GetMsgBus() const { return msg_bus_.get(); }
  // Starts the bus's listen thread; later calls only make the bus warn that
  // it already listens.
  void StartMsgBus();

  // Stores the component under the id; throws tavik::osa::Exception
  // "ComponentId <id> already taken" when the id is present, keeping the
  // first (the new component is then destroyed with the argument).
  void RegisterComponent(const std::string& id, std::unique_ptr<IHadrelComponent> component);
  // The component under the id, or null.
  IHadrelComponent* GetComponent(const std::string& id) const;

 private:
  std::unique_ptr<tavik::msgbus::IMsgBus> msg_bus_;
  std::map<std::string, std::unique_ptr<IHadrelComponent>> components_;
};

}  // namespace tavik::hadrel
