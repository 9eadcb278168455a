#include "castrel/events/GenaEventSource.h"

#include "tavik/core/Logger.h"

namespace castrel::events {

GenaEventSource::GenaEventSource(const char* name, const EventSourceIdentifier& identifier)
    : logger_(tavik::core::Logger::GetLogger(name)), identifier_(identifier) {}

GenaEventSource::~GenaEventSource() = default;

GenaEventSource::Variables GenaEventSource::GetState() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return state_;
}

void GenaEventSource::SetState(const Variables& state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  state_ = state;
}

void GenaEventSource::Publish(const Variables& variables) {
  // Fired first, then stored: a subscriber that joins in between gets the
  // new values in its initial NOTIFY as well as the event.
  event_.FireEvent(this, variables);
  std::lock_guard<std::mutex> lock(state_mutex_);
  state_ = variables;
}

}  // namespace castrel::events
