#include "vcp2DaemonTransport.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"

namespace {

constexpr char kAppEndpoint[] = "ipc:///tmp/sockets/vcp2_app.ipc";
constexpr char kPeriphEndpoint[] = "ipc:///tmp/sockets/vcp2_periph.ipc";
constexpr char kAppTcpPort[] = "6500";
constexpr char kPeriphTcpPort[] = "6501";

// Process-wide tables of the connections.
std::mutex applicationLock;
std::map<std::string, uint16_t, std::less<>> applicationAddresses;  // Guarded by applicationLock.
std::map<uint16_t, std::string> applicationIdentities;              // Guarded by applicationLock.
std::mutex peripheralLock;
std::map<uint16_t, std::string> peripheralIdentities;  // Guarded by peripheralLock.

// One message of at most kMaxParts parts, received into storage that is
// reused from message to message: no allocation per frame.
constexpr std::size_t kMaxParts = 3;
struct Parts {
  zmq::message_t part[kMaxParts];
  std::size_t count = 0;  // parts received, extra parts included
};

// Takes every part of one message off the socket; parts beyond kMaxParts are
// received and counted but not kept.
void ReceiveAll(zmq::socket_t& socket, Parts& parts) {
  parts.count = 0;
  zmq::message_t extra;
  while (true) {
    zmq::message_t& into = parts.count < kMaxParts ? parts.part[parts.count] : extra;
    if (!socket.recv(into, zmq::recv_flags::none)) {
      return;
    }
    ++parts.count;
    if (!into.more()) {
      return;
    }
  }
}

vcp2_message FrameOf(const zmq::message_t& part) {
  vcp2_message frame;
  std::memcpy(&frame, part.data(), sizeof frame);
  return frame;
}

// Poll thread: sends the frame to the application connection of its
// application address.
void SendToApplication(zmq::socket_t& router, const vcp2_message& frame, void* log) {
  std::lock_guard<std::mutex> lock(applicationLock);
  vcp2_log(log, VCP2_LOG_PRIORITY_DEBUG, "appResponsePollHandler RESPONSE/EVENT SEND");
  vcp2_log_message(log, VCP2_LOG_PRIORITY_DEBUG, &frame);
  auto found = applicationIdentities.find(frame.route.application_address);
  if (found == applicationIdentities.end()) {
    vcp2_log(log, VCP2_LOG_PRIORITY_ERR, "appResponsePollHandler: msg app address %04X unknown",
             frame.route.application_address);
    return;
  }
  router.send(zmq::buffer(found->second), zmq::send_flags::sndmore);
  router.send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::none);
}

// Poll thread: sends the command to the peripheral daemon that registered its
// peripheral address; false when none did or its connection has gone.
bool SendToPeripheral(zmq::socket_t& router, const vcp2_message& frame, void* log) {
  std::lock_guard<std::mutex> lock(peripheralLock);
  vcp2_log(log, VCP2_LOG_PRIORITY_DEBUG, "periphCommandPollHandler COMMAND SEND");
  vcp2_log_message(log, VCP2_LOG_PRIORITY_DEBUG, &frame);
  auto found = peripheralIdentities.find(frame.route.peripheral_address);
  if (found == peripheralIdentities.end()) {
    vcp2_log(log, VCP2_LOG_PRIORITY_ERR,
             "periphCommandPollHandler: msg periph address %04X unknown",
             frame.route.peripheral_address);
    return false;
  }
  // The socket refuses identities whose connection has gone, so a command for
  // a daemon that went away is answered by the caller.
  try {
    return router
               .send(zmq::buffer(found->second),
                     zmq::send_flags::sndmore | zmq::send_flags::dontwait)
               .has_value() &&
           router.send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::dontwait).has_value();
  } catch (const zmq::error_t& e) {
    vcp2_log(log, VCP2_LOG_PRIORITY_ERR,
             "periphCommandPollHandler: periph address %04X unreachable: %s",
             frame.route.peripheral_address, e.what());
    return false;
  }
}

}  // namespace

