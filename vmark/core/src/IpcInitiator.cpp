#include "vmark/core/IpcInitiator.h"

#include <chrono>
#include <exception>
#include <utility>

#include "ThreadExit.h"
#include "vmark/core/IpcBroker.h"

namespace vmark::core {

using vmark::lib::createIpcSocket;
using vmark::lib::zmsg;

namespace {

bool BrokerInProc() {
  return IpcBroker::Instance()->InProc();
}

// Hands what arrives on the direct socket to the response reader, once the
// poll thread owns that socket.
class DirectResponseHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  DirectResponseHandler(std::shared_ptr<zmq::socket_t> socket,
                        std::shared_ptr<_vmarkCoreIpcTransport::asyncReadPollHandler> reader)
      : pollHandler(std::move(socket)), reader_(std::move(reader)) {}
  void run() override {
    zmsg msg;
    if (msg.recv(*socket_))
      reader_->deliver(msg);
  }

 private:
  std::shared_ptr<_vmarkCoreIpcTransport::asyncReadPollHandler> reader_;
};

}  // namespace

// ---- transport ----

std::string _vmarkCoreIpcInitiatorTransport::routerEndpoint(const std::string& brokerHost) {
  if (!brokerHost.empty())
    return brokerHost + ":" + kInitRouterTcpPort;
  return BrokerInProc() ? kInitRouterInProc : kInitRouterIpc;
}

std::string _vmarkCoreIpcInitiatorTransport::publisherEndpoint(const std::string& brokerHost) {
  if (!brokerHost.empty())
    return brokerHost + ":" + kInitPubTcpPort;
  return BrokerInProc() ? kInitPubInProc : kInitPubIpc;
}

_vmarkCoreIpcInitiatorTransport::_vmarkCoreIpcInitiatorTransport(void* logCookie,
                                                                 const std::string& brokerHost)
    : _vmarkCoreIpcTransport(logCookie),
      routerEndpoint_(routerEndpoint(brokerHost)),
      publisherEndpoint_(publisherEndpoint(brokerHost)) {
  directSocket_ = vmark::core::context::takeIdleSocket(routerEndpoint_, &idleGeneration_);
  if (directSocket_) {
    // Its last transport had every command answered; anything a target
    // sent it after that is no answer of ours.
    try {
      zmq::pollitem_t item{directSocket_->handle(), 0, ZMQ_POLLIN, 0};
      while (zmq::poll(&item, 1, std::chrono::milliseconds(0)) > 0) {
        zmsg stale;
        if (!stale.recv(*directSocket_))
          break;
        stale.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "stale response dropped");
      }
      return;
    } catch (const zmq::error_t&) {
      directSocket_->close();
      directSocket_.reset();
      idleGeneration_ = vmark::core::context::idleGeneration();
    }
  }
  try {
    directSocket_ = createIpcSocket(context(), zmq::socket_type::dealer);
    try {
      // Linger 0 is set on every IPC socket when it is made.
      directSocket_->connect(routerEndpoint_);
    } catch (const std::exception& e) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                             "%s: socket connect failed: %s", "_vmarkCoreIpcInitiatorTransport",
                             e.what());
      throw;
    }
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: socket create failed: %s",
                           "_vmarkCoreIpcInitiatorTransport", e.what());
    directSocket_.reset();
    throw;
  }
}

