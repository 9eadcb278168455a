#include "vmark/core/Interfaces.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

constexpr char kInternalInitiatorAddress[] = "InternalVMARKUseOnlyInitiatorAddress";
constexpr char kInternalUuid[] = "InternalVMARKUseOnlyUuid";

// Payloads are written in the writer's multi-line layout.
std::string Serialise(const json::Object& object) {
  std::ostringstream out;
  json::Writer::Write(object, out);
  return out.str();
}

void Parse(const char* text, json::Object& message) {
  message.Clear();
  std::istringstream in(text != nullptr ? text : "");
  json::Reader::Read(message, in);
}

const std::string& StringMember(const json::Object& message, const char* name) {
  const json::String& value = message[name];
  return value.Value();
}

// The response's "status". Anything but a whole number from 0 to the largest
// int makes the response invalid: converting it would be undefined or could
// read as 0 (the generated readers take statuses as unsigned), a failed call
// looking successful.
vmark_core_status StatusOf(const json::Object& message) {
  auto member = message.Find("status");
  if (member == message.End() || member->element.GetKind() != json::UnknownElement::Kind::kNumber)
    return VMARK_CORE_STATUS_IPC_FAILED;
  const double value = static_cast<const json::Number&>(member->element).Value();
  if (!(value >= 0 &&
        value <= static_cast<double>(std::numeric_limits<int>::max())) ||
      value != std::trunc(value)) {
    return VMARK_CORE_STATUS_IPC_FAILED;
  }
  return static_cast<vmark_core_status>(static_cast<int>(value));
}

// Frees a flat API text when it leaves scope.
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { std::free(text_); }
  char** place() { return &text_; }
  const char* get() const { return text_ != nullptr ? text_ : ""; }
  void reset() {
    std::free(text_);
    text_ = nullptr;
  }

 private:
  char* text_ = nullptr;
};

}  // namespace

// ---- vmarkMessagePool ----

vmarkMessagePool::vmarkMessagePool(void* logCookie, unsigned capacity)
    : logCookie_(logCookie), capacity_(capacity < 1 ? 1 : capacity) {}

std::string vmarkMessagePool::createKey(const std::string& command) {
  return command;
}

std::string vmarkMessagePool::createKey(const std::string& category, const std::string& event) {
  std::string key = category + ":" + event;
  vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "created key %s", key.c_str());
  return key;
}

std::string vmarkMessagePool::createKey(const std::string& identifier, const std::string& uuid,
                                        const std::string& response) {
  std::string key = identifier + ":" + uuid + ":" + response;
  vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "created key %s", key.c_str());
  return key;
}

bool vmarkMessagePool::addMessage(const std::string& key, const json::Object& message) {
  std::string dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.size() >= capacity_ && !order_.empty()) {
      dropped = order_.front();
      messages_.erase(dropped);
      order_.erase(order_.begin());
    }
    // A key stored again keeps one entry in the order list, so that the list
    // never names a key twice and the oldest message is the one dropped.
    auto stale = std::find(order_.begin(), order_.end(), key);
    if (stale != order_.end())
      order_.erase(stale);
    messages_[key] = message;
    order_.push_back(key);
  }
  if (!dropped.empty())
    IPC_LOG_ERR("Dropping response with key [%s} due to storage full", dropped.c_str());
  return true;
}

bool vmarkMessagePool::findMessage(const std::string& key, json::Object& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = messages_.find(key);
  if (it == messages_.end()) {
    message.Clear();
    return false;
  }
  message = std::move(it->second);
  messages_.erase(it);
  auto entry = std::find(order_.begin(), order_.end(), key);
  if (entry != order_.end())
    order_.erase(entry);
  return true;
}

std::string vmarkMessagePool::debugDumpPool(const char* title) const {
  const std::string rule(50, '-');
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream out;
  out << rule << "\n";
  if (title != nullptr && title[0] != '\0')
    out << title << "\n";
  for (const auto& [key, message] : messages_)
    out << key << Serialise(message) << "\n";
  out << "-------------- queue --------------------------\n";
  for (const auto& key : order_)
    out << key << "\n";
  out << rule << "\n";
  return out.str();
}

void vmarkMessagePool::IPC_LOG_ERR(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vmark_core_logging_logv(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, format, arguments);
  va_end(arguments);
}

// ---- vmarkInterfaces ----

void vmarkInterfaces::IPC_LOG_ERR(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vmark_core_logging_logv(logCookie, VMARK_CORE_LOG_PRIORITY_ERR, format, arguments);
  va_end(arguments);
}

// ---- vmarkTargetInterfaces ----

