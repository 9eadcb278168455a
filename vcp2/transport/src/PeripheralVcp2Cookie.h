#pragma once

// The peripheral handle behind the flat vcp2_transport_peripheral_* functions.

#include <memory>
#include <mutex>
#include <string>
#include <zmq.hpp>

#include "vcp2/message/vcp2_frame.h"
#include "vcp2/transport/vcp2_transport.h"
#include "vmark/core/ZmqTransport.h"

class peripheralVcp2Cookie;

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

// Moves the two-part messages queued by threads other than the poll thread
// from the PULL socket to the DEALER.
class peripheralResponsePollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  peripheralResponsePollHandler(std::shared_ptr<zmq::socket_t> pull,
                                std::shared_ptr<zmq::socket_t> dealer, void* log_cookie);
  void run() override;

 private:
  std::shared_ptr<zmq::socket_t> dealer_;
  void* log_cookie_;
};

// Sockets and poll thread of a peripheral handle. What the poll thread sends
// (the command callback answering) goes straight out on the DEALER; other
// threads share the PUSH socket under the container lock.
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
  bool sendKind(const char* kind, const vcp2_message& frame, const char* signature);

  void* log_cookie_;
  zmq::context_t context_;
  std::unique_ptr<vmark::lib::zmqTransport> transport_;
  std::mutex push_mutex_;
  std::shared_ptr<zmq::socket_t> push_;    // Guarded by push_mutex_.
  std::shared_ptr<zmq::socket_t> dealer_;  // The poll thread's.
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
