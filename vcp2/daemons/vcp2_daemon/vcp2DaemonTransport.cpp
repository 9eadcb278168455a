#include "vcp2DaemonTransport.h"

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <zmq_addon.hpp>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2RouteTable.h"

namespace {

constexpr char kAppEndpoint[] = "ipc:///tmp/sockets/vcp2_app.ipc";
constexpr char kPeriphEndpoint[] = "ipc:///tmp/sockets/vcp2_periph.ipc";
constexpr char kAppTcpPort[] = "6500";
constexpr char kPeriphTcpPort[] = "6501";

// Process-wide tables of the connections.
std::mutex applicationLock;
std::map<std::string, uint16_t> applicationAddresses;   // Guarded by applicationLock.
std::map<uint16_t, std::string> applicationIdentities;  // Guarded by applicationLock.
std::mutex peripheralLock;
std::map<uint16_t, std::string> peripheralIdentities;  // Guarded by peripheralLock.

std::vector<zmq::message_t> ReceiveAll(zmq::socket_t& socket) {
  std::vector<zmq::message_t> parts;
  (void)zmq::recv_multipart(socket, std::back_inserter(parts));
  return parts;
}

vcp2_message FrameOf(const zmq::message_t& part) {
  vcp2_message frame;
  std::memcpy(&frame, part.data(), sizeof frame);
  return frame;
}

std::atomic<vcp2RouteTable*> g_routeTable{nullptr};

}  // namespace

class vcp2DaemonTransport::appCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  appCommandPollHandler(std::shared_ptr<zmq::socket_t> socket, void* log)
      : pollHandler(std::move(socket)), _log(log) {}

  void run() override {
    auto parts = ReceiveAll(*socket_);
    if (parts.size() != 2 || parts[1].size() < sizeof(vcp2_message)) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
               "appCommandPollHandler: dropping a message of %d parts, data %d bytes",
               static_cast<int>(parts.size()),
               static_cast<int>(parts.size() > 1 ? parts[1].size() : 0));
      return;
    }
    vcp2_message frame = FrameOf(parts[1]);
    {
      std::lock_guard<std::mutex> lock(applicationLock);
      const std::string identity = parts[0].to_string();
      auto found = applicationAddresses.find(identity);
      uint16_t address;
      if (found != applicationAddresses.end()) {
        address = found->second;
      } else {
        address = _nextApplicationAddress++;
        if (_nextApplicationAddress == 0) {
          _nextApplicationAddress = 0x0020;
          vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
                   "appCommandPollHandler: wrapping application address, unexpected number of "
                   "applications");
        }
        applicationAddresses[identity] = address;
        applicationIdentities.emplace(address, identity);
      }
      frame.route.application_address = address;
    }
    vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "appCommandPollHandler: COMMAND RECEIVE");
    vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
    vcp2RouteTable* table = g_routeTable.load();
    if (table == nullptr) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_INFO, "appCommandPollHandler: no route table");
      return;
    }
    table->commandReceived(&frame);
  }

 private:
  void* _log;
  uint16_t _nextApplicationAddress = 0x0020;
};

class vcp2DaemonTransport::appResponsePollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  appResponsePollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                         std::shared_ptr<zmq::socket_t> send)
      : pollHandler(std::move(socket)), _log(log), _sendSocket(std::move(send)) {}

  void run() override {
    std::lock_guard<std::mutex> lock(applicationLock);
    auto parts = ReceiveAll(*socket_);
    if (parts.size() != 1 || parts[0].size() != sizeof(vcp2_message)) {
      return;
    }
    vcp2_message frame = FrameOf(parts[0]);
    vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "appResponsePollHandler RESPONSE/EVENT SEND");
    vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
    auto found = applicationIdentities.find(frame.route.application_address);
    if (found == applicationIdentities.end()) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "appResponsePollHandler: msg app address %04X unknown",
               frame.route.application_address);
      return;
    }
    _sendSocket->send(zmq::buffer(found->second), zmq::send_flags::sndmore);
    _sendSocket->send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::none);
  }

 private:
  void* _log;
  std::shared_ptr<zmq::socket_t> _sendSocket;
};