bool _vmarkCoreIpcInitiatorTransport::makeComplete() {
  if (complete_)
    return true;
  try {
    zmq::context_t& ctx = context();
    brokerSocket_ = createIpcSocket(ctx, zmq::socket_type::dealer);
    subscriberSocket_ = createIpcSocket(ctx, zmq::socket_type::sub);
    commandPushSocket_ = createIpcSocket(ctx, zmq::socket_type::push);
    commandPullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    responsePushSocket_ = createIpcSocket(ctx, zmq::socket_type::push);
    responsePullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    eventPushSocket_ = createIpcSocket(ctx, zmq::socket_type::push);
    eventPullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    commandForwarder_ = std::make_shared<vmark::lib::zmqTransport::forwardPollHandler>(
        commandPullSocket_, brokerSocket_);
    responseReader_ = std::make_shared<asyncReadPollHandler>(
        brokerSocket_, responsePushSocket_, responsePullSocket_, vmark::lib::VMARK_IPC_MSG_RSP,
        logCookie_);
    directReader_ = std::make_shared<DirectResponseHandler>(directSocket_, responseReader_);
    eventReader_ = std::make_shared<asyncReadPollHandler>(
        subscriberSocket_, eventPushSocket_, eventPullSocket_, vmark::lib::VMARK_IPC_MSG_EVT,
        logCookie_);
    const std::string commandAddress = transport().uuidAddress("inproc://");
    const std::string responseAddress = transport().uuidAddress("inproc://");
    const std::string eventAddress = transport().uuidAddress("inproc://");
    try {
      brokerSocket_->connect(routerEndpoint_);
      subscriberSocket_->connect(publisherEndpoint_);
      commandPullSocket_->bind(commandAddress);
      responsePullSocket_->bind(responseAddress);
      eventPullSocket_->bind(eventAddress);
      commandPushSocket_->connect(commandAddress);
      responsePushSocket_->connect(responseAddress);
      eventPushSocket_->connect(eventAddress);
    } catch (const std::exception& e) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                             "%s: socket connect failed: %s", "_vmarkCoreIpcInitiatorTransport",
                             e.what());
      throw;
    }
    transport().addPollHandler(commandForwarder_);
    transport().addPollHandler(responseReader_);
    transport().addPollHandler(eventReader_);
    complete_ = true;
    if (started_)
      transport().start();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: socket create failed: %s",
                           "_vmarkCoreIpcInitiatorTransport", e.what());
    // What was made goes; a later call tries again.
    if (!complete_) {
      eventReader_.reset();
      directReader_.reset();
      responseReader_.reset();
      commandForwarder_.reset();
      for (auto* socket :
           {&brokerSocket_, &subscriberSocket_, &commandPushSocket_, &commandPullSocket_,
            &responsePushSocket_, &responsePullSocket_, &eventPushSocket_, &eventPullSocket_})
        socket->reset();
    }
    return complete_;
  }
  return true;
}

void _vmarkCoreIpcInitiatorTransport::start() {
  started_ = true;
  if (complete_)
    transport().start();
}

_vmarkCoreIpcInitiatorTransport::~_vmarkCoreIpcInitiatorTransport() {
  // Never started, or stopped by the owner: either way no poll thread runs
  // over these sockets any more. The handlers go before their sockets.
  transport().stop();
  eventReader_.reset();
  directReader_.reset();
  responseReader_.reset();
  commandForwarder_.reset();
  if (directSocket_ && !directHandedOver_ && unanswered_.empty() && !strayResponse_) {
    try {
      directSocket_->set(zmq::sockopt::linger, 0);
      vmark::core::context::keepIdleSocket(routerEndpoint_, std::move(directSocket_),
                                           idleGeneration_);
    } catch (const zmq::error_t&) {
      // Closed with the transport instead.
    }
  }
}

bool _vmarkCoreIpcInitiatorTransport::commandSend(const std::string& category,
                                                  const std::string& identifier,
                                                  const std::string& uuid,
                                                  const std::string& payload) {
  try {
    zmsg msg;
    vmark::lib::_vmarkIpcBuildTargetMsg(msg, vmark::lib::VMARK_IPC_MSG_CMD, category, identifier,
                                        uuid, payload);
    msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "commandSend");
    if (directHandedOver_) {
      msg.send(*commandPushSocket_);
    } else {
      // Counted before it leaves: a send that fails half-way leaves the
      // socket unfit for another transport.
      unanswered_.insert(uuid);
      msg.send(*directSocket_);
    }
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: send failed: %s",
                           "commandSend", e.what());
    return false;
  }
  return true;
}

