#include "vmark/core/IpcBroker.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "BrokerContainer.h"
#include "json/json.h"
#include "vmark/core/Message.h"
#include "vmark/core/Settings.h"

#ifdef VMARK_CORE_OWN_TARGETS
#include "vmark/interfaces/broker_target.h"
#include "vmark/interfaces/log_target.h"
#endif

namespace vmark::core {

using vmark::lib::zmsg;

// ---- context ----

zmq::context_t* context::pInstance = nullptr;
unsigned context::ref = 0;
std::vector<context::IdleSocket> context::idle_;
unsigned context::idleGeneration_ = 0;
std::mutex context::mutex_;

zmq::context_t* context::getContext() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pInstance == nullptr)
    pInstance = new zmq::context_t(1);
  ++ref;
  return pInstance;
}

void context::freeContext() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ref == 0)
    return;
  if (--ref == 0) {
    // The idle sockets hold no reference: they go before the context, whose
    // end waits for every socket of it to be closed.
    closeIdleSocketsLocked();
    delete pInstance;
    pInstance = nullptr;
  }
}

void context::closeIdleSocketsLocked() {
  for (auto& idle : idle_) {
    try {
      idle.socket->close();
    } catch (const zmq::error_t&) {
    }
  }
  idle_.clear();
}

std::shared_ptr<zmq::socket_t> context::takeIdleSocket(const std::string& endpoint,
                                                       unsigned* generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  *generation = idleGeneration_;
  // The newest first: it was in use last and its connection is surely up.
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (it->endpoint == endpoint) {
      std::shared_ptr<zmq::socket_t> socket = std::move(it->socket);
      idle_.erase(std::next(it).base());
      return socket;
    }
  }
  return nullptr;
}

unsigned context::idleGeneration() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idleGeneration_;
}

void context::keepIdleSocket(const std::string& endpoint, std::shared_ptr<zmq::socket_t> socket,
                             unsigned generation) {
  if (!socket)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == idleGeneration_ && idle_.size() < kMaxIdleSockets && ref > 1) {
      idle_.push_back({endpoint, std::move(socket)});
      return;
    }
  }
  // The giver's is the last reference (its release would close the
  // context anyway), the keeping is full or the broker has changed.
  try {
    socket->close();
  } catch (const zmq::error_t&) {
  }
}

void context::dropIdleSockets() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeIdleSocketsLocked();
  ++idleGeneration_;
}

std::size_t context::idleSocketCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

// ---- TargetMap ----

void TargetMap::Insert(bool enabled, const std::string& ipc_address,
                       const std::string& zmq_identity) {
  std::lock_guard<std::mutex> lock(mutex);
  ipcToZmqMap[ipc_address] = zmq_identity;
  zmqToIpcMap[zmq_identity] = ipc_address;
  enabledMap[ipc_address] = enabled;
}

void TargetMap::Delete(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex);
  auto ipc_it = ipcToZmqMap.find(key);
  auto zmq_it = zmqToIpcMap.find(key);
  // Complete the pair from the side where key was found.
  if (ipc_it != ipcToZmqMap.end() && zmq_it == zmqToIpcMap.end()) {
    zmq_it = zmqToIpcMap.find(ipc_it->second);
  } else if (zmq_it != zmqToIpcMap.end() && ipc_it == ipcToZmqMap.end()) {
    ipc_it = ipcToZmqMap.find(zmq_it->second);
  }
  if (ipc_it != ipcToZmqMap.end()) {
    IpcBroker::Instance()->Log(VMARK_CORE_LOG_PRIORITY_DEBUG,
                               "%s erasing map entry ipc %s -> zmq %s", "Delete",
                               ipc_it->first.c_str(), ipc_it->second.c_str());
    enabledMap.erase(ipc_it->first);
    ipcToZmqMap.erase(ipc_it);
  }
  if (zmq_it != zmqToIpcMap.end()) {
    IpcBroker::Instance()->Log(VMARK_CORE_LOG_PRIORITY_DEBUG,
                               "%s erasing map entry zmq %s -> ipc %s", "Delete",
                               zmq_it->first.c_str(), zmq_it->second.c_str());
    enabledMap.erase(zmq_it->second);
    zmqToIpcMap.erase(zmq_it);
  }
}

