#include "vmark/core/IpcTarget.h"

#include <exception>
#include <utility>

#include "ThreadExit.h"
#include "vmark/core/IpcBroker.h"

namespace vmark::core {

using vmark::lib::createIpcSocket;
using vmark::lib::zmsg;

// ---- per-thread sending sockets ----

_vmarkCoreIpcTargetTransport::_sockets::_sockets(void* logCookie,
                                                 const std::string& responseAddress,
                                                 const std::string& eventAddress) {
  try {
    context_ = context::getContext();
    responseSocket_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::push);
    responseSocket_->set(zmq::sockopt::linger, 0);
    responseSocket_->set(zmq::sockopt::sndhwm, vmark::lib::kIpcHighWaterMark);
    eventSocket_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::push);
    eventSocket_->set(zmq::sockopt::linger, 0);
    eventSocket_->set(zmq::sockopt::sndhwm, vmark::lib::kIpcHighWaterMark);
    try {
      responseSocket_->connect(responseAddress);
      eventSocket_->connect(eventAddress);
    } catch (const std::exception& e) {
      vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                             "%s: socket connect failed: %s", "_sockets", e.what());
      throw;
    }
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR, "%s: socket create failed: %s",
                           "_sockets", e.what());
    deinit();
    throw;
  }
}

_vmarkCoreIpcTargetTransport::_sockets::~_sockets() {
  deinit();
}

void _vmarkCoreIpcTargetTransport::_sockets::send(zmsg& msg, bool isEvent) {
  msg.send(isEvent ? *eventSocket_ : *responseSocket_);
}

void _vmarkCoreIpcTargetTransport::_sockets::deinit() {
  responseSocket_.reset();
  eventSocket_.reset();
  if (context_ != nullptr) {
    context_ = nullptr;
    context::freeContext();
  }
}

// ---- transport ----

std::string _vmarkCoreIpcTargetTransport::routerEndpoint(const std::string& brokerHost) {
  if (!brokerHost.empty())
    return brokerHost + ":" + kTargRouterTcpPort;
  return IpcBroker::Instance()->InProc() ? kTargRouterInProc : kTargRouterIpc;
}

_vmarkCoreIpcTargetTransport::_vmarkCoreIpcTargetTransport(void* logCookie,
                                                           const std::string& brokerHost,
                                                           const std::string& category,
                                                           const std::string& identifier)
    : _vmarkCoreIpcTransport(logCookie), category_(category), identifier_(identifier) {
  try {
    zmq::context_t& ctx = context();
    brokerSocket_ = createIpcSocket(ctx, zmq::socket_type::dealer);
    commandPushSocket_ = createIpcSocket(ctx, zmq::socket_type::push);
    commandPullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    responsePullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    eventPullSocket_ = createIpcSocket(ctx, zmq::socket_type::pull);
    commandReader_ = std::make_shared<asyncReadPollHandler>(
        brokerSocket_, commandPushSocket_, commandPullSocket_, vmark::lib::VMARK_IPC_MSG_CMD,
        logCookie_);
    responseForwarder_ = std::make_shared<vmark::lib::zmqTransport::forwardPollHandler>(
        responsePullSocket_, brokerSocket_);
    eventForwarder_ = std::make_shared<vmark::lib::zmqTransport::forwardPollHandler>(
        eventPullSocket_, brokerSocket_);
    const std::string commandAddress = transport().uuidAddress("inproc://");
    responseForwardAddress_ = transport().uuidAddress("inproc://");
    eventForwardAddress_ = transport().uuidAddress("inproc://");
    sockets_ = std::make_shared<SocketTable>();
    try {
      brokerSocket_->connect(routerEndpoint(brokerHost));
      commandPushSocket_->bind(commandAddress);
      responsePullSocket_->bind(responseForwardAddress_);
      eventPullSocket_->bind(eventForwardAddress_);
      commandPullSocket_->connect(commandAddress);
    } catch (const std::exception& e) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                             "%s: socket connect failed: %s", "_vmarkCoreIpcTargetTransport",
                             e.what());
      throw;
    }
    transport().addPollHandler(commandReader_);
    transport().addPollHandler(responseForwarder_);
    transport().addPollHandler(eventForwarder_);
    try {
      // The poll thread does not run yet, so this thread may use the broker
      // socket once.
      zmsg ready;
      vmark::lib::_vmarkIpcBuildTargetMsg(ready, vmark::lib::VMARK_IPC_MSG_RDY, category_,
                                          identifier_, "", "");
      ready.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "_vmarkCoreIpcTargetTransport");
      ready.send(*brokerSocket_);
    } catch (const std::exception& e) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: READY send failed: %s",
                             "_vmarkCoreIpcTargetTransport", e.what());
      throw;
    }
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: socket create failed: %s",
                           "_vmarkCoreIpcTargetTransport", e.what());
    throw;
  }
}

_vmarkCoreIpcTargetTransport::~_vmarkCoreIpcTargetTransport() {
  transport().stop();
  if (sockets_) {
    std::map<std::thread::id, std::shared_ptr<_sockets>> entries;
    {
      std::lock_guard<std::mutex> lock(sockets_->mutex);
      entries.swap(sockets_->_perThreadsSocket);
    }
    entries.clear();
  }
  eventForwarder_.reset();
  responseForwarder_.reset();
  commandReader_.reset();
}

bool _vmarkCoreIpcTargetTransport::getCommand(std::string& address, std::string& uuid,
                                              std::string& payload, bool wait) {
  zmsg msg;
  if (!commandReader_->read(msg, wait ? -1 : 0))
    return false;
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "getCommand");
  return vmark::lib::_vmarkIpcParseMsg(msg, vmark::lib::VMARK_IPC_MSG_CMD, address, uuid, payload);
}

