#pragma once

// The broker's sockets and its routing handlers (private to the library).

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "vmark/core/IpcBroker.h"
#include "vmark/core/ZmqTransport.h"

namespace vmark::core {

// Routes commands from initiators to targets (poll thread only).
class initiatorPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  initiatorPollHandler(std::shared_ptr<zmq::socket_t> init_router,
                       std::shared_ptr<zmq::socket_t> targ_router);
  void run() override;
  // Answers a command that cannot be forwarded: a one-line JSON object with
  // "response" (the command's "command") and "status".
  void sendErrorResponse(const std::string& initiatorIdentity, const std::string& address,
                         const std::string& uuid, const std::string& payload,
                         vmark_core_status status);

 private:
  IpcBroker* broker_;
  std::shared_ptr<zmq::socket_t> targRouter;
};

// Handles everything targets send (poll thread only).
class targetPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  targetPollHandler(std::shared_ptr<zmq::socket_t> targ_router,
                    std::shared_ptr<zmq::socket_t> init_router,
                    std::shared_ptr<zmq::socket_t> init_pub);
  void run() override;

 private:
  IpcBroker* broker_;
  std::shared_ptr<zmq::socket_t> initRouter;
  std::shared_ptr<zmq::socket_t> initPub;
};

// Creates, binds and wires the broker's sockets on the process's context.
// The sockets belong to the transport's poll thread once it runs.
class zmqContainer {
 public:
  // Throws zmq::error_t; whatever was built is released again.
  zmqContainer();
  ~zmqContainer();
  zmqContainer(const zmqContainer&) = delete;
  zmqContainer& operator=(const zmqContainer&) = delete;

  void start();
  void stop();
  // Binds the three TCP endpoints on the poll thread, all or none.
  void enableTcp();

 private:
  void ReleaseEndpoints();

  // Holds the context reference; declared first, so it goes last.
  struct ContextRef {
    ContextRef() : context(context::getContext()) {}
    ~ContextRef() { context::freeContext(); }
    zmq::context_t* context;
  };

  ContextRef context_;
  std::unique_ptr<vmark::lib::zmqTransport> transport;
  std::shared_ptr<zmq::socket_t> initRouter;
  std::shared_ptr<zmq::socket_t> initPub;
  std::shared_ptr<zmq::socket_t> targRouter;
  std::shared_ptr<initiatorPollHandler> initHandler;
  std::shared_ptr<targetPollHandler> targHandler;
  std::shared_ptr<vmark::lib::zmqTransport::nullPollHandler> pubHandler;
  bool tcpEnabled = false;  // Used on the poll thread only.
  // Every endpoint bound, released explicitly at destruction: closing a
  // socket frees its in-process names only later, on ZeroMQ's own thread,
  // and a broker started again at once must be able to bind them.
  std::vector<std::pair<zmq::socket_t*, std::string>> bound_;
};

}  // namespace vmark::core