std::string TargetMap::aToB(const std::string& key, const std::map<std::string, std::string>& map) {
  auto it = map.find(key);
  return it != map.end() ? it->second : std::string();
}

std::string TargetMap::IpcToZmq(const std::string& ipc_address) const {
  std::lock_guard<std::mutex> lock(mutex);
  return aToB(ipc_address, ipcToZmqMap);
}

std::string TargetMap::ZmqToIpc(const std::string& zmq_identity) const {
  std::lock_guard<std::mutex> lock(mutex);
  return aToB(zmq_identity, zmqToIpcMap);
}

bool TargetMap::Enabled(const std::string& ipc_address) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = enabledMap.find(ipc_address);
  return it != enabledMap.end() && it->second;
}

std::vector<std::string> TargetMap::Match(const char* category_filter) const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> result;
  const bool all = category_filter == nullptr || category_filter[0] == '\0';
  const std::string prefix = all ? std::string() : std::string(category_filter) + "/";
  for (const auto& entry : ipcToZmqMap) {
    const std::string& address = entry.first;
    if (all ? address.find('/') != std::string::npos
            : address.compare(0, prefix.size(), prefix) == 0) {
      result.push_back(address);
    }
  }
  return result;
}

// ---- routing handlers ----

initiatorPollHandler::initiatorPollHandler(std::shared_ptr<zmq::socket_t> init_router,
                                           std::shared_ptr<zmq::socket_t> targ_router)
    : pollHandler(std::move(init_router)),
      broker_(IpcBroker::Instance()),
      targRouter(std::move(targ_router)) {}

void initiatorPollHandler::run() {
  zmsg msg;
  const bool received = msg.recv(*socket_);
  void* cookie = broker_->LogCookie();
  msg.log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "initPollHandler recv");
  if (!received)
    return;
  try {
    const std::string initiator = msg.pop_front();
    std::string address;
    std::string uuid;
    std::string payload;
    if (!vmark::lib::_vmarkIpcParseMsg(msg, vmark::lib::VMARK_IPC_MSG_CMD, address, uuid,
                                       payload)) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "initPollHandler msg parse failed");
      return;
    }
    const std::string target = broker_->IpcToZmq(address);
    if (target.empty()) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "initPollHandler address %s unknown",
                   address.c_str());
      sendErrorResponse(initiator, address, uuid, payload, VMARK_CORE_STATUS_IPC_FAILED);
      return;
    }
    if (!broker_->Enabled(address)) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR,
                   "initPollHandler command for disabled target address %s", address.c_str());
      sendErrorResponse(initiator, address, uuid, payload, VMARK_CORE_STATUS_DISABLED_TARGET);
      return;
    }
    vmark::lib::_vmarkIpcBuildMsg(msg, vmark::lib::VMARK_IPC_MSG_CMD, initiator, uuid, payload);
    msg.push_front(target);
    msg.log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "initPollHandler send");
    msg.send(*targRouter);
  } catch (const zmq::error_t&) {
    throw;  // the poll loop logs it and goes on
  } catch (const std::exception& e) {
    broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "initPollHandler failed: %s", e.what());
  }
}

void initiatorPollHandler::sendErrorResponse(const std::string& initiatorIdentity,
                                             const std::string& address, const std::string& uuid,
                                             const std::string& payload, vmark_core_status status) {
  json::Object response;
  try {
    std::istringstream in(payload);
    json::Object command;
    json::Reader::Read(command, in);
    auto it = command.Find("command");
    response["response"] = it != command.End() ? it->element : json::UnknownElement(json::Null());
  } catch (const json::Exception& e) {
    // Still answered, so that the initiator need not wait for its time-out;
    // without a command name there is no "response" to give.
    broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: command payload is no JSON object: %s",
                 "sendErrorResponse", e.what());
  }
  response["status"] = json::Number(static_cast<double>(status));
  zmsg msg;
  vmark::lib::_vmarkIpcBuildMsg(msg, vmark::lib::VMARK_IPC_MSG_RSP, address, uuid,
                                json::Writer::ToOneLineString(response));
  msg.push_front(initiatorIdentity);
  msg.log(broker_->LogCookie(), VMARK_CORE_LOG_PRIORITY_DEBUG, "%s send", "sendErrorResponse");
  msg.send(*socket_);
}

