#pragma once

// Bases of the generated IPC interface classes.
//
// vmarkInitiatorInterfaces sends commands as JSON objects and receives
// responses and events; vmarkTargetInterfaces receives commands and sends
// responses and events. Messages that arrive while another one is awaited
// wait in a bounded store (vmarkMessagePool) until they are asked for.
//
// The generated subclass stores the IPC cookie it made (and releases it); the
// bases never release it. An initiator may send and receive from several
// threads at once: the IPC returns responses only to the thread that sent the
// command, and the stores and the UUID generator are guarded. A target's
// commands come only to its creating thread. The callback entries run on a
// transport's poll thread and touch no store.
//
// Failures: the IPC status is returned unchanged; a payload that is no JSON
// object or lacks its "command", "response" or "event" string throws
// json::Exception to the caller.

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "json/json.h"
#include "vmark/core/Ipc.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Message.h"
#include "vmark/core/Status.h"

// A bounded store of JSON messages by key; storing into a full store drops
// the oldest key ("Dropping response with key [<key>} due to storage full",
// error priority). Thread-safe: every operation holds the pool's mutex, which
// is never held while logging.
class vmarkMessagePool {
 public:
  vmarkMessagePool(void* logCookie, unsigned capacity);
  vmarkMessagePool(const vmarkMessagePool&) = delete;
  vmarkMessagePool& operator=(const vmarkMessagePool&) = delete;

  // The command store's key: the command name itself.
  std::string createKey(const std::string& command);
  // category ":" event.
  std::string createKey(const std::string& category, const std::string& event);
  // identifier ":" uuid ":" response.
  std::string createKey(const std::string& identifier, const std::string& uuid,
                        const std::string& response);

  // Stores a copy, replacing an object stored under the same key. Always true.
  bool addMessage(const std::string& key, const json::Object& message);
  // Moves the stored object into message; false (message cleared) when the
  // key is absent.
  bool findMessage(const std::string& key, json::Object& message);
  // A picture of the store, for debugging.
  std::string debugDumpPool(const char* title = nullptr) const;

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  void IPC_LOG_ERR(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void* logCookie_;
  unsigned capacity_;
  mutable std::mutex mutex_;
  std::map<std::string, json::Object> messages_;  // Guarded by mutex_.
  std::vector<std::string> order_;                // oldest first; guarded by mutex_.
};

// What both sides share: logging, the interface version, request UUIDs and
// the IPC cookie.
class vmarkInterfaces {
 public:
  vmarkInterfaces(void* logCookie, unsigned major, unsigned minor)
      : logCookie(logCookie), majorVersion(major), minorVersion(minor), ipcCookie(nullptr) {}
  virtual ~vmarkInterfaces() { logCookie = nullptr; }
  vmarkInterfaces(const vmarkInterfaces&) = delete;
  vmarkInterfaces& operator=(const vmarkInterfaces&) = delete;

  void IPC_LOG_ERR(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void IPC_LOG_WARNING(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    vmark_core_logging_logv(logCookie, VMARK_CORE_LOG_PRIORITY_WARNING, format, arguments);
    va_end(arguments);
  }

  // A new request UUID (36 characters), malloc'ed; release with freeUUID.
  // Any thread: one initiator may send from several threads at once.
  char* generateUUID() {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(uuidMutex);
      text = uuidGenerator.getUuid();
    }
    return strdup(text.c_str());
  }
  void freeUUID(char* uuid) { std::free(uuid); }

  void* getLogCookie() const { return logCookie; }
  void* getIpcCookie() const { return ipcCookie; }
  unsigned getMajorVersion() const { return majorVersion; }
  unsigned getMinorVersion() const { return minorVersion; }

 protected:
  void* logCookie;
  unsigned majorVersion;
  unsigned minorVersion;
  std::mutex uuidMutex;
  vmark::lib::uuid uuidGenerator;  // Guarded by uuidMutex.
  // Set and released by the generated subclass.
  void* ipcCookie;
};

class vmarkTargetInterfaces : public vmarkInterfaces {
 public:
  vmarkTargetInterfaces(void* logCookie, unsigned major, unsigned minor, unsigned poolCapacity)
      : vmarkInterfaces(logCookie, major, minor), commandPool(logCookie, poolCapacity) {}
  ~vmarkTargetInterfaces() override { ipcCookie = nullptr; }

