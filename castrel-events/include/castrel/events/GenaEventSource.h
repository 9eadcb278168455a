#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tavik/core/Event.h"

namespace tavik::core {
class Logger;
}

namespace castrel::events {

// Who an evented service is: its event URI (device UDN "/" service id), its
// service and device URNs, and the event path that SUBSCRIBE names.
class EventSourceIdentifier {
 public:
  void SetEventUri(const std::string& v) { event_uri_ = v; }
  const std::string& GetEventUri() const { return event_uri_; }
  void SetServiceType(const std::string& v) { service_type_ = v; }
  const std::string& GetServiceType() const { return service_type_; }
  void SetDeviceType(const std::string& v) { device_type_ = v; }
  const std::string& GetDeviceType() const { return device_type_; }
  void SetEventSubUrl(const std::string& v) { event_sub_url_ = v; }
  const std::string& GetEventSubUrl() const { return event_sub_url_; }

 private:
  std::string event_uri_;
  std::string service_type_;
  std::string device_type_;
  std::string event_sub_url_;
};

// One evented UPnP service: a fixed identity, the variables last published
// and an event fired with each new set of variables.
//
// The state has a lock of its own: GetState returns a copy, so a new
// subscriber's initial NOTIFY never reads a map being replaced.
class GenaEventSource {
 public:
  using Variables = std::map<std::string, std::string>;

  GenaEventSource(const char* name, const EventSourceIdentifier& identifier);
  virtual ~GenaEventSource();
  GenaEventSource(const GenaEventSource&) = delete;
  GenaEventSource& operator=(const GenaEventSource&) = delete;

  // Whether a new subscriber first gets the current state.
  virtual bool ShouldReturnInitialStateOnSubscribe() const { return true; }
  Variables GetState() const;
  const EventSourceIdentifier& GetEventSourceIdentifier() const { return identifier_; }
  tavik::core::IEvent2<const GenaEventSource*, Variables>& OnEventFire() { return event_; }

 protected:
  // Replaces the whole state without firing.
  void SetState(const Variables& state);
  // Fires the variables (on the caller's thread, without the state lock),
  // then makes them the whole state.
  void Publish(const Variables& variables);
  tavik::core::Logger* GetLogger() const { return logger_; }

 private:
  tavik::core::Logger* logger_;
  mutable std::mutex state_mutex_;
  Variables state_;  // Guarded by state_mutex_.
  tavik::core::Event2<const GenaEventSource*, Variables> event_;
  EventSourceIdentifier identifier_;
};

}  // namespace castrel::events