targetPollHandler::targetPollHandler(std::shared_ptr<zmq::socket_t> targ_router,
                                     std::shared_ptr<zmq::socket_t> init_router,
                                     std::shared_ptr<zmq::socket_t> init_pub)
    : pollHandler(std::move(targ_router)),
      broker_(IpcBroker::Instance()),
      initRouter(std::move(init_router)),
      initPub(std::move(init_pub)) {}

void targetPollHandler::run() {
  zmsg msg;
  const bool received = msg.recv(*socket_);
  void* cookie = broker_->LogCookie();
  msg.log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "targetPollHandler recv");
  if (!received)
    return;
  try {
    const std::string identity = msg.pop_front();
    vmark::lib::_vmarkIpcMessageType type = vmark::lib::VMARK_IPC_MSG_CMD;
    std::string address;
    std::string uuid;
    std::string payload;
    if (!vmark::lib::_vmarkIpcParseAnyMsg(msg, type, address, uuid, payload)) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "targetPollHandler target msg parse failed");
      return;
    }
    if (type == vmark::lib::VMARK_IPC_MSG_RDY) {
      std::string category;
      std::string identifier;
      if (!vmark::lib::_vmarkIpcParseIpcAddress(address, category, identifier)) {
        broker_->Log(VMARK_CORE_LOG_PRIORITY_DEBUG,
                     "targetPollHandler got READY from malformed target IPC address %s",
                     address.c_str());
        return;
      }
      broker_->Log(VMARK_CORE_LOG_PRIORITY_DEBUG,
                   "targetPollHandler adding map entry ipc %s zmq %s", address.c_str(),
                   identity.c_str());
      broker_->Insert(true, address, identity);
      // The broker's own log target serves now: its logging follows the
      // levels kept there.
      if (category == "log" && identifier == "log")
        broker_->ConnectLoggingTarget();
      const int announced = broker_->NewTargetSendEvent(category, identifier, true);
      if (announced != 0)
        broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "targetPollHandler new target event failed %d",
                     announced);
      return;
    }
    const std::string registered = broker_->ZmqToIpc(identity);
    if (registered.empty()) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR,
                   "targetPollHandler message from unknown target address %s", identity.c_str());
      return;
    }
    if (!broker_->Enabled(registered)) {
      broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR,
                   "targetPollHandler message from disabled target address %s", identity.c_str());
      return;
    }
    vmark::lib::_vmarkIpcBuildMsg(msg, type, registered, uuid, payload);
    msg.push_front(address);
    msg.log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "targetPollHandler send");
    // A response goes to the initiator named in its address frame; events
    // (and anything else a target sends) are published under that frame.
    msg.send(type == vmark::lib::VMARK_IPC_MSG_RSP ? *initRouter : *initPub);
  } catch (const zmq::error_t&) {
    throw;
  } catch (const std::exception& e) {
    broker_->Log(VMARK_CORE_LOG_PRIORITY_ERR, "targetPollHandler failed: %s", e.what());
  }
}

// ---- zmqContainer ----

zmqContainer::zmqContainer() {
  IpcBroker* broker = IpcBroker::Instance();
  transport = std::make_unique<vmark::lib::zmqTransport>(broker->LogCookie(), context_.context);
  initRouter = vmark::lib::createIpcSocket(*context_.context, zmq::socket_type::router);
  initPub = vmark::lib::createIpcSocket(*context_.context, zmq::socket_type::pub);
  targRouter = vmark::lib::createIpcSocket(*context_.context, zmq::socket_type::router);
  initHandler = std::make_shared<initiatorPollHandler>(initRouter, targRouter);
  targHandler = std::make_shared<targetPollHandler>(targRouter, initRouter, initPub);
  pubHandler = std::make_shared<vmark::lib::zmqTransport::nullPollHandler>(initPub);
  tcpEnabled = false;
  const bool in_proc = broker->InProc();
  const std::pair<zmq::socket_t*, const char*> binds[] = {
      {initRouter.get(), in_proc ? kInitRouterInProc : kInitRouterIpc},
      {initPub.get(), in_proc ? kInitPubInProc : kInitPubIpc},
      {targRouter.get(), in_proc ? kTargRouterInProc : kTargRouterIpc},
  };
  try {
    for (const auto& [socket, endpoint] : binds) {
      socket->bind(endpoint);
      bound_.emplace_back(socket, endpoint);
    }
  } catch (const zmq::error_t&) {
    ReleaseEndpoints();
    throw;
  }
  transport->addPollHandler(initHandler);
  transport->addPollHandler(targHandler);
  transport->addPollHandler(pubHandler);
}