void _vmarkCoreIpcInitiatorTransport::noteDirectResponse(const std::string& uuid, bool parsed) {
  auto it = parsed ? unanswered_.find(uuid) : unanswered_.end();
  if (it == unanswered_.end())
    strayResponse_ = true;
  else
    unanswered_.erase(it);
}

bool _vmarkCoreIpcInitiatorTransport::getResponse(std::string& category, std::string& identifier,
                                                  std::string& uuid, std::string& payload,
                                                  int timeout) {
  zmsg msg;
  bool direct = false;
  if (directHandedOver_) {
    if (!responseReader_->read(msg, timeout))
      return false;
  } else {
    // Responses to this thread's commands arrive on the direct socket; the
    // queue (once there is one) holds what the poll thread received on the
    // broker socket.
    try {
      zmq::pollitem_t items[] = {
          {directSocket_->handle(), 0, ZMQ_POLLIN, 0},
          {complete_ ? responsePullSocket_->handle() : nullptr, 0, ZMQ_POLLIN, 0}};
      const int count = complete_ ? 2 : 1;
      // ZeroMQ's poll measures its time-out on a coarse clock of its own and
      // can end a little early: it is asked again until the time is up.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
      int polled = 0;
      for (long wait = timeout < 0 ? -1 : timeout;;) {
        polled = zmq::poll(items, count, std::chrono::milliseconds(wait));
        if (polled > 0 || timeout <= 0)
          break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
          break;
        wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      }
      if (polled <= 0)
        return false;
      // The queue first, as before: it holds what came earlier.
      direct = count == 1 || (items[1].revents & ZMQ_POLLIN) == 0;
      if (!msg.recv(direct ? *directSocket_ : *responsePullSocket_)) {
        if (direct)
          strayResponse_ = true;
        return false;
      }
    } catch (const zmq::error_t&) {
      return false;
    }
  }
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "getResponse");
  const bool parsed = vmark::lib::_vmarkIpcParseTargetMsg(msg, vmark::lib::VMARK_IPC_MSG_RSP,
                                                          category, identifier, uuid, payload);
  if (direct)
    noteDirectResponse(uuid, parsed);
  return parsed;
}

bool _vmarkCoreIpcInitiatorTransport::responseCallback(initiator_response_receive_callback callback,
                                                       void* context) {
  if (!makeComplete())
    return false;
  if (callback != nullptr && !directHandedOver_) {
    // Before the callback is set: what the poll thread takes off the direct
    // socket meanwhile waits in the queue, which the registration drains.
    transport().invoke([this] { transport().addPollHandler(directReader_); });
    directHandedOver_ = true;
  }
  return responseReader_->registerCallback(callback, context);
}

bool _vmarkCoreIpcInitiatorTransport::getEvent(std::string& category, std::string& payload,
                                               bool wait) {
  if (!makeComplete())
    return false;
  zmsg msg;
  if (!eventReader_->read(msg, wait ? -1 : 0))
    return false;
  msg.pop_front();  // the topic
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "getEvent");
  std::string identifier;
  std::string uuid;
  return vmark::lib::_vmarkIpcParseTargetMsg(msg, vmark::lib::VMARK_IPC_MSG_EVT, category,
                                             identifier, uuid, payload);
}

bool _vmarkCoreIpcInitiatorTransport::eventCallback(initiator_event_receive_callback callback,
                                                    void* context) {
  if (!makeComplete())
    return false;
  return eventReader_->registerCallback(callback, context);
}

bool _vmarkCoreIpcInitiatorTransport::eventSubscribe(const std::string& filter, bool subscribe) {
  if (!makeComplete())
    return false;
  try {
    // The poll thread receives from the subscriber socket, so the change is
    // made there too.
    transport().invoke([&] {
      if (subscribe)
        subscriberSocket_->set(zmq::sockopt::subscribe, filter);
      else
        subscriberSocket_->set(zmq::sockopt::unsubscribe, filter);
    });
    // Subscriptions count like the socket's: each subscribe needs its own
    // unsubscribe.
    if (subscribe) {
      subscriptions_.insert(filter);
    } else if (auto it = subscriptions_.find(filter); it != subscriptions_.end()) {
      subscriptions_.erase(it);
    }
  } catch (const zmq::error_t& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: %sSUBSCRIBE %s failed: %s",
                           "eventSubscribe", subscribe ? "" : "UN", filter.c_str(), e.what());
    return false;
  }
  return true;
}