class vcp2DaemonTransport::periphCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  periphCommandPollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                           std::shared_ptr<zmq::socket_t> send)
      : pollHandler(std::move(socket)), _log(log), _sendSocket(std::move(send)) {}

  void run() override {
    vcp2_message frame;
    bool delivered = false;
    {
      std::lock_guard<std::mutex> lock(peripheralLock);
      auto parts = ReceiveAll(*socket_);
      if (parts.size() != 1 || parts[0].size() != sizeof(vcp2_message)) {
        return;
      }
      frame = FrameOf(parts[0]);
      vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "periphCommandPollHandler COMMAND SEND");
      vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
      auto found = peripheralIdentities.find(frame.route.peripheral_address);
      if (found == peripheralIdentities.end()) {
        vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
                 "periphCommandPollHandler: msg periph address %04X unknown",
                 frame.route.peripheral_address);
      } else {
        // The socket refuses identities whose connection has gone, so a
        // command for a daemon that went away is answered below.
        try {
          delivered =
              _sendSocket
                  ->send(zmq::buffer(found->second),
                         zmq::send_flags::sndmore | zmq::send_flags::dontwait)
                  .has_value() &&
              _sendSocket->send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::dontwait)
                  .has_value();
        } catch (const zmq::error_t& e) {
          vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
                   "periphCommandPollHandler: periph address %04X unreachable: %s",
                   frame.route.peripheral_address, e.what());
        }
      }
    }
    vcp2RouteTable* table = g_routeTable.load();
    if (!delivered && table != nullptr) {
      table->answerUndeliverable(&frame, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL, 0);
    }
  }

 private:
  void* _log;
  std::shared_ptr<zmq::socket_t> _sendSocket;
};

class vcp2DaemonTransport::periphResponsePollHandler
    : public vmark::lib::zmqTransport::pollHandler {
 public:
  periphResponsePollHandler(std::shared_ptr<zmq::socket_t> socket, void* log)
      : pollHandler(std::move(socket)), _log(log) {}

  void run() override {
    std::unique_lock<std::mutex> lock(peripheralLock);
    auto parts = ReceiveAll(*socket_);
    if (parts.size() != 3 || parts[2].size() < sizeof(vcp2_message)) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
               "periphResponsePollHandler: dropping a message of %d parts, data %d bytes",
               static_cast<int>(parts.size()),
               static_cast<int>(parts.size() > 2 ? parts[2].size() : 0));
      return;
    }
    vcp2_message frame = FrameOf(parts[2]);
    const std::string type = parts[1].to_string();
    vcp2RouteTable* table = g_routeTable.load();
    if (type == "HELLO") {
      vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "periphResponsePollHandler HELLO RECV");
      vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
      const uint16_t address = frame.route.peripheral_address;
      peripheralIdentities[address] = parts[0].to_string();
      lock.unlock();
      if (table != nullptr) {
        table->addIpcRoute(address);
      } else {
        vcp2_log(_log, VCP2_LOG_PRIORITY_INFO, "periphResponsePollHandler: no route table");
      }
    } else if (type == "MSG") {
      vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "periphResponsePollHandler RESPONSE/EVENT RECV");
      vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
      lock.unlock();
      if (table != nullptr) {
        table->messageSend(&frame);
      } else {
        vcp2_log(_log, VCP2_LOG_PRIORITY_INFO, "periphResponsePollHandler: no route table");
      }
    } else {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "periphResponsePollHandler: msg type %s unknown",
               type.c_str());
    }
  }

 private:
  void* _log;
};