class vcp2DaemonTransport::appCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  appCommandPollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                        const std::atomic<IFrameRouter*>& routeTable)
      : pollHandler(std::move(socket)), _log(log), _routeTable(routeTable) {}

  void run() override {
    ReceiveAll(*socket_, _parts);
    if (_parts.count != 2 || _parts.part[1].size() < sizeof(vcp2_message)) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
               "appCommandPollHandler: dropping a message of %d parts, data %d bytes",
               static_cast<int>(_parts.count),
               static_cast<int>(_parts.count > 1 ? _parts.part[1].size() : 0));
      return;
    }
    vcp2_message frame = FrameOf(_parts.part[1]);
    {
      std::lock_guard<std::mutex> lock(applicationLock);
      const std::string_view identity(static_cast<const char*>(_parts.part[0].data()),
                                      _parts.part[0].size());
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
        applicationAddresses.emplace(std::string(identity), address);
        applicationIdentities.emplace(address, std::string(identity));
      }
      frame.route.application_address = address;
    }
    vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "appCommandPollHandler: COMMAND RECEIVE");
    vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
    IFrameRouter* table = _routeTable.load();
    if (table == nullptr) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_INFO, "appCommandPollHandler: no route table");
      return;
    }
    table->commandReceived(&frame);
  }

 private:
  void* _log;
  const std::atomic<IFrameRouter*>& _routeTable;
  uint16_t _nextApplicationAddress = 0x0020;
  Parts _parts;
};

// Sends the frames that other threads handed over, in the order given.
class vcp2DaemonTransport::handOverPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  handOverPollHandler(vcp2DaemonTransport* owner)
      : pollHandler(owner->_handOverFd), _owner(owner) {}

  void run() override {
    std::uint64_t count = 0;
    (void)!::read(_owner->_handOverFd, &count, sizeof count);
    std::deque<std::pair<bool, vcp2_message>> frames;
    {
      std::lock_guard<std::mutex> lock(_owner->_handOverLock);
      frames.swap(_owner->_handOver);
    }
    for (const auto& [toApplication, frame] : frames) {
      try {
        if (toApplication) {
          SendToApplication(*_owner->_appRouter, frame, _owner->_log);
        } else {
          _owner->commandToPeripheral(frame);
        }
      } catch (const zmq::error_t& e) {
        vcp2_log(_owner->_log, VCP2_LOG_PRIORITY_ERR, "%s: send failed: %s",
                 toApplication ? "applicationMessageSend" : "ipcPeripheralCommandSend", e.what());
      }
    }
  }

 private:
  vcp2DaemonTransport* _owner;
};

class vcp2DaemonTransport::periphResponsePollHandler
    : public vmark::lib::zmqTransport::pollHandler {
 public:
  periphResponsePollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                            const std::atomic<IFrameRouter*>& routeTable)
      : pollHandler(std::move(socket)), _log(log), _routeTable(routeTable) {}

  void run() override {
    std::unique_lock<std::mutex> lock(peripheralLock);
    ReceiveAll(*socket_, _parts);
    if (_parts.count != 3 || _parts.part[2].size() < sizeof(vcp2_message)) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR,
               "periphResponsePollHandler: dropping a message of %d parts, data %d bytes",
               static_cast<int>(_parts.count),
               static_cast<int>(_parts.count > 2 ? _parts.part[2].size() : 0));
      return;
    }
    vcp2_message frame = FrameOf(_parts.part[2]);
    const std::string_view type(static_cast<const char*>(_parts.part[1].data()),
                                _parts.part[1].size());
    IFrameRouter* table = _routeTable.load();
    if (type == "HELLO") {
      vcp2_log(_log, VCP2_LOG_PRIORITY_DEBUG, "periphResponsePollHandler HELLO RECV");
      vcp2_log_message(_log, VCP2_LOG_PRIORITY_DEBUG, &frame);
      const uint16_t address = frame.route.peripheral_address;
      peripheralIdentities[address] = _parts.part[0].to_string();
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
      const std::string text(type);
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "periphResponsePollHandler: msg type %s unknown",
               text.c_str());
    }
  }

 private:
  void* _log;
  const std::atomic<IFrameRouter*>& _routeTable;
  Parts _parts;
};