vmark_core_status vmarkTargetInterfaces::basicReceiveCommand(unsigned char wait,
                                                             std::string command,
                                                             char** initiatorAddress, char** uuid,
                                                             json::Object& message) {
  if (commandPool.findMessage(commandPool.createKey(command), message)) {
    char* address = strdup(StringMember(message, kInternalInitiatorAddress).c_str());
    char* id = strdup(StringMember(message, kInternalUuid).c_str());
    if (address == nullptr || id == nullptr) {
      std::free(address);
      std::free(id);
      return VMARK_CORE_STATUS_ALLOC_FAILED;
    }
    *initiatorAddress = address;
    *uuid = id;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  while (true) {
    Owned payload;
    const vmark_core_status status = vmark_core_ipc_target_command_receive(
        ipcCookie, wait, initiatorAddress, uuid, payload.place());
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      message.Clear();
      return status;
    }
    try {
      Parse(payload.get(), message);
      const std::string name = StringMember(message, "command");
      if (name == command)
        return VMARK_CORE_STATUS_NO_ERROR;
      // Another method's command waits in the store, with what is needed to
      // answer it later.
      message[kInternalInitiatorAddress] = json::String(*initiatorAddress);
      message[kInternalUuid] = json::String(*uuid);
      commandPool.addMessage(commandPool.createKey(name), message);
    } catch (...) {
      std::free(*initiatorAddress);
      std::free(*uuid);
      *initiatorAddress = nullptr;
      *uuid = nullptr;
      throw;
    }
    std::free(*initiatorAddress);
    std::free(*uuid);
    *initiatorAddress = nullptr;
    *uuid = nullptr;
  }
}

vmark_core_status vmarkTargetInterfaces::sendResponse(const char* initiatorAddress,
                                                      const char* uuid, json::Object& response,
                                                      vmark_core_status status) {
  vmark_core_status result = VMARK_CORE_STATUS_IPC_FAILED;
  try {
    response["status"] = json::Number(static_cast<double>(status));
    const std::string text = Serialise(response);
    result = vmark_core_ipc_target_response_send(ipcCookie, initiatorAddress, uuid, text.c_str());
  } catch (...) {
    result = VMARK_CORE_STATUS_IPC_FAILED;
  }
  if (result != VMARK_CORE_STATUS_NO_ERROR)
    IPC_LOG_ERR("target failed sending response");
  return result;
}

vmark_core_status vmarkTargetInterfaces::sendEvent(const json::Object& event) {
  const std::string text = Serialise(event);
  return vmark_core_ipc_target_event_send(ipcCookie, text.c_str());
}

void vmarkTargetInterfaces::targetCallback(char** initiatorAddress, char** uuid, char** payload) {
  // The texts are ours from here on, whatever happens.
  struct Release {
    char** texts[3];
    ~Release() {
      for (char** text : texts) {
        if (text != nullptr)
          std::free(*text);
      }
    }
  } release{{initiatorAddress, uuid, payload}};
  if (initiatorAddress == nullptr || uuid == nullptr || payload == nullptr || *payload == nullptr) {
    IPC_LOG_ERR("Target:callback called with NULL ptr");
    return;
  }
  json::Object message;
  Parse(*payload, message);
  const std::string command = StringMember(message, "command");
  subclassCommandDispatch(command.c_str(), *initiatorAddress, *uuid, message);
}

// ---- vmarkInitiatorInterfaces ----

vmark_core_status vmarkInitiatorInterfaces::basicSendCommand(const char* category,
                                                             const char* identifier,
                                                             const char* uuid,
                                                             const json::Object& command) {
  const std::string text = Serialise(command);
  return vmark_core_ipc_initiator_command_send(ipcCookie, category, identifier, uuid, text.c_str());
}

vmark_core_status vmarkInitiatorInterfaces::basicReceiveResponse(int timeout, const char* category,
                                                                 const char* identifier,
                                                                 const char* uuid,
                                                                 const char* response,
                                                                 json::Object& message) {
  const std::string wantedCategory = category != nullptr ? category : "";
  const std::string wantedIdentifier = identifier != nullptr ? identifier : "";
  const std::string wantedUuid = uuid != nullptr ? uuid : "";
  const std::string wantedResponse = response != nullptr ? response : "";
  if (responsePool.findMessage(responsePool.createKey(wantedIdentifier, wantedUuid, wantedResponse),
                               message)) {
    return StatusOf(message);
  }
  using Clock = std::chrono::steady_clock;
  const bool limited = timeout >= 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(limited ? timeout : 0);
  while (true) {
    Owned receivedCategory;
    Owned receivedIdentifier;
    Owned receivedUuid;
    Owned payload;
    const vmark_core_status status = vmark_core_ipc_initiator_response_receive(
        ipcCookie, timeout, receivedCategory.place(), receivedIdentifier.place(),
        receivedUuid.place(), payload.place());
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      message.Clear();
      return status;
    }
    if (wantedCategory != receivedCategory.get()) {
      IPC_LOG_ERR("In initiator %s got a response for category %s", wantedCategory.c_str(),
                  receivedCategory.get());
    } else {
      Parse(payload.get(), message);
      const std::string name = StringMember(message, "response");
      if (wantedIdentifier == receivedIdentifier.get() && wantedUuid == receivedUuid.get() &&
          wantedResponse == name) {
        return StatusOf(message);
      }
      responsePool.addMessage(
          responsePool.createKey(receivedIdentifier.get(), receivedUuid.get(), name), message);
    }
    if (limited && Clock::now() >= deadline)
      break;
  }
  message.Clear();
  return VMARK_CORE_STATUS_IPC_FAILED;
}

