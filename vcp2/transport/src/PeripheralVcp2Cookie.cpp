#include "PeripheralVcp2Cookie.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Wire.h"
#include "vcp2/message/vcp2_log.h"

namespace {

constexpr const char* kRegisterPeripheral =
    "bool peripheralZmqContainer::registerPeripheral(vcp2_address)";
constexpr const char* kResponseEventSend =
    "bool peripheralZmqContainer::responseEventSend(vcp2_message*)";
constexpr const char* kSendMessage = "int peripheralVcp2Cookie::sendMessage(vcp2_message*)";

}  // namespace

peripheralCommandPollHandler::peripheralCommandPollHandler(std::shared_ptr<zmq::socket_t> dealer,
                                                           peripheralVcp2Cookie* owner,
                                                           vcp2_transport_command_callback callback,
                                                           void* log_cookie)
    : pollHandler(std::move(dealer)), owner_(owner), callback_(callback), log_cookie_(log_cookie) {}

void peripheralCommandPollHandler::run() {
  std::vector<zmq::message_t> parts = vcp2::transport::ReceiveParts(*socket_);
  vcp2_message frame;
  if (parts.size() != 1 || !vcp2::transport::ToFrame(parts.front(), &frame, log_cookie_,
                                                     "peripheralCommandPollHandler")) {
    return;
  }
  vcp2::transport::DumpFrame(log_cookie_, "peripheralCommandPollHandler: COMMAND RECEIVE", frame);
  try {
    callback_(owner_, &frame);
  } catch (...) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: the command callback threw",
             "void peripheralCommandPollHandler::run()");
  }
}

peripheralResponsePollHandler::peripheralResponsePollHandler(peripheralZmqContainer* container)
    : pollHandler(container->queue_fd_), container_(container) {}

namespace {

// Poll thread: the kind part, then the frame part, on the DEALER.
void SendOnDealer(zmq::socket_t& dealer, zmq::message_t& kind, zmq::message_t& frame_part,
                  void* log_cookie) {
  if (vcp2_logging_is_priority_active(log_cookie, VCP2_LOG_PRIORITY_DEBUG)) {
    const std::string text(static_cast<const char*>(kind.data()), kind.size());
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_DEBUG, "peripheralResponsePollHandler: type %s",
             text.c_str());
    vcp2_message frame;
    if (frame_part.size() == sizeof frame) {
      std::memcpy(&frame, frame_part.data(), sizeof frame);
      vcp2::transport::DumpFrame(log_cookie,
                                 "peripheralResponsePollHandler: HELLO/RESPONSE/EVENT SEND", frame);
    }
  }
  dealer.send(kind, zmq::send_flags::sndmore);
  dealer.send(frame_part, zmq::send_flags::none);
}

}  // namespace

void peripheralResponsePollHandler::run() {
  container_->sendQueued();
}

void peripheralZmqContainer::sendQueued() {
  std::uint64_t count = 0;
  (void)!::read(queue_fd_, &count, sizeof count);
  std::deque<std::pair<const char*, vcp2_message>> messages;
  {
    std::lock_guard<std::mutex> lock(push_mutex_);
    messages.swap(queue_);
  }
  for (const auto& [kind, frame] : messages) {
    zmq::message_t kind_part(kind, std::strlen(kind));
    zmq::message_t frame_part(&frame, sizeof frame);
    SendOnDealer(*dealer_, kind_part, frame_part, log_cookie_);
  }
}

peripheralZmqContainer::peripheralZmqContainer(const std::string& endpoint, void* log_cookie,
                                               peripheralVcp2Cookie* owner,
                                               vcp2_transport_command_callback callback)
    : log_cookie_(log_cookie), context_(1) {
  try {
    transport_ = std::make_unique<vmark::lib::zmqTransport>(log_cookie, &context_);
    dealer_ = vmark::lib::createIpcSocket(context_, zmq::socket_type::dealer);
    dealer_->connect(endpoint);
    queue_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (queue_fd_ < 0) {
      throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    }
    transport_->addPollHandler(
        std::make_shared<peripheralCommandPollHandler>(dealer_, owner, callback, log_cookie));
    transport_->addPollHandler(std::make_shared<peripheralResponsePollHandler>(this));
  } catch (const std::exception& e) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "peripheralZmqContainer: socket create failed: %s",
             e.what());
    if (queue_fd_ >= 0) {
      ::close(queue_fd_);
    }
    dealer_.reset();
    transport_.reset();
    throw;
  }
}

peripheralZmqContainer::~peripheralZmqContainer() {
  stop();
  transport_.reset();
  dealer_.reset();
  ::close(queue_fd_);
}

void peripheralZmqContainer::start() {
  transport_->start();
}

void peripheralZmqContainer::stop() {
  if (transport_) {
    transport_->stop();
  }
}

bool peripheralZmqContainer::sendKind(const char* kind, const vcp2_message& frame,
                                      const char* signature) {
  try {
    if (transport_->onPollThread()) {
      // The command callback answering: no round through the queue back to
      // this same thread.
      zmq::message_t kind_part(kind, std::strlen(kind));
      zmq::message_t frame_part(&frame, sizeof frame);
      SendOnDealer(*dealer_, kind_part, frame_part, log_cookie_);
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(push_mutex_);
      queue_.emplace_back(kind, frame);
    }
    const std::uint64_t one = 1;
    while (::write(queue_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return true;
  } catch (const std::exception& e) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "peripheralZmqContainer:%s send failed: %s",
             signature, e.what());
    return false;
  }
}

bool peripheralZmqContainer::registerPeripheral(vcp2_address address) {
  vcp2_message frame;
  std::memset(&frame, 0, sizeof frame);
  frame.route.peripheral_address = address;
  return sendKind("HELLO", frame, kRegisterPeripheral);
}

bool peripheralZmqContainer::responseEventSend(vcp2_message* frame) {
  return sendKind("MSG", *frame, kResponseEventSend);
}

peripheralVcp2Cookie::peripheralVcp2Cookie(const char* url, void* log_cookie,
                                           vcp2_transport_command_callback callback)
    : log_cookie_(log_cookie) {
  container_ = std::make_unique<peripheralZmqContainer>(
      vcp2::transport::Endpoint(url, vcp2::transport::kPeripheralEndpoint,
                                vcp2::transport::kPeripheralPort),
      log_cookie, this, callback);
  container_->start();
}

peripheralVcp2Cookie::~peripheralVcp2Cookie() {
  container_->stop();
  container_.reset();
}

int peripheralVcp2Cookie::registerPeripheral(vcp2_address address) {
  return container_->registerPeripheral(address) ? 0 : -1;
}

int peripheralVcp2Cookie::sendMessage(vcp2_message* frame) {
  if (frame == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: invalid params", kSendMessage);
    return -1;
  }
  if (!container_->responseEventSend(frame)) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: send response/event failed", kSendMessage);
    return -1;
  }
  return 0;
}