vcp2DaemonTransport::vcp2DaemonTransport(void* logCookie, bool tcp, const std::string& tcpAddress)
    : _log(logCookie), _tcpEnabled(false), _tcpAddress(tcpAddress) {
  try {
    _context = std::make_shared<zmq::context_t>(1);
    _transport = std::make_unique<vmark::lib::zmqTransport>(_log, _context.get());
    _appRouter = vmark::lib::createIpcSocket(*_context, zmq::socket_type::router);
    _periphRouter = vmark::lib::createIpcSocket(*_context, zmq::socket_type::router);
    _periphRouter->set(zmq::sockopt::router_mandatory, 1);
    _handOverFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_handOverFd < 0) {
      throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    }
    _appCommandHandler = std::make_shared<appCommandPollHandler>(_appRouter, _log, _routeTable);
    _handOverHandler = std::make_shared<handOverPollHandler>(this);
    _periphResponseHandler =
        std::make_shared<periphResponsePollHandler>(_periphRouter, _log, _routeTable);
    _appRouter->bind(kAppEndpoint);
    _periphRouter->bind(kPeriphEndpoint);
    if (tcp) {
      enableTcp();
    }
    _transport->addPollHandler(_appCommandHandler);
    _transport->addPollHandler(_handOverHandler);
    _transport->addPollHandler(_periphResponseHandler);
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: socket create failed: %s", "vcp2DaemonTransport",
             e.what());
    if (_handOverFd >= 0) {
      ::close(_handOverFd);
    }
    throw;
  }
}

vcp2DaemonTransport::~vcp2DaemonTransport() {
  stop();
  _appCommandHandler.reset();
  _handOverHandler.reset();
  _periphResponseHandler.reset();
  _transport.reset();
  _appRouter.reset();
  _periphRouter.reset();
  ::close(_handOverFd);
  _context.reset();
}

void vcp2DaemonTransport::start() {
  _transport->start();
}

void vcp2DaemonTransport::stop() {
  if (_transport) {
    _transport->stop();
  }
}

void vcp2DaemonTransport::setRouteTable(IFrameRouter* routeTable) {
  _routeTable.store(routeTable);
}

void vcp2DaemonTransport::commandToPeripheral(const vcp2_message& frame) {
  if (SendToPeripheral(*_periphRouter, frame, _log)) {
    return;
  }
  IFrameRouter* table = _routeTable.load();
  if (table != nullptr) {
    table->answerUndeliverable(&frame, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL, 0);
  }
}

void vcp2DaemonTransport::handOver(bool toApplication, const vcp2_message& frame) {
  {
    std::lock_guard<std::mutex> lock(_handOverLock);
    _handOver.emplace_back(toApplication, frame);
  }
  const std::uint64_t one = 1;
  while (::write(_handOverFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void vcp2DaemonTransport::applicationMessageSend(const vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  try {
    if (_transport->onPollThread()) {
      SendToApplication(*_appRouter, *frame, _log);
    } else {
      handOver(true, *frame);
    }
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: send failed: %s", "applicationMessageSend",
             e.what());
  }
}

void vcp2DaemonTransport::ipcPeripheralCommandSend(const vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  try {
    if (_transport->onPollThread()) {
      commandToPeripheral(*frame);
    } else {
      handOver(false, *frame);
    }
  } catch (const std::exception& e) {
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
    // The endpoint sockets belong to the poll thread (this one, for the
    // router's tcp command).
    _transport->invoke([this] {
      _appRouter->bind("tcp://" + _tcpAddress + ":" + kAppTcpPort);
      _periphRouter->bind("tcp://" + _tcpAddress + ":" + kPeriphTcpPort);
    });
    _tcpEnabled = true;
    return true;
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: TCP address bind failed: %s", "enableTcp", e.what());
    return false;
  }
}
