#pragma once

#include <memory>

#include "tavik/hadrel/IConfigurable.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {

class Event;
class FilterChain;

// The action side of the daemon: a handler receives the events of the sources
// it is attached to and acts on each one that its day and time filter lets
// through.
//
// HandleEvent and PerformAction run on the thread of the firing source,
// inside that source's handler lock; a handler attached to several sources is
// entered from their threads concurrently and guards its own state.
class EventHandler : public virtual IConfigurable {
 public:
  EventHandler();
  ~EventHandler() override;
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  // Writes the group dump (secrets masked) and configures the filter chain.
  // Concrete handlers call this first from their own Configure.
  void Configure(const ConfigGroup& group) override;
  // The handler's action. Concrete handlers catch their own failures.
  virtual void PerformAction(Event& event) = 0;

  // Throws tavik::osa::Exception "EventHandler: not configured" when the
  // handler is not configured; does nothing when the filter drops the event
  // now; else runs PerformAction.
  void HandleEvent(Event& event);

 private:
  tavik::core::Logger* logger_;
  std::unique_ptr<FilterChain> filter_chain_;
};

}  // namespace tavik::hadrel
