// The transport's endpoints and receiving side: the constructor builds the
// context, the sockets and the poll handlers and binds the endpoints; the
// application command handler and the peripheral message handler take frames
// in and give them to the route table, whose answers leave through the sending
// side (vcp2DaemonTransport.cpp).

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2DaemonConnections.h"
#include "vcp2DaemonTransport.h"

using namespace vcp2DaemonConnections;

namespace {

constexpr char kAppEndpoint[] = "ipc:///tmp/sockets/vcp2_app.ipc";
constexpr char kPeriphEndpoint[] = "ipc:///tmp/sockets/vcp2_periph.ipc";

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

// Receives one message and copies the frame out of its last part; false, the
// drop logged with the handler's name, unless the message has count parts and
// a whole frame in the last.
bool ReceiveFrame(zmq::socket_t& socket, Parts& parts, std::size_t count, const char* handler,
                  void* log, vcp2_message& frame) {
  ReceiveAll(socket, parts);
  const std::size_t last = count - 1;
  if (parts.count != count || parts.part[last].size() < sizeof frame) {
    vcp2_log(log, VCP2_LOG_PRIORITY_ERR, "%s: dropping a message of %d parts, data %d bytes",
             handler, static_cast<int>(parts.count),
             static_cast<int>(parts.count > last ? parts.part[last].size() : 0));
    return false;
  }
  std::memcpy(&frame, parts.part[last].data(), sizeof frame);
  return true;
}

}  // namespace

class vcp2DaemonTransport::appCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  appCommandPollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                        const std::atomic<IFrameRouter*>& routeTable)
      : pollHandler(std::move(socket)), _log(log), _routeTable(routeTable) {}

  void run() override {
    vcp2_message frame;
    if (!ReceiveFrame(*socket_, _parts, 2, "appCommandPollHandler", _log, frame)) {
      return;
    }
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

class vcp2DaemonTransport::periphResponsePollHandler
    : public vmark::lib::zmqTransport::pollHandler {
 public:
  periphResponsePollHandler(std::shared_ptr<zmq::socket_t> socket, void* log,
                            const std::atomic<IFrameRouter*>& routeTable)
      : pollHandler(std::move(socket)), _log(log), _routeTable(routeTable) {}

  void run() override {
    std::unique_lock<std::mutex> lock(peripheralLock);
    vcp2_message frame;
    if (!ReceiveFrame(*socket_, _parts, 3, "periphResponsePollHandler", _log, frame)) {
      return;
    }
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
    _handOverHandler = makeHandOverHandler();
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