void _vmarkCoreIpcInitiatorTransport::flushForRelease() {
  const bool reusable = !directHandedOver_ && unanswered_.empty() && !strayResponse_;
  if (!complete_) {
    // A command still unanswered may still be on its way out.
    if (!reusable)
      directSocket_->set(zmq::sockopt::linger, kReleaseLingerMs);
    return;
  }
  transport().invoke([this] {
    zmq::pollitem_t item{commandPullSocket_->handle(), 0, ZMQ_POLLIN, 0};
    while (zmq::poll(&item, 1, std::chrono::milliseconds(0)) > 0 && (item.revents & ZMQ_POLLIN))
      commandForwarder_->run();
    brokerSocket_->set(zmq::sockopt::linger, kReleaseLingerMs);
    if (directHandedOver_)
      directSocket_->set(zmq::sockopt::linger, kReleaseLingerMs);
  });
  // The direct socket stays this thread's until it is handed over.
  if (!directHandedOver_ && !reusable)
    directSocket_->set(zmq::sockopt::linger, kReleaseLingerMs);
}

bool _vmarkCoreIpcInitiatorTransport::carriesDeliveries() {
  return complete_ && (!subscriptions_.empty() || eventReader_->callbackRegistered() ||
                       responseReader_->callbackRegistered());
}

// ---- cookie ----

namespace {

// Stops a transport away from any lock; a failure is logged.
void StopAndRelease(std::shared_ptr<_vmarkCoreIpcInitiatorTransport> transport, void* logCookie,
                    const char* where) {
  try {
    transport->stop();
    transport.reset();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: transport stop and delete failed: %s", where, e.what());
  }
}

}  // namespace

_vmarkCoreIpcInitiatorCookie::_vmarkCoreIpcInitiatorCookie(void* logCookie,
                                                           const std::string& brokerHost)
    : _vmarkCoreIpcCookie(logCookie, brokerHost) {
  try {
    perThread_ = std::make_shared<PerThread>();
    perThread_->logCookie = logCookie;
    getTransport();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: transport create failed: %s", "_vmarkCoreIpcInitiatorCookie",
                           e.what());
    throw;
  }
}

_vmarkCoreIpcInitiatorCookie::~_vmarkCoreIpcInitiatorCookie() {
  // Taken out first: a poll thread that ends here runs its own exit work,
  // which looks into the table.
  std::map<std::thread::id, std::shared_ptr<_vmarkCoreIpcInitiatorTransport>> transports;
  std::vector<std::shared_ptr<_vmarkCoreIpcInitiatorTransport>> kept;
  {
    std::lock_guard<std::mutex> lock(perThread_->mutex);
    transports.swap(perThread_->_perThreadTransports);
    kept.swap(perThread_->keptTransports);
  }
  for (auto it = transports.begin(); it != transports.end(); it = transports.erase(it)) {
    StopAndRelease(std::move(it->second), logCookie_, "~_vmarkCoreIpcInitiatorCookie");
  }
  for (auto& transport : kept) {
    StopAndRelease(std::move(transport), logCookie_, "~_vmarkCoreIpcInitiatorCookie");
  }
}

