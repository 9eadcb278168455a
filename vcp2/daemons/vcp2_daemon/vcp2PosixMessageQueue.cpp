#include "vcp2PosixMessageQueue.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2RouteTable.h"
#include "vmark/core/Settings.h"

namespace {
const char kSignature[] = "vcp2PosixMessageQueue::vcp2PosixMessageQueue(void*, vcp2RouteTable*)";
}

void vcp2PosixMessageQueue::fail(const std::string& message) {
  const std::string text = kSignature + message;
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s", text.c_str());
  throw std::runtime_error(text);
}

vcp2PosixMessageQueue::vcp2PosixMessageQueue(void* logCookie, vcp2RouteTable* routeTable)
    : vcp2DaemonPeripheral(logCookie, routeTable) {
  if (vmark_core_configuration_init("vcp2_daemon") != 0) {
    fail(": couldn't get configuration cookie");
  }
  unsigned char enabled = 0;
  const bool read =
      vmark_core_configuration_get_bool_value("posix_message_queue_enable", &enabled) == 0;
  vmark_core_configuration_deinit();
  if (!read || enabled == 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_WARNING, "%s: couldn't get configuration values",
             kSignature);
    return;
  }
  _commandQueue = mq_open("/VCP2_Commands", O_WRONLY | O_CLOEXEC);
  if (_commandQueue != -1) {
    _responseQueue = mq_open("/VCP2_ResponseEvents", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (_commandQueue == -1 || _responseQueue == -1) {
    if (_commandQueue != -1) {
      mq_close(_commandQueue);
      _commandQueue = -1;
    }
    fail(": couldn't open POSIX message queues\n");
  }
  std::string problem;
  mq_attr attributes{};
  if (mq_getattr(_responseQueue, &attributes) != 0) {
    const int error = errno;
    problem =
        ": mq_getattr failed errno " + std::to_string(error) + "(" + std::strerror(error) + ")";
  } else if (attributes.mq_msgsize < static_cast<long>(sizeof(vcp2_message))) {
    problem = ": unsupported mq_msgsize " + std::to_string(attributes.mq_msgsize) + " < " +
              std::to_string(sizeof(vcp2_message));
  }
  if (problem.empty()) {
    try {
      _receiveBuffer.resize(static_cast<std::size_t>(attributes.mq_msgsize));
    } catch (const std::exception& e) {
      problem = e.what();
    }
  } else {
    // Logged on its own first, then again inside the failure that ends the
    // construction.
    problem = kSignature + problem;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s", problem.c_str());
  }
  if (!problem.empty()) {
    mq_close(_commandQueue);
    mq_close(_responseQueue);
    _commandQueue = _responseQueue = -1;
    fail(": _receiveMsg alloc failed " + problem);
  }
  _receiveSize = static_cast<uint32_t>(attributes.mq_msgsize);
  // Whatever waited before the start is discarded unseen.
  while (mq_receive(_responseQueue, reinterpret_cast<char*>(_receiveBuffer.data()), _receiveSize,
                    nullptr) >= 0) {
  }
  try {
    _watch = std::make_unique<vmark::lib::fdWatch>(
        _responseQueue, false, static_cast<void (*)(void*)>(&vcp2PosixMessageQueue::watchCallback),
        this);
  } catch (const std::exception& e) {
    _receiveBuffer.clear();
    mq_close(_commandQueue);
    mq_close(_responseQueue);
    _commandQueue = _responseQueue = -1;
    fail(std::string(": new fdWatch failed ") + e.what());
  }
}

vcp2PosixMessageQueue::~vcp2PosixMessageQueue() {
  _watch.reset();
  if (_commandQueue != -1) {
    mq_close(_commandQueue);
  }
  if (_responseQueue != -1) {
    mq_close(_responseQueue);
  }
}

void vcp2PosixMessageQueue::command(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  if (mq_send(_commandQueue, reinterpret_cast<const char*>(frame), sizeof *frame, 0) != 0) {
    const int error = errno;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: mq_send failed errno %d (%s)",
             "virtual void vcp2PosixMessageQueue::command(vcp2_message*)", error,
             std::strerror(error));
    // Never delivered: answered at once instead of leaving the caller waiting.
    _routeTable->answerUndeliverable(frame, VCP2_COMMON_ERROR_COMMUNICATION_FAILURE, 1);
  }
  ++_cmdSent;
}

void vcp2PosixMessageQueue::watchCallback(void* context) {
  if (context != nullptr) {
    static_cast<vcp2PosixMessageQueue*>(context)->watchCallback();
  }
}

void vcp2PosixMessageQueue::watchCallback() {
  const ssize_t got = mq_receive(_responseQueue, reinterpret_cast<char*>(_receiveBuffer.data()),
                                 _receiveSize, nullptr);
  if (got < 0) {
    const int error = errno;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: mq_receive failed errno %d (%s)",
             "void vcp2PosixMessageQueue::watchCallback()", error, std::strerror(error));
    return;
  }
  if (got < static_cast<ssize_t>(sizeof(vcp2_message))) {
    return;  // too short to be a frame: never read past the message
  }
  vcp2_message frame;
  std::memcpy(&frame, _receiveBuffer.data(), sizeof frame);
  const bool event = frame.route.type == VCP2_MESSAGE_TYPE_EVENT;
  const bool response =
      frame.route.type == VCP2_MESSAGE_TYPE_RESPONSE && frame.route.application_address != 0;
  if (frame.route.peripheral_address != 0 && (event || response)) {
    messageSend(&frame);
    if (event) {
      ++_eventRecv;
    } else {
      ++_respRecv;
    }
  }
}

void vcp2PosixMessageQueue::logTransportStatistics() {
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
           "POSIX MESSAGE QUEUE STATS: cmdSent %d respRecv %d eventRecv %d", _cmdSent.load(),
           _respRecv.load(), _eventRecv.load());
}
