#include "LocalMsgBus.h"

#include <algorithm>

#include "tavik/osa/Exception.h"

namespace tavik::gatrol::server {

void LocalMsgBus::SendMsg(const tavik::msgbus::MsgBusMsg&) {}

void LocalMsgBus::SendMsgWaitForReply(const tavik::msgbus::MsgBusMsg&, tavik::msgbus::MsgBusMsg*&,
                                      int) {
  throw tavik::osa::Exception("DBUS call failed: the in-process bus has no peers");
}

void LocalMsgBus::SendReply(const tavik::msgbus::MsgBusMsg&) {}

void LocalMsgBus::StartServer() {
  tavik::osa::MutexAutoLock lock(&mutex_);
  running_ = true;
}

void LocalMsgBus::StartServer(const std::string& name) {
  RegisterDestinationName(name);
  StartServer();
}

void LocalMsgBus::StopServer() {
  tavik::osa::MutexAutoLock lock(&mutex_);
  running_ = false;
}

void LocalMsgBus::StopServer(const std::string& name) {
  StopServer();
  UnregisterDestinationName(name);
}

void LocalMsgBus::RegisterDestinationName(const std::string& name) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  if (!names_.insert(name).second) {
    throw tavik::osa::Exception("error requesting name or not primary owner");
  }
}

void LocalMsgBus::UnregisterDestinationName(const std::string& name) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  names_.erase(name);
}

bool LocalMsgBus::IsRunning() const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  return running_;
}

void LocalMsgBus::RegisterMessageHandler(const std::string&, const std::string&,
                                         tavik::msgbus::IMessageHandler* handler) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  handlers_.push_back(handler);
}

void LocalMsgBus::UnregisterMessageHandler(tavik::msgbus::IMessageHandler* handler) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

}  // namespace tavik::gatrol::server