zmqContainer::~zmqContainer() {
  // The poll thread has ended, so this thread may use the sockets now.
  if (transport) {
    transport->stop();
  }
  ReleaseEndpoints();
}

void zmqContainer::ReleaseEndpoints() {
  for (auto& [socket, endpoint] : bound_) {
    try {
      socket->unbind(endpoint);
    } catch (const zmq::error_t&) {
    }
  }
  bound_.clear();
}

void zmqContainer::start() {
  transport->start();
}

void zmqContainer::stop() {
  transport->stop();
}

void zmqContainer::enableTcp() {
  transport->invoke([this] {
    if (tcpEnabled)
      return;
    // All three or none: a port that cannot be bound releases the ones bound
    // before it, so that no half-open state stays behind.
    const std::pair<zmq::socket_t*, const char*> binds[] = {
        {initRouter.get(), kInitRouterTcpPort},
        {initPub.get(), kInitPubTcpPort},
        {targRouter.get(), kTargRouterTcpPort},
    };
    std::vector<std::pair<zmq::socket_t*, std::string>> bound;
    try {
      for (const auto& [socket, port] : binds) {
        socket->bind(std::string(kTcpEndpointPrefix) + port);
        bound.emplace_back(socket, socket->get(zmq::sockopt::last_endpoint));
      }
      bound_.insert(bound_.end(), bound.begin(), bound.end());
    } catch (const zmq::error_t&) {
      for (auto& [socket, endpoint] : bound) {
        try {
          socket->unbind(endpoint);
        } catch (const zmq::error_t&) {
        }
      }
      throw;
    }
    tcpEnabled = true;
  });
}

// ---- IpcBroker ----

namespace {

const std::pair<const char*, int> kPriorityNames[] = {
    {"emerg", 0},  {"alert", 1}, {"crit", 2},  {"err", 3},    {"warning", 4},
    {"notice", 5}, {"info", 6},  {"debug", 7}, {"notset", 9},
};

}  // namespace

class IpcBroker::Impl {
 public:
  Impl() {
    for (const auto& [name, priority] : kPriorityNames)
      priorityByName[name] = priority;
    for (const auto& [name, priority] : priorityByName) {
      nameByPriority[static_cast<unsigned>(priority)] = name;
    }
    if (vmark_core_init() != VMARK_CORE_STATUS_NO_ERROR) {
      std::fputs("ERROR: vmark_core_init failed\n", stderr);
      throw std::runtime_error("vmark_core_init failed");
    }
  }

  ~Impl() {
    Stop();
    vmark_core_deinit();
  }

