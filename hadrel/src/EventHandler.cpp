#include "tavik/hadrel/EventHandler.h"

#include "tavik/core/Logger.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/FilterChain.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {

EventHandler::EventHandler()
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      filter_chain_(std::make_unique<FilterChain>()) {}

EventHandler::~EventHandler() = default;

void EventHandler::Configure(const ConfigGroup& group) {
  LogGroupDump(*logger_, group);
  filter_chain_->Configure(group);
}

void EventHandler::HandleEvent(Event& event) {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("EventHandler: not configured");
  }
  if (filter_chain_->IsFiltered()) {
    return;
  }
  PerformAction(event);
}

}  // namespace tavik::hadrel
