#include "vmark/core/IpcTransport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "vmark/core/IpcBroker.h"

namespace vmark::core {

using vmark::lib::zmsg;

namespace {

// strdup copies for a callback, freed here unless handed over.
class Copies {
 public:
  Copies() = default;
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
  ~Copies() {
    for (char* text : texts_)
      std::free(text);
  }
  char* Add(const std::string& text) {
    char* copy = strdup(text.c_str());
    if (copy == nullptr)
      throw std::bad_alloc();
    texts_.push_back(copy);
    return copy;
  }
  // The callback owns them from now on.
  void HandOver() { texts_.clear(); }

 private:
  std::vector<char*> texts_;
};

// Puts a message into a reader's queue without waiting: the lock is held
// here, and a queue that is full (its owner stopped reading) must not stall
// the poll thread or the owner's next receive, which takes that lock. Frames
// go as their text; the reading side gets back exactly the same frames.
bool Enqueue(zmq::socket_t& socket, const zmsg& msg) {
  const unsigned count = msg.parts();
  for (unsigned i = 0; i < count; ++i) {
    const std::string& frame = msg.frame(i);
    const zmq::send_flags flags = i + 1 < count
                                      ? zmq::send_flags::sndmore | zmq::send_flags::dontwait
                                      : zmq::send_flags::dontwait;
    // A message is refused whole at its first part or taken whole.
    if (!socket.send(zmq::buffer(frame), flags))
      return false;
  }
  return true;
}

}  // namespace

// ---- transport base ----

_vmarkCoreIpcTransport::_vmarkCoreIpcTransport(void* logCookie)
    : logCookie_(logCookie), context_(context::getContext()) {
  try {
    transport_ = std::make_unique<vmark::lib::zmqTransport>(logCookie_, context_);
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: transport create failed: %s", "_vmarkCoreIpcTransport", e.what());
    context::freeContext();
    throw;
  } catch (...) {
    context::freeContext();
    throw;
  }
}

_vmarkCoreIpcTransport::~_vmarkCoreIpcTransport() {
  // The derived transport's sockets are closed by now; the control queue goes
  // with the zmqTransport, and only then may the context end.
  transport_.reset();
  context::freeContext();
}

void _vmarkCoreIpcTransport::start() {
  transport_->start();
}

void _vmarkCoreIpcTransport::stop() {
  transport_->stop();
}

// ---- reader ----

using Reader = _vmarkCoreIpcTransport::asyncReadPollHandler;

Reader::asyncReadPollHandler(std::shared_ptr<zmq::socket_t> socket,
                             std::shared_ptr<zmq::socket_t> forwardSocket,
                             std::shared_ptr<zmq::socket_t> readSocket,
                             vmark::lib::_vmarkIpcMessageType type, void* logCookie)
    : pollHandler(std::move(socket)),
      logCookie_(logCookie),
      forwardSocket_(std::move(forwardSocket)),
      readSocket_(std::move(readSocket)),
      type_(type) {}

bool Reader::setCallback(initiator_response_receive_callback callback, void* context) {
  if (type_ != vmark::lib::VMARK_IPC_MSG_RSP) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: response callback but type %d", "setCallback",
                           static_cast<int>(type_));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  responseCallback_ = callback;
  responseContext_ = context;
  return true;
}

bool Reader::setCallback(initiator_event_receive_callback callback, void* context) {
  if (type_ != vmark::lib::VMARK_IPC_MSG_EVT) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: event callback but type %d", "setCallback",
                           static_cast<int>(type_));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  eventCallback_ = callback;
  eventContext_ = context;
  return true;
}

bool Reader::setCallback(target_command_receive_callback callback, void* context) {
  if (type_ != vmark::lib::VMARK_IPC_MSG_CMD) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: command callback but type %d", "setCallback",
                           static_cast<int>(type_));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  commandCallback_ = callback;
  commandContext_ = context;
  return true;
}

bool Reader::callbackRegistered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbackRegisteredUnlocked();
}

bool Reader::callbackRegisteredUnlocked() const {
  switch (type_) {
    case vmark::lib::VMARK_IPC_MSG_CMD:
      return commandCallback_ != nullptr;
    case vmark::lib::VMARK_IPC_MSG_RSP:
      return responseCallback_ != nullptr;
    case vmark::lib::VMARK_IPC_MSG_EVT:
      return eventCallback_ != nullptr;
    default:
      return false;
  }
}