bool _vmarkCoreIpcTargetTransport::commandCallback(target_command_receive_callback callback,
                                                   void* context) {
  return commandReader_->registerCallback(callback, context);
}

bool _vmarkCoreIpcTargetTransport::responseSend(const std::string& address, const std::string& uuid,
                                                const std::string& payload) {
  zmsg msg;
  vmark::lib::_vmarkIpcBuildMsg(msg, vmark::lib::VMARK_IPC_MSG_RSP, address, uuid, payload);
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "responseSend");
  return send(msg, false);
}

bool _vmarkCoreIpcTargetTransport::eventSend(const std::string& payload) {
  zmsg msg;
  vmark::lib::_vmarkIpcBuildTargetMsg(msg, vmark::lib::VMARK_IPC_MSG_EVT, category_, identifier_,
                                      "", payload);
  msg.log(logCookie_, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s", "eventSend");
  return send(msg, true);
}

bool _vmarkCoreIpcTargetTransport::send(zmsg& msg, bool isEvent) {
  // A command callback answers on the poll thread, which owns the broker
  // socket: the message goes out at once instead of through a queue back to
  // the same thread's next poll.
  if (transport().onPollThread()) {
    msg.send(*brokerSocket_);
    return true;
  }
  std::shared_ptr<_sockets> sockets = getSockets();
  if (!sockets)
    return false;
  sockets->send(msg, isEvent);
  return true;
}

std::shared_ptr<_vmarkCoreIpcTargetTransport::_sockets> _vmarkCoreIpcTargetTransport::getSockets() {
  const std::thread::id self = std::this_thread::get_id();
  std::shared_ptr<_sockets> entry;
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> lock(sockets_->mutex);
    auto it = sockets_->_perThreadsSocket.find(self);
    if (it != sockets_->_perThreadsSocket.end())
      return it->second;
    try {
      entry = std::make_shared<_sockets>(logCookie_, responseForwardAddress_, eventForwardAddress_);
    } catch (...) {
      vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: new _sockets failed",
                             "getSockets");
      return nullptr;
    }
    sockets_->_perThreadsSocket.emplace(self, entry);
    size = sockets_->_perThreadsSocket.size();
  }
  // The pair is closed when this thread ends; a later thread with the same
  // identifier gets a fresh one.
  std::weak_ptr<SocketTable> weak = sockets_;
  try {
    RunAtThreadExit(sockets_, [weak, self] {
      std::shared_ptr<SocketTable> table = weak.lock();
      if (!table)
        return;
      std::shared_ptr<_sockets> ended;
      std::lock_guard<std::mutex> lock(table->mutex);
      auto it = table->_perThreadsSocket.find(self);
      if (it == table->_perThreadsSocket.end())
        return;
      ended = std::move(it->second);
      table->_perThreadsSocket.erase(it);
    });
  } catch (const std::exception&) {
    // Without the hook the pair stays until the transport goes.
  }
  if (size % 10 == 0) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_INFO,
                           "%s: _perThreadsSocket size %d",
                           "boost::shared_ptr<vmark::core::_vmarkCoreIpcTargetTransport::_sockets> "
                           "vmark::core::_vmarkCoreIpcTargetTransport::getSockets()",
                           static_cast<int>(size));
  }
  return entry;
}

std::size_t _vmarkCoreIpcTargetTransport::socketsCount() const {
  std::lock_guard<std::mutex> lock(sockets_->mutex);
  return sockets_->_perThreadsSocket.size();
}

// ---- cookie ----

_vmarkCoreIpcTargetCookie::_vmarkCoreIpcTargetCookie(void* logCookie, const std::string& brokerHost,
                                                     const std::string& category,
                                                     const std::string& identifier)
    : _vmarkCoreIpcCookie(logCookie, brokerHost) {
  try {
    transport_ =
        std::make_unique<_vmarkCoreIpcTargetTransport>(logCookie, brokerHost, category, identifier);
    ownerThread_ = std::this_thread::get_id();
    transport_->start();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: transport create and start failed: %s", "_vmarkCoreIpcTargetCookie",
                           e.what());
    throw;
  }
}

_vmarkCoreIpcTargetCookie::~_vmarkCoreIpcTargetCookie() {
  try {
    transport_->stop();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: transport stop and delete failed: %s", "~_vmarkCoreIpcTargetCookie",
                           e.what());
  }
  transport_.reset();
}

namespace {

vmark_core_status ToStatus(bool done) {
  return done ? VMARK_CORE_STATUS_NO_ERROR : VMARK_CORE_STATUS_IPC_FAILED;
}

}  // namespace

vmark_core_status _vmarkCoreIpcTargetCookie::commandReceive(bool wait, std::string& address,
                                                            std::string& uuid,
                                                            std::string& payload) {
  if (std::this_thread::get_id() != ownerThread_)
    return VMARK_CORE_STATUS_MULTI_THREAD_ACCESS;
  return ToStatus(transport_->getCommand(address, uuid, payload, wait));
}

vmark_core_status _vmarkCoreIpcTargetCookie::commandReceive(
    target_command_receive_callback callback, void* context) {
  if (std::this_thread::get_id() != ownerThread_)
    return VMARK_CORE_STATUS_MULTI_THREAD_ACCESS;
  return ToStatus(transport_->commandCallback(callback, context));
}

vmark_core_status _vmarkCoreIpcTargetCookie::responseSend(const std::string& address,
                                                          const std::string& uuid,
                                                          const std::string& payload) {
  return ToStatus(transport_->responseSend(address, uuid, payload));
}

vmark_core_status _vmarkCoreIpcTargetCookie::eventSend(const std::string& payload) {
  return ToStatus(transport_->eventSend(payload));
}

}  // namespace vmark::core