vcp2DaemonTransport::vcp2DaemonTransport(void* logCookie, bool tcp, const std::string& tcpAddress)
    : _log(logCookie), _tcpEnabled(false), _tcpAddress(tcpAddress) {
  try {
    _context = std::make_shared<zmq::context_t>(1);
    _applicationTransport = std::make_unique<vmark::lib::zmqTransport>(_log, _context.get());
    _peripheralTransport = std::make_unique<vmark::lib::zmqTransport>(_log, _context.get());
    _appRespPush = vmark::lib::createIpcSocket(*_context, zmq::socket_type::push);
    _appRespPull = vmark::lib::createIpcSocket(*_context, zmq::socket_type::pull);
    _appRouter = vmark::lib::createIpcSocket(*_context, zmq::socket_type::router);
    _periphCmdPush = vmark::lib::createIpcSocket(*_context, zmq::socket_type::push);
    _periphCmdPull = vmark::lib::createIpcSocket(*_context, zmq::socket_type::pull);
    _periphRouter = vmark::lib::createIpcSocket(*_context, zmq::socket_type::router);
    _periphRouter->set(zmq::sockopt::router_mandatory, 1);
    _appCommandHandler = std::make_shared<appCommandPollHandler>(_appRouter, _log);
    _appResponseHandler = std::make_shared<appResponsePollHandler>(_appRespPull, _log, _appRouter);
    _periphCommandHandler =
        std::make_shared<periphCommandPollHandler>(_periphCmdPull, _log, _periphRouter);
    _periphResponseHandler = std::make_shared<periphResponsePollHandler>(_periphRouter, _log);
    _appRespPull->bind("inproc://appResp");
    _appRespPush->connect("inproc://appResp");
    _periphCmdPull->bind("inproc://periphCmd");
    _periphCmdPush->connect("inproc://periphCmd");
    _appRouter->bind(kAppEndpoint);
    _periphRouter->bind(kPeriphEndpoint);
    if (tcp) {
      enableTcp();
    }
    _applicationTransport->addPollHandler(_appCommandHandler);
    _applicationTransport->addPollHandler(_appResponseHandler);
    _peripheralTransport->addPollHandler(_periphCommandHandler);
    _peripheralTransport->addPollHandler(_periphResponseHandler);
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: socket create failed: %s", "vcp2DaemonTransport",
             e.what());
    throw;
  }
}

vcp2DaemonTransport::~vcp2DaemonTransport() {
  stop();
  g_routeTable.store(nullptr);
  _appCommandHandler.reset();
  _appResponseHandler.reset();
  _periphCommandHandler.reset();
  _periphResponseHandler.reset();
  _applicationTransport.reset();
  _peripheralTransport.reset();
  _appRespPush.reset();
  _appRespPull.reset();
  _appRouter.reset();
  _periphCmdPush.reset();
  _periphCmdPull.reset();
  _periphRouter.reset();
  _context.reset();
}

void vcp2DaemonTransport::start() {
  _applicationTransport->start();
  _peripheralTransport->start();
}

void vcp2DaemonTransport::stop() {
  if (_applicationTransport) {
    _applicationTransport->stop();
  }
  if (_peripheralTransport) {
    _peripheralTransport->stop();
  }
}

void vcp2DaemonTransport::setRouteTable(vcp2RouteTable* routeTable) {
  g_routeTable.store(routeTable);
}

void vcp2DaemonTransport::applicationMessageSend(const vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(_appRespLock);
    _appRespPush->send(zmq::buffer(frame, sizeof *frame), zmq::send_flags::none);
  } catch (const zmq::error_t& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: send failed: %s", "applicationMessageSend",
             e.what());
  }
}

void vcp2DaemonTransport::ipcPeripheralCommandSend(const vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(_periphCmdLock);
    _periphCmdPush->send(zmq::buffer(frame, sizeof *frame), zmq::send_flags::none);
  } catch (const zmq::error_t& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: send failed: %s", "ipcPeripheralCommandSend",
             e.what());
  }
}

bool vcp2DaemonTransport::enableTcp() {
  std::lock_guard<std::mutex> lock(_tcpLock);
  if (_tcpEnabled) {
    return true;
  }
  try {
    _appRouter->bind("tcp://" + _tcpAddress + ":" + kAppTcpPort);
    // The peripheral router belongs to the peripheral poll thread.
    _peripheralTransport->invoke(
        [this] { _periphRouter->bind("tcp://" + _tcpAddress + ":" + kPeriphTcpPort); });
    _tcpEnabled = true;
    return true;
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: TCP address bind failed: %s", "enableTcp", e.what());
    return false;
  }
}