  void Run(bool in_proc) {
    std::lock_guard<std::mutex> lock(mutex);
    if (container)
      return;
    inProc = in_proc;
    // Idle initiator sockets connected before this broker ran (its
    // in-process endpoints are new) are not used again.
    context::dropIdleSockets();
    try {
      container = std::make_unique<zmqContainer>();
    } catch (const zmq::error_t& e) {
      container.reset();
      std::fprintf(stderr, "ERROR: new zmq failed: %s", e.what());
      throw std::runtime_error("new zmq failed");
    }
    void* cookie = nullptr;
    if (vmark_broker_logging_init("VMARK_IPC", &cookie) != VMARK_CORE_STATUS_NO_ERROR) {
      std::fputs("ERROR: vmark_core_logging_init failed\n", stderr);
      throw std::runtime_error("vmark_core_logging_init failed");
    }
    logCookie = cookie;
    // Registered before the poll thread runs: their ready messages wait in
    // the target router until it does. They reach the broker through its own
    // endpoints, in-process ones included, like any target of the process.
    StartOwnTargets();
    container->start();
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!container)
      return;
    container->stop();
    StopOwnTargets();
    if (logCookie != nullptr) {
      void* cookie = logCookie;
      logCookie = nullptr;
      vmark_core_logging_deinit(cookie);
    }
    container.reset();
    context::dropIdleSockets();
  }

  void EnableTcp() {
    // Reached from the broker target's own thread while the broker runs;
    // Stop releases the container only after that target is gone.
    zmqContainer* running = container.get();
    if (running == nullptr)
      throw std::runtime_error("EnableTcp: the broker does not run");
    running->enableTcp();
  }

  int Logv(vmark_core_log_priority priority, const char* format, va_list arguments) const {
    if (logCookie != nullptr)
      return vmark_core_logging_logv(logCookie, priority, format, arguments);
    std::vfprintf(stderr, format, arguments);
    return 0;
  }

  int Log(vmark_core_log_priority priority, const char* format, ...) const
      __attribute__((format(printf, 3, 4))) {
    va_list arguments;
    va_start(arguments, format);
    const int status = Logv(priority, format, arguments);
    va_end(arguments);
    return status;
  }
  void StartOwnTargets();
  void StopOwnTargets();
  vmark_core_status brokerTargetEnableTcp();
  vmark_core_status brokerTargetGetTargets(const char* filter, char*** category, char*** identifier,
                                           unsigned char*** enabled);
  vmark_core_status logTargetGetTags(char*** tags);
  vmark_core_status logTargetGetSettings(const char* tag, char** system, char** console,
                                         char** debug);
  vmark_core_status logTargetGetSettingsCore(const char* tag, unsigned* system, unsigned* console,
                                             unsigned* debug);
  vmark_core_status logTargetSetSettings(const char* tag, const char* system, const char* console,
                                         const char* debug);
  int ConnectLoggingTarget();
  int NewTargetSendEvent(const std::string& category, const std::string& identifier,
                         bool enabled) const;

  void* logCookie = nullptr;
  void* brokerTarget = nullptr;
  void* logTarget = nullptr;
  TargetMap targets;
  std::mutex mutex;
  std::unique_ptr<zmqContainer> container;
  std::map<std::string, int> priorityByName;
  std::map<unsigned, std::string> nameByPriority;
  bool inProc = false;
  bool logTargetConnected = false;
};

IpcBroker* IpcBroker::_instance = nullptr;
std::mutex IpcBroker::_instanceMutex;

IpcBroker::IpcBroker() : impl_(std::make_unique<Impl>()) {}
IpcBroker::~IpcBroker() = default;

IpcBroker* IpcBroker::Instance() {
  std::lock_guard<std::mutex> lock(_instanceMutex);
  if (_instance == nullptr)
    _instance = new IpcBroker();
  return _instance;
}

void IpcBroker::Destroy() {
  IpcBroker* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(_instanceMutex);
    instance = _instance;
  }
  if (instance == nullptr)
    return;
  // Stopped without _instanceMutex: the poll threads being joined may call
  // Instance().
  instance->Stop();
  IpcBroker* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(_instanceMutex);
    doomed = _instance;
    _instance = nullptr;
  }
  // Deleted outside the lock: the broker's own mutex is never taken while
  // holding the singleton's (Run takes them the other way round).
  delete doomed;
}

void IpcBroker::Run(bool inProc) {
  impl_->Run(inProc);
}
void IpcBroker::Stop() {
  impl_->Stop();
}
bool IpcBroker::InProc() const {
  return impl_->inProc;
}
void IpcBroker::EnableTcp() {
  impl_->EnableTcp();
}