std::shared_ptr<_vmarkCoreIpcInitiatorTransport> _vmarkCoreIpcInitiatorCookie::getTransport() {
  const std::thread::id self = std::this_thread::get_id();
  std::size_t size = 0;
  std::shared_ptr<_vmarkCoreIpcInitiatorTransport> transport;
  {
    std::lock_guard<std::mutex> lock(perThread_->mutex);
    auto it = perThread_->_perThreadTransports.find(self);
    if (it != perThread_->_perThreadTransports.end())
      return it->second;
    try {
      transport = std::make_shared<_vmarkCoreIpcInitiatorTransport>(logCookie_, brokerHost_);
      transport->start();
    } catch (...) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                             "%s: new _vmarkCoreIpcInitiatorTransport failed", "getTransport");
      return nullptr;
    }
    perThread_->_perThreadTransports.emplace(self, transport);
    size = perThread_->_perThreadTransports.size();
  }
  // The transport goes when this thread ends, so that threads that come and
  // go leave no poll threads and sockets behind.
  std::weak_ptr<PerThread> weak = perThread_;
  try {
    RunAtThreadExit(perThread_, [weak, self] {
      std::shared_ptr<PerThread> table = weak.lock();
      if (!table)
        return;
      std::shared_ptr<_vmarkCoreIpcInitiatorTransport> ended;
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        auto it = table->_perThreadTransports.find(self);
        if (it == table->_perThreadTransports.end())
          return;
        ended = it->second;
      }
      // Asked away from the table's lock: a callback running on the poll
      // thread may be using the cookie.
      const bool carries = ended->carriesDeliveries();
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        auto it = table->_perThreadTransports.find(self);
        if (it == table->_perThreadTransports.end())
          return;  // The cookie is going and releases it.
        table->_perThreadTransports.erase(it);
        // Its subscription and callbacks keep working for the cookie's
        // users (events, log settings, asynchronous answers); a later thread
        // with the same identifier still starts afresh.
        if (carries) {
          table->keptTransports.push_back(std::move(ended));
          return;
        }
      }
      try {
        ended->flushForRelease();
      } catch (const std::exception& e) {
        vmark_core_logging_log(table->logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                               "%s: flush failed: %s", "getTransport", e.what());
      }
      StopAndRelease(std::move(ended), table->logCookie, "getTransport");
    });
  } catch (const std::exception&) {
    // Without the hook the transport stays until the cookie goes.
  }
  if (size % 10 == 0) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_INFO,
                           "%s: _perThreadTransports size %d",
                           "boost::shared_ptr<vmark::core::_vmarkCoreIpcInitiatorTransport> "
                           "vmark::core::_vmarkCoreIpcInitiatorCookie::getTransport()",
                           static_cast<int>(size));
  }
  return transport;
}

std::size_t _vmarkCoreIpcInitiatorCookie::transportCount() const {
  std::lock_guard<std::mutex> lock(perThread_->mutex);
  return perThread_->_perThreadTransports.size() + perThread_->keptTransports.size();
}

namespace {

vmark_core_status ToStatus(bool done) {
  return done ? VMARK_CORE_STATUS_NO_ERROR : VMARK_CORE_STATUS_IPC_FAILED;
}

}  // namespace

vmark_core_status _vmarkCoreIpcInitiatorCookie::commandSend(const std::string& category,
                                                            const std::string& identifier,
                                                            const std::string& uuid,
                                                            const std::string& payload) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->commandSend(category, identifier, uuid, payload));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::responseReceive(int timeout, std::string& category,
                                                                std::string& identifier,
                                                                std::string& uuid,
                                                                std::string& payload) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->getResponse(category, identifier, uuid, payload, timeout));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::responseReceive(
    initiator_response_receive_callback callback, void* context) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->responseCallback(callback, context));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::eventReceive(bool wait, std::string& category,
                                                             std::string& payload) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->getEvent(category, payload, wait));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::eventReceive(
    initiator_event_receive_callback callback, void* context) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->eventCallback(callback, context));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::eventSubscribe(const std::string& filter) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->eventSubscribe(filter, true));
}

vmark_core_status _vmarkCoreIpcInitiatorCookie::eventUnsubscribe(const std::string& filter) {
  auto transport = getTransport();
  if (!transport)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return ToStatus(transport->eventSubscribe(filter, false));
}

}  // namespace vmark::core
