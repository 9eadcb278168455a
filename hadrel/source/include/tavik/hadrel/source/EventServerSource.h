#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventSource.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Thread.h"

namespace tavik::hadrel::source {

// The event server: reads event blocks that other programs write into a FIFO
// ("/var/run/hadrel.pipe" by default) and fires each one as a MotionEvent,
// to the handlers attached to the server and to those registered under the
// event's id.
//
// The id is the block's type, except for "MotionDetection" with a "region"
// key, whose id is the region; "eventId" and "eventType" always carry the
// chosen id and the type. The type stays in force for later blocks without a
// header. Bad input is skipped with one warning (see EventBlockReader).
//
// Threads: the monitor's thread configures, registers handlers, starts and
// stops; the worker thread "EventServerSource" reads and dispatches. A
// dispatch holds the base's HandlersLock while the attached handlers run, and
// HandlersMapLock only to look the event's id up: handlers registered by id
// run with no lock of the server held.
class EventServerSource : public EventSource, public tavik::osa::Runnable {
 public:
  static constexpr const char* kDefaultPath = "/var/run/hadrel.pipe";

  EventServerSource();
  ~EventServerSource() override;

  // Dumps the group, takes "Path" (the default when missing) and creates the
  // FIFO there (an existing one is reused; a failure shows when opening).
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  using EventSource::AddHandler;
  // Registers the handler for events whose id is `event_id`; a handler
  // registered twice under one id runs twice.
  void AddHandler(EventHandler* handler, const std::string& event_id) override;
  // Throws "EventServerSource::StartListening already running" when the
  // worker exists.
  void StartListening() override;
  // Stops the worker and waits for it; returns at once when there is none.
  void StopListening() override;
  std::string GetName() const override { return "EventSource{server}"; }

  // The worker. A FIFO that cannot be opened, or a path that is no FIFO, is
  // logged at error level with the path and the system's error text, and the
  // server stays idle until it is rebuilt.
  void Run() override;
  // Asks the worker to end; wakes its wait at once. Thread-safe.
  void Stop() override;

  // Dispatches one event: throws "EventServerSource: server improperly used"
  // for an event without data; else fires it through the base and then to
  // every handler registered under its "eventId" (looked up under
  // HandlersMapLock, run outside it).
  void FireEvent(Event& event);

  const std::string& GetPath() const { return path_; }

 private:
  class Observer;
  void ReadOnePass(int fd);

  tavik::osa::Mutex handlers_map_lock_;
  // Guarded by handlers_map_lock_.
  std::map<std::string, std::vector<EventHandler*>> handlers_by_event_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{false};
  std::string path_;
  std::unique_ptr<tavik::osa::Thread> thread_;
  // Written by Stop so that a stop landing just before the wait is not lost.
  int wake_fd_ = -1;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<EventBlockReader> reader_;  // Worker thread only.
};

}  // namespace tavik::hadrel::source
