#pragma once

#include <list>
#include <memory>
#include <string>

#include "tavik/hadrel/IConfigurable.h"
#include "tavik/osa/Mutex.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {

class Event;
class EventHandler;
class HadrelEnv;

// A producer of events: the event FIFO, timers, the park state, alarm inputs,
// analytics alerts. A source keeps the handlers attached to it (not owned:
// they must outlive it) and passes each event it fires to them in attachment
// order.
//
// AddHandler and FireEvent are thread-safe and serialised by the handler
// lock, so one source dispatches one event at a time and its handlers never
// run in parallel with each other. The monitor configures, starts and stops a
// source from its own thread.
class EventSource : public virtual IConfigurable {
 public:
  EventSource();
  ~EventSource() override;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Writes the group dump (secrets masked); concrete sources call this first.
  void Configure(const ConfigGroup& group) override;

  // Appends the handler to the list.
  virtual void AddHandler(EventHandler* handler);
  // Here the event id is ignored and the handler attached for every event;
  // the event server dispatches by it.
  virtual void AddHandler(EventHandler* handler, const std::string& event_id);
  virtual void StartListening() = 0;
  // A threaded source returns once its thread has ended; a bus-driven one
  // once it no longer receives from the bus.
  virtual void StopListening() = 0;
  // A short description for log lines, such as "EventSource{Timer}".
  virtual std::string GetName() const = 0;

  // Throws tavik::osa::Exception "EventSource: not configured" before any
  // handler runs when the source is not configured. Otherwise, under the
  // handler lock, stamps the event and hands it to every handler in order.
  // A handler's failure is logged at error level and the next handler still
  // gets the event.
  void FireEvent(Event& event);

 protected:
  tavik::core::Logger* GetLogger() const { return logger_; }

 private:
  tavik::core::Logger* logger_;
  tavik::osa::Mutex handlers_lock_;
  std::list<EventHandler*> handlers_;  // Guarded by handlers_lock_.
};

// A new source for a type name, compared exactly: "server" is the event
// server; "System" gives null without a message (those events come through
// the event server); any other unknown name gives null after the warning
// "\tUnknown EventSource: <type>". Throws what a source's constructor throws
// (a bus-using source given a null env: "Parameter pEnv was NULL").
std::unique_ptr<EventSource> CreateEventSource(const std::string& type, HadrelEnv* env);

// Hands the event to one handler; its failure is logged at error level and
// swallowed, so that later handlers still get the event.
void DispatchToHandler(const tavik::core::Logger& logger, EventHandler& handler, Event& event);

}  // namespace tavik::hadrel