void IpcBroker::Insert(bool enabled, const std::string& ipcAddress,
                       const std::string& zmqIdentity) {
  impl_->targets.Insert(enabled, ipcAddress, zmqIdentity);
}
void IpcBroker::Delete(const std::string& key) {
  impl_->targets.Delete(key);
}
std::string IpcBroker::IpcToZmq(const std::string& ipcAddress) const {
  return impl_->targets.IpcToZmq(ipcAddress);
}
std::string IpcBroker::ZmqToIpc(const std::string& zmqIdentity) const {
  return impl_->targets.ZmqToIpc(zmqIdentity);
}
std::vector<std::string> IpcBroker::Match(const char* categoryFilter) const {
  return impl_->targets.Match(categoryFilter);
}
bool IpcBroker::Enabled(const std::string& ipcAddress) const {
  return impl_->targets.Enabled(ipcAddress);
}

int IpcBroker::Log(vmark_core_log_priority priority, const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  const int status = Logv(priority, format, arguments);
  va_end(arguments);
  return status;
}

int IpcBroker::Logv(vmark_core_log_priority priority, const char* format, va_list arguments) const {
  return impl_->Logv(priority, format, arguments);
}

void* IpcBroker::LogCookie() const {
  return impl_->logCookie;
}

// ---- The broker's own targets ----

vmark_core_status IpcBroker::brokerTargetEnableTcp(void*) {
  return Instance()->impl_->brokerTargetEnableTcp();
}
vmark_core_status IpcBroker::brokerTargetGetTargets(const char* category_filter,
                                                    char*** tgt_category, char*** tgt_identifier,
                                                    unsigned char*** tgt_enabled, void*) {
  return Instance()->impl_->brokerTargetGetTargets(category_filter, tgt_category, tgt_identifier,
                                                   tgt_enabled);
}
vmark_core_status IpcBroker::logTargetGetTags(char*** app_tag, void*) {
  return Instance()->impl_->logTargetGetTags(app_tag);
}
vmark_core_status IpcBroker::logTargetGetSettings(const char* app_tag, char** system,
                                                  char** console, char** debug, void*) {
  return Instance()->impl_->logTargetGetSettings(app_tag, system, console, debug);
}
vmark_core_status IpcBroker::logTargetGetSettingsCore(const char* app_tag, unsigned* system,
                                                      unsigned* console, unsigned* debug, void*) {
  return Instance()->impl_->logTargetGetSettingsCore(app_tag, system, console, debug);
}
vmark_core_status IpcBroker::logTargetSetSettings(const char* app_tag, const char* system,
                                                  const char* console, const char* debug, void*) {
  return Instance()->impl_->logTargetSetSettings(app_tag, system, console, debug);
}
int IpcBroker::ConnectLoggingTarget() {
  return impl_->ConnectLoggingTarget();
}
int IpcBroker::NewTargetSendEvent(const std::string& category, const std::string& identifier,
                                  bool enabled) const {
  return impl_->NewTargetSendEvent(category, identifier, enabled);
}

namespace {

const char kSeparator[] = "/";
const char kSystem[] = "system";
const char kConsole[] = "console";
const char kDebug[] = "debug";

std::string LevelKey(const char* tag, const char* output) {
  return std::string(tag) + kSeparator + output;
}

}  // namespace

void IpcBroker::Impl::StartOwnTargets() {
#ifdef VMARK_CORE_OWN_TARGETS
  vmark_api_broker_target_methods broker_methods{&IpcBroker::brokerTargetEnableTcp,
                                                 &IpcBroker::brokerTargetGetTargets};
  vmark_core_status status = vmark_api_broker_register_callback_target(
      "broker", logCookie, &brokerTarget, &broker_methods, nullptr, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                           "ERROR: broker target register failed: %d", static_cast<int>(status));
    throw std::runtime_error("broker target register failed");
  }
  if (vmark_core_settings_init("log") != VMARK_CORE_STATUS_NO_ERROR) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR, "%s",
                           "ERROR: vmark_core_settings_init failed");
    throw std::runtime_error("vmark_core_settings_init failed");
  }
  vmark_api_log_target_methods log_methods{
      &IpcBroker::logTargetGetTags, &IpcBroker::logTargetGetSettings,
      &IpcBroker::logTargetGetSettingsCore, &IpcBroker::logTargetSetSettings};
  status = vmark_api_log_register_callback_target("log", logCookie, &logTarget, &log_methods,
                                                  nullptr, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                           "ERROR: log target register failed: %d", static_cast<int>(status));
    throw std::runtime_error("log target register failed");
  }
