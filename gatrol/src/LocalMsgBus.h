#pragma once

#include <set>
#include <string>
#include <vector>

#include "tavik/msgbus/IMsgBus.h"
#include "tavik/osa/Mutex.h"

namespace tavik::gatrol::server {

// A bus inside the process without peers, for the service's test
// environment: it keeps names and handler registrations, drops what is sent
// and refuses calls. Thread-safe.
class LocalMsgBus : public tavik::msgbus::IMsgBus {
 public:
  void SendMsg(const tavik::msgbus::MsgBusMsg& msg) override;
  // Throws: nobody could answer.
  void SendMsgWaitForReply(const tavik::msgbus::MsgBusMsg& msg, tavik::msgbus::MsgBusMsg*& reply,
                           int timeout_ms) override;
  void SendReply(const tavik::msgbus::MsgBusMsg& msg) override;
  void StartServer() override;
  void StartServer(const std::string& name) override;
  void StopServer() override;
  void StopServer(const std::string& name) override;
  void RegisterDestinationName(const std::string& name) override;
  void UnregisterDestinationName(const std::string& name) override;
  bool IsRunning() const override;
  void RegisterMessageHandler(const std::string& member, const std::string& interface,
                              tavik::msgbus::IMessageHandler* handler) override;
  void UnregisterMessageHandler(tavik::msgbus::IMessageHandler* handler) override;

 private:
  mutable tavik::osa::Mutex mutex_{"LocalMsgBus"};
  bool running_ = false;                                   // Guarded by mutex_.
  std::set<std::string> names_;                            // Guarded by mutex_.
  std::vector<tavik::msgbus::IMessageHandler*> handlers_;  // Guarded by mutex_.
};

}  // namespace tavik::gatrol::server
