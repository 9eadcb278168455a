#include "tavik/hadrel/EventSource.h"

#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/EventHandler.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {

EventSource::EventSource()
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      handlers_lock_("EventSource::HandlersLock") {}

EventSource::~EventSource() = default;

void EventSource::Configure(const ConfigGroup& group) {
  LogGroupDump(*logger_, group);
}

void EventSource::AddHandler(EventHandler* handler) {
  tavik::osa::MutexAutoLock lock(&handlers_lock_);
  logger_->Trace("Called base class AddHandler");
  handlers_.push_back(handler);
}

void EventSource::AddHandler(EventHandler* handler, const std::string& /*event_id*/) {
  logger_->Trace("Called base class AddHandler(ph,eId)");
  AddHandler(handler);
}

void EventSource::FireEvent(Event& event) {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("EventSource: not configured");
  }
  tavik::osa::MutexAutoLock lock(&handlers_lock_);
  event.Stamp();
  logger_->Trace("\tEventSource::Firing Event");
  for (EventHandler* handler : handlers_) {
    DispatchToHandler(*logger_, *handler, event);
    logger_->Trace("\tEventSource::FireEvent Firing Event in the handlers list");
  }
  if (handlers_.empty()) {
    logger_->Debug("\tOn FireEvent _handlers list is empty");
  }
}

void DispatchToHandler(const tavik::core::Logger& logger, EventHandler& handler, Event& event) {
  // One handler that fails (a relay or preset handler left unconfigured)
  // must not silence every handler after it.
  try {
    handler.HandleEvent(event);
  } catch (const std::exception& e) {
    logger.Error("%s", e.what());
  } catch (...) {
    logger.Error("EventSource: handler failed with an unknown exception");
  }
}

}  // namespace tavik::hadrel