bool Reader::runCallback(zmsg& msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return runCallbackLocked(msg);
}

bool Reader::runCallbackLocked(zmsg& msg) {
  if (!callbackRegisteredUnlocked())
    return false;
  if (type_ == vmark::lib::VMARK_IPC_MSG_EVT)
    msg.pop_front();  // the topic
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "runCallback");
  // Parsing takes the frames out; the copy is what a failure dumps and what
  // goes into the queue then.
  zmsg parsed = msg;
  std::string address;
  std::string category;
  std::string identifier;
  std::string uuid;
  std::string payload;
  const bool valid =
      type_ == vmark::lib::VMARK_IPC_MSG_CMD
          ? vmark::lib::_vmarkIpcParseMsg(parsed, type_, address, uuid, payload)
          : vmark::lib::_vmarkIpcParseTargetMsg(parsed, type_, category, identifier, uuid, payload);
  if (!valid) {
    msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: couldn't parse msg", "runCallback");
    return false;
  }
  switch (type_) {
    case vmark::lib::VMARK_IPC_MSG_CMD: {
      Copies copies;
      char* a = copies.Add(address);
      char* u = copies.Add(uuid);
      char* p = copies.Add(payload);
      copies.HandOver();
      commandCallback_(&a, &u, &p, commandContext_);
      break;
    }
    case vmark::lib::VMARK_IPC_MSG_RSP: {
      Copies copies;
      char* c = copies.Add(category);
      char* i = copies.Add(identifier);
      char* u = copies.Add(uuid);
      char* p = copies.Add(payload);
      copies.HandOver();
      responseCallback_(&c, &i, &u, &p, responseContext_);
      break;
    }
    default: {
      Copies copies;
      char* c = copies.Add(category);
      char* p = copies.Add(payload);
      copies.HandOver();
      eventCallback_(&c, &p, eventContext_);
      break;
    }
  }
  return true;
}

bool Reader::readNow(zmsg& msg) {
  zmq::pollitem_t item{readSocket_->handle(), 0, ZMQ_POLLIN, 0};
  if (zmq::poll(&item, 1, std::chrono::milliseconds(0)) <= 0)
    return false;
  return msg.recv(*readSocket_);
}

bool Reader::read(zmsg& msg, int timeout) {
  if (callbackRegistered())
    return false;
  try {
    if (timeout >= 0) {
      zmq::pollitem_t item{readSocket_->handle(), 0, ZMQ_POLLIN, 0};
      if (zmq::poll(&item, 1, std::chrono::milliseconds(timeout)) <= 0)
        return false;
    }
    return msg.recv(*readSocket_);
  } catch (const zmq::error_t&) {
    return false;
  }
}

bool Reader::deliverQueued() {
  bool result = true;
  bool delivered_any = false;
  zmsg msg;
  while (readNow(msg)) {
    std::lock_guard<std::mutex> lock(mutex_);
    result = runCallbackLocked(msg);
    delivered_any = true;
  }
  return delivered_any ? result : true;
}

bool Reader::registerCallback(initiator_response_receive_callback callback, void* context) {
  if (!setCallback(callback, context))
    return false;
  return callback == nullptr || deliverQueued();
}

bool Reader::registerCallback(initiator_event_receive_callback callback, void* context) {
  if (!setCallback(callback, context))
    return false;
  return callback == nullptr || deliverQueued();
}

bool Reader::registerCallback(target_command_receive_callback callback, void* context) {
  if (!setCallback(callback, context))
    return false;
  return callback == nullptr || deliverQueued();
}

void Reader::run() {
  zmsg msg;
  if (!msg.recv(*socket_))
    return;
  deliver(msg);
}

void Reader::deliver(zmsg& msg) {
  // The lock spans delivery and queueing: a callback registered meanwhile
  // either gets this message here or finds it in the queue when it drains it.
  std::lock_guard<std::mutex> lock(mutex_);
  bool delivered = false;
  try {
    delivered = runCallbackLocked(msg);
  } catch (const std::bad_alloc&) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: %s", "runCallback",
                           "out of memory");
  }
  if (!delivered && !Enqueue(*forwardSocket_, msg)) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: queue full, message dropped", "runCallback");
  }
}

}  // namespace vmark::core