#endif
}

void IpcBroker::Impl::StopOwnTargets() {
#ifdef VMARK_CORE_OWN_TARGETS
  if (logTargetConnected) {
    vmark_broker_disconnect_logging_target(logCookie);
    logTargetConnected = false;
  }
  if (logTarget != nullptr) {
    vmark_api_log_unregister_target(logTarget);
    logTarget = nullptr;
    vmark_core_settings_deinit();
  }
  if (brokerTarget != nullptr) {
    vmark_api_broker_unregister_target(brokerTarget);
    brokerTarget = nullptr;
  }
#endif
}

int IpcBroker::Impl::ConnectLoggingTarget() {
  const int status = vmark_broker_connect_logging_target(logCookie);
  logTargetConnected = true;
  return status;
}

int IpcBroker::Impl::NewTargetSendEvent(const std::string& category, const std::string& identifier,
                                        bool enabled) const {
#ifdef VMARK_CORE_OWN_TARGETS
  if (brokerTarget == nullptr)
    return 0;
  return vmark_api_broker_new_target_send_event(brokerTarget, category.c_str(), identifier.c_str(),
                                                enabled ? 1 : 0);
#else
  (void)category;
  (void)identifier;
  (void)enabled;
  return 0;
#endif
}

vmark_core_status IpcBroker::Impl::brokerTargetEnableTcp() {
  // A port that cannot be bound leaves as zmq::error_t: the generated
  // dispatch answers it with status 4.
  if (container)
    container->enableTcp();
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status IpcBroker::Impl::brokerTargetGetTargets(const char* filter, char*** category,
                                                          char*** identifier,
                                                          unsigned char*** enabled) {
  if (category == nullptr || identifier == nullptr || enabled == nullptr || *category != nullptr ||
      *identifier != nullptr || *enabled != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  const std::vector<std::string> addresses = targets.Match(filter);
  const auto count = static_cast<unsigned int>(addresses.size());
  char** categories = vmark_core_alloc_string_array(count);
  char** identifiers = vmark_core_alloc_string_array(count);
  unsigned char** flags = vmark_core_alloc_bool_array(count);
  auto release = [&] {
    vmark_core_free_string_array(categories);
    vmark_core_free_string_array(identifiers);
    vmark_core_free_bool_array(flags);
  };
  if (categories == nullptr || identifiers == nullptr || flags == nullptr) {
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s alloc target arrays failed", "brokerTargetGetTargets");
    release();
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  for (unsigned int i = 0; i < count; ++i) {
    std::string c;
    std::string id;
    if (!vmark::lib::_vmarkIpcParseIpcAddress(addresses[i], c, id)) {
      Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s _vmarkIpcParseIpcAddress failed",
          "brokerTargetGetTargets");
      release();
      return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
    }
    categories[i] = strdup(c.c_str());
    identifiers[i] = strdup(id.c_str());
    *flags[i] = targets.Enabled(addresses[i]) ? 1 : 0;
    if (categories[i] == nullptr || identifiers[i] == nullptr) {
      Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s alloc target category or identifier failed",
          "brokerTargetGetTargets");
      // The string lists end at their first empty slot: release the
      // surviving copy of this slot by hand.
      std::free(categories[i]);
      std::free(identifiers[i]);
      categories[i] = nullptr;
      identifiers[i] = nullptr;
      release();
      return VMARK_CORE_STATUS_ALLOC_FAILED;
    }
  }
  *category = categories;
  *identifier = identifiers;
  *enabled = flags;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status IpcBroker::Impl::logTargetGetTags(char*** tags) {
  if (tags == nullptr || *tags != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  char** keys = vmark_core_settings_get_all_keys();
  if (keys == nullptr) {
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s alloc app tag array failed", "logTargetGetTags");
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  std::vector<std::string> found;
  const std::string marker = std::string(kSeparator) + kSystem;
  for (char** key = keys; *key != nullptr; ++key) {
    const std::string text(*key);
    const auto at = text.find(marker);
    if (at != std::string::npos)
      found.push_back(text.substr(0, at));
  }
  vmark_core_free_string_array(keys);
  char** list = vmark_core_alloc_string_array(static_cast<unsigned int>(found.size()));
  if (list == nullptr) {
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s alloc app tag array failed", "logTargetGetTags");
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    list[i] = strdup(found[i].c_str());
    if (list[i] == nullptr) {
      Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s alloc app tag failed", "logTargetGetTags");
      vmark_core_free_string_array(list);
      return VMARK_CORE_STATUS_ALLOC_FAILED;
    }
  }
  *tags = list;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status IpcBroker::Impl::logTargetGetSettingsCore(const char* tag, unsigned* system,
                                                            unsigned* console, unsigned* debug) {
  if (tag == nullptr || system == nullptr || console == nullptr || debug == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  const std::string keys[] = {LevelKey(tag, kSystem), LevelKey(tag, kConsole),
                              LevelKey(tag, kDebug)};
  // The first query of a tag creates its settings; existing ones keep theirs.
  vmark_core_settings_set_default_int_value(keys[0].c_str(), VMARK_CORE_LOG_PRIORITY_ERR);
  vmark_core_settings_set_default_int_value(keys[1].c_str(), VMARK_CORE_LOG_PRIORITY_NOTSET);
  vmark_core_settings_set_default_int_value(keys[2].c_str(), VMARK_CORE_LOG_PRIORITY_NOTSET);
  unsigned* outputs[] = {system, console, debug};
  for (int i = 0; i < 3; ++i) {
    int level = 0;
    // A key holding another type leaves the caller's value.
    if (vmark_core_settings_get_int_value(keys[i].c_str(), &level) == VMARK_CORE_STATUS_NO_ERROR)
      *outputs[i] = static_cast<unsigned>(level);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status IpcBroker::Impl::logTargetGetSettings(const char* tag, char** system,
                                                        char** console, char** debug) {
  if (tag == nullptr || system == nullptr || console == nullptr || debug == nullptr ||
      *system != nullptr || *console != nullptr || *debug != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  // A level that cannot be read (a key of another type) reads as one that
  // has no name: the empty text.
  unsigned levels[] = {8, 8, 8};
  logTargetGetSettingsCore(tag, &levels[0], &levels[1], &levels[2]);
  char** outputs[] = {system, console, debug};
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    auto name = nameByPriority.find(levels[i]);
    *outputs[i] = strdup(name != nameByPriority.end() ? name->second.c_str() : "");
    failed = failed || *outputs[i] == nullptr;
  }
  if (failed) {
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: alloc failed", "logTargetGetSettings");
    for (char** output : outputs) {
      std::free(*output);
      *output = nullptr;
    }
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status IpcBroker::Impl::logTargetSetSettings(const char* tag, const char* system,
                                                        const char* console, const char* debug) {
  if (tag == nullptr || system == nullptr || console == nullptr || debug == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  auto s = priorityByName.find(system);
  auto c = priorityByName.find(console);
  auto d = priorityByName.find(debug);
  if (s == priorityByName.end() || c == priorityByName.end() || d == priorityByName.end()) {
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: one of system %s console %s debug %s unknown",
        "logTargetSetSettings", system, console, debug);
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  // Only keys that exist change: a tag never queried stores nothing.
  vmark_core_settings_set_int_value(LevelKey(tag, kSystem).c_str(), s->second);
  vmark_core_settings_set_int_value(LevelKey(tag, kConsole).c_str(), c->second);
  vmark_core_settings_set_int_value(LevelKey(tag, kDebug).c_str(), d->second);
  vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
#ifdef VMARK_CORE_OWN_TARGETS
  status = vmark_api_log_new_settings_send_event(logTarget, tag, static_cast<unsigned>(s->second),
                                                 static_cast<unsigned>(c->second),
                                                 static_cast<unsigned>(d->second));
#endif
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    Log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: new_settings_send_event failed %d",
        "logTargetSetSettings", static_cast<int>(status));
  return status;
}

}  // namespace vmark::core
