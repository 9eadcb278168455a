#pragma once

// The peripheral handle behind the flat vcp2_transport_peripheral_* functions.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <zmq.hpp>

#include "vcp2/message/vcp2_frame.h"
#include "vcp2/transport/vcp2_transport.h"
#include "vmark/core/ZmqTransport.h"

class peripheralVcp2Cookie;
class peripheralZmqContainer;

// Delivers each command from the DEALER to the peripheral's callback.
class peripheralCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  peripheralCommandPollHandler(std::shared_ptr<zmq::socket_t> dealer, peripheralVcp2Cookie* owner,
                               vcp2_transport_command_callback callback, void* log_cookie);
  void run() override;

 private:
  peripheralVcp2Cookie* owner_;
  vcp2_transport_command_callback callback_;
  void* log_cookie_;
};

// Sends the "HELLO" and "MSG" messages that threads other than the poll
// thread queued, in their order.
class peripheralResponsePollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  explicit peripheralResponsePollHandler(peripheralZmqContainer* container);
  void run() override;

 private:
  peripheralZmqContainer* container_;
};

// Sockets and poll thread of a peripheral handle. What the poll thread sends
// (the command callback answering) goes straight out on the DEALER; other
// threads queue their messages under the container lock and announce them
// on an eventfd, which the poll loop watches beside the DEALER.
class peripheralZmqContainer {
 public:
  // Throws after logging "peripheralZmqContainer: socket create failed: ...".
  peripheralZmqContainer(const std::string& endpoint, void* log_cookie, peripheralVcp2Cookie* owner,
                         vcp2_transport_command_callback callback);
  ~peripheralZmqContainer();
  peripheralZmqContainer(const peripheralZmqContainer&) = delete;
  peripheralZmqContainer& operator=(const peripheralZmqContainer&) = delete;

  void start();
  void stop();
  bool responseEventSend(vcp2_message* frame);
  bool registerPeripheral(vcp2_address address);

 private:
  friend class peripheralResponsePollHandler;
  bool sendKind(const char* kind, const vcp2_message& frame, const char* signature);
  // Poll thread: sends what was queued.
  void sendQueued();

  void* log_cookie_;
  zmq::context_t context_;
  std::unique_ptr<vmark::lib::zmqTransport> transport_;
  std::shared_ptr<zmq::socket_t> dealer_;  // The poll thread's.
  std::mutex push_mutex_;
  // Kind ("HELLO" or "MSG") and frame. Guarded by push_mutex_.
  std::deque<std::pair<const char*, vcp2_message>> queue_;
  int queue_fd_ = -1;  // eventfd: queue_ has messages.
};

// Thread-safe; the command callback runs on the poll thread and may send on
// this handle.
class peripheralVcp2Cookie {
 public:
  peripheralVcp2Cookie(const char* url, void* log_cookie, vcp2_transport_command_callback callback);
  ~peripheralVcp2Cookie();
  peripheralVcp2Cookie(const peripheralVcp2Cookie&) = delete;
  peripheralVcp2Cookie& operator=(const peripheralVcp2Cookie&) = delete;

  int registerPeripheral(vcp2_address address);
  int sendMessage(vcp2_message* frame);
  void* getLogCookie() const { return log_cookie_; }

 private:
  void* log_cookie_;
  std::unique_ptr<peripheralZmqContainer> container_;
};