vmark_core_status vmarkInitiatorInterfaces::basicReceiveEvent(unsigned char wait,
                                                              const char* category,
                                                              const char* event,
                                                              json::Object& message) {
  const std::string wantedCategory = category != nullptr ? category : "";
  const std::string wantedEvent = event != nullptr ? event : "";
  if (eventsByCallback_) {
    const std::string key = eventPool.createKey(wantedCategory, wantedEvent);
    std::unique_lock<std::mutex> lock(eventWaitMutex_);
    while (!eventPool.findMessage(key, message)) {
      if (wait == 0)
        return VMARK_CORE_STATUS_IPC_FAILED;
      eventArrived_.wait(lock);
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  if (eventPool.findMessage(eventPool.createKey(wantedCategory, wantedEvent), message))
    return VMARK_CORE_STATUS_NO_ERROR;
  while (true) {
    Owned receivedCategory;
    Owned payload;
    const vmark_core_status status = vmark_core_ipc_initiator_event_receive(
        ipcCookie, wait, receivedCategory.place(), payload.place());
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      message.Clear();
      return status;
    }
    if (wantedCategory != receivedCategory.get()) {
      IPC_LOG_ERR("In initiator %s got an event for category %s", wantedCategory.c_str(),
                  receivedCategory.get());
      continue;
    }
    Parse(payload.get(), message);
    const std::string name = StringMember(message, "event");
    if (name == wantedEvent)
      return VMARK_CORE_STATUS_NO_ERROR;
    eventPool.addMessage(eventPool.createKey(receivedCategory.get(), name), message);
  }
}

void vmarkInitiatorInterfaces::initiatorCallback(char** category, char** payload) {
  struct Release {
    char** texts[2];
    ~Release() {
      for (char** text : texts) {
        if (text != nullptr)
          std::free(*text);
      }
    }
  } release{{category, payload}};
  if (category == nullptr || payload == nullptr || *payload == nullptr) {
    IPC_LOG_ERR("Initiator:event called with NULL ptr");
    return;
  }
  json::Object message;
  Parse(*payload, message);
  const std::string event = StringMember(message, "event");
  const bool keep = eventsByCallback_ && *category != nullptr;
  json::Object kept;
  if (keep)
    kept = message;
  subclassEventDispatch(event.c_str(), message);
  // Stored after the handlers ran, so that a receive_event that returns it
  // finds them done.
  if (keep) {
    {
      std::lock_guard<std::mutex> lock(eventWaitMutex_);
      eventPool.addMessage(eventPool.createKey(*category, event), kept);
    }
    eventArrived_.notify_all();
  }
}

void vmarkInitiatorInterfaces::initiatorResponseCallback(char** category, char** identifier,
                                                         char** uuid, char** payload) {
  struct Release {
    char** texts[4];
    ~Release() {
      for (char** text : texts) {
        if (text != nullptr)
          std::free(*text);
      }
    }
  } release{{category, identifier, uuid, payload}};
  if (category == nullptr || identifier == nullptr || uuid == nullptr || payload == nullptr ||
      *payload == nullptr) {
    IPC_LOG_ERR("Initiator:method callback called with NULL ptr");
    return;
  }
  json::Object message;
  Parse(*payload, message);
  const std::string response = StringMember(message, "response");
  // The dispatch reads "status" as it stands; an invalid one reaches the
  // caller as the failed call it is.
  message["status"] = json::Number(static_cast<double>(StatusOf(message)));
  subclassResponseDispatch(response.c_str(), *identifier, *uuid, message);
}

// ---- free functions ----

vmark_core_status vmarkInterfaceFunctionNotImplemented(...) {
  return VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION;
}

vmark_core_status convertJsonToValue(const json::UnknownElement& element, unsigned char** value) {
  const json::Boolean& boolean = element;
  auto* byte = static_cast<unsigned char*>(std::malloc(1));
  if (byte == nullptr)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  *byte = boolean.Value() ? 1 : 0;
  *value = byte;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status convertJsonToValue(const json::UnknownElement& element, char** value) {
  const json::String& string = element;
  char* copy = strdup(string.Value().c_str());
  if (copy == nullptr)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  *value = copy;
  return VMARK_CORE_STATUS_NO_ERROR;
}
