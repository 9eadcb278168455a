#pragma once

#include <map>
#include <memory>
#include <string>

namespace tavik::hadrel {

// The key/value pairs of one event, in key order.
using EventDataMap = std::map<std::string, std::string>;

// Receives the events a client subscribed to.
class IEventCallback {
 public:
  virtual ~IEventCallback() = default;
  // One event fired under the client's name: `properties` holds every pair
  // of the event, with the event monitor's "eventType", "eventId",
  // "Timestamp" and "FormattedTime" among them.
  virtual void OnEventFire(const std::string& name, const EventDataMap& properties) = 0;
};

// A program's link to the event monitor (the hadrel daemon) under one event
// name.
//
// FireEvent hands one event of that type to the daemon through its event
// FIFO "/var/run/hadrel.pipe". Subscribe follows the events of that type: the
// client makes a FIFO "/var/run/hadrel/<name>.<pid>.<n>", which the daemon
// fills with every event whose type occurs in that path, and a reader thread
// "hadrel:<name>" that passes on those whose type is exactly the name.
//
// Keys and values may hold any byte: "%", CR and LF travel escaped and come
// back whole.
//
// Thread-safe. Callbacks run on the client's reader thread, one at a time, in
// the order the daemon wrote the events; while one runs the reader holds a
// lock that UnSubscribe from another thread waits for, so that no call
// reaches a callback after its UnSubscribe returns. A callback may
// UnSubscribe (itself or others) and Subscribe on its own client.
class EventClient {
 public:
  static constexpr const char* kEventFifo = "/var/run/hadrel.pipe";
  static constexpr const char* kSubscriberDirectory = "/var/run/hadrel";

  // Throws tavik::osa::Exception when the name is empty or holds "]", "/"
  // or a control character.
  explicit EventClient(const std::string& name);
  // Stops the reader thread and removes the client's FIFO.
  virtual ~EventClient();
  EventClient(const EventClient&) = delete;
  EventClient& operator=(const EventClient&) = delete;

  const std::string& GetName() const;

  // Writes the event's block into the event FIFO, never blocking: a block up
  // to PIPE_BUF bytes in one atomic write, a longer one only when the FIFO
  // has room for all of it. Throws tavik::osa::Exception, having written
  // nothing, for a key that is empty, does not begin with an ASCII letter or
  // digit or holds "=", for a pair longer than the daemon reads as one line,
  // and when the FIFO is missing, has no reader (no daemon) or lacks room.
  void FireEvent(const EventDataMap& data);

  // Adds a callback (once; a second Subscribe of the same one does nothing).
  // The first one creates the FIFO and starts the reader thread, removing
  // FIFOs of this name left by processes that have ended. Throws
  // tavik::osa::Exception when the FIFO cannot be made; `callback` must stay
  // valid until it is unsubscribed or the client is destroyed.
  void Subscribe(IEventCallback* callback);

  // Removes a callback; removing the last stops the reader and removes the
  // FIFO. An unknown callback is ignored.
  void UnSubscribe(IEventCallback* callback);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::hadrel
