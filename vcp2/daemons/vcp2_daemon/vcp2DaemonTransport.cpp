// The transport's sending side, which the route table calls: frames for an
// application or a peripheral daemon go out on the endpoint socket when the
// caller is the poll thread and are handed over to it otherwise; and the TCP
// endpoints' binding. Nothing here calls the route table back: a command that
// no peripheral daemon took is answered from here. The construction and the
// receiving handlers are in vcp2DaemonTransportEndpoints.cpp.

#include "vcp2DaemonTransport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2DaemonConnections.h"

namespace vcp2DaemonConnections {

std::mutex applicationLock;
std::map<std::string, uint16_t, std::less<>> applicationAddresses;
std::map<uint16_t, std::string> applicationIdentities;
std::mutex peripheralLock;
std::map<uint16_t, std::string> peripheralIdentities;

}  // namespace vcp2DaemonConnections

using namespace vcp2DaemonConnections;

namespace {

constexpr char kAppTcpPort[] = "6500";
constexpr char kPeriphTcpPort[] = "6501";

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

std::shared_ptr<vmark::lib::zmqTransport::pollHandler> vcp2DaemonTransport::makeHandOverHandler() {
  return std::make_shared<handOverPollHandler>(this);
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
  const vcp2_message answer =
      vcp2UndeliverableAnswer(&frame, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL, 0);
  applicationMessageSend(&answer);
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