  // Called for every command that a callback delivered.
  virtual void subclassCommandDispatch(const char* /*command*/, char* /*initiatorAddress*/,
                                       char* /*uuid*/, json::Object& /*message*/) {}

  // The next command named command: from the store, else from the IPC, parking
  // every other command in the store (with its initiator address and uuid as
  // "InternalVMARKUseOnlyInitiatorAddress" and "InternalVMARKUseOnlyUuid").
  // wait 0 takes only what is waiting. On 0 the out-parameters hold
  // malloc'ed texts.
  vmark_core_status basicReceiveCommand(unsigned char wait, std::string command,
                                        char** initiatorAddress, char** uuid,
                                        json::Object& message);
  // Sets "status" and sends; 4 when building or sending throws.
  vmark_core_status sendResponse(const char* initiatorAddress, const char* uuid,
                                 json::Object& response, vmark_core_status status);
  vmark_core_status sendEvent(const json::Object& event);
  // Entry of the command callback: owns and frees the three texts.
  void targetCallback(char** initiatorAddress, char** uuid, char** payload);

 protected:
  vmarkMessagePool commandPool;
};

class vmarkInitiatorInterfaces : public vmarkInterfaces {
 public:
  vmarkInitiatorInterfaces(void* logCookie, unsigned major, unsigned minor, unsigned poolCapacity)
      : vmarkInterfaces(logCookie, major, minor),
        responsePool(logCookie, poolCapacity),
        eventPool(logCookie, poolCapacity) {}
  ~vmarkInitiatorInterfaces() override { ipcCookie = nullptr; }

  virtual void subclassResponseDispatch(const char* /*response*/, char* /*identifier*/,
                                        char* /*uuid*/, json::Object& /*message*/) {}
  virtual void subclassEventDispatch(const char* /*event*/, json::Object& /*message*/) {}

  vmark_core_status basicSendCommand(const char* category, const char* identifier, const char* uuid,
                                     const json::Object& command);
  // The response identifier/uuid/response of category: its "status" (4 when
  // that is no whole number from 0 to the largest int), or the IPC's failure
  // status; 4 when the deadline passes. timeout in ms: negative without
  // limit, 0 only what is waiting. Other responses of the category are
  // stored; responses of another category are dropped.
  vmark_core_status basicReceiveResponse(int timeout, const char* category, const char* identifier,
                                         const char* uuid, const char* response,
                                         json::Object& message);
  // The next event named event of category; others of the category are
  // stored, those of another category dropped. Once eventsByCallback is on,
  // the event comes from the store that the callback fills: wait non-zero
  // blocks until it arrives, wait 0 gives 4 when it has not.
  vmark_core_status basicReceiveEvent(unsigned char wait, const char* category, const char* event,
                                      json::Object& message);
  // Entries of the event and response callbacks: own and free the texts. A
  // response is dispatched with its "status" checked as basicReceiveResponse
  // does.
  void initiatorCallback(char** category, char** payload);
  // Events reach this initiator through the poll callback (the IPC then
  // hands none to a receive call): from now on the callback also keeps each
  // event in the event store for basicReceiveEvent. Called before the
  // callback is registered.
  void eventsByCallback() { eventsByCallback_ = true; }
  void initiatorResponseCallback(char** category, char** identifier, char** uuid, char** payload);

 protected:
  vmarkMessagePool responsePool;
  vmarkMessagePool eventPool;

 private:
  std::atomic<bool> eventsByCallback_{false};
  // Held while an event is stored by the callback or looked for by
  // basicReceiveEvent, so that no arrival is missed between the look and the
  // wait.
  std::mutex eventWaitMutex_;
  std::condition_variable eventArrived_;
};

// Stands in for every method a target does not implement: 8.
vmark_core_status vmarkInterfaceFunctionNotImplemented(...);

// Per-element conversions of JSON arrays into value lists (bool as one byte,
// string as a strdup copy); the caller frees the block with free. 2 when it
// cannot be allocated; an element of another type throws json::Exception.
vmark_core_status convertJsonToValue(const json::UnknownElement& element, unsigned char** value);
vmark_core_status convertJsonToValue(const json::UnknownElement& element, char** value);
