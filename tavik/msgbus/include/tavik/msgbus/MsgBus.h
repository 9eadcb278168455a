#pragma once

#include <memory>
#include <string>

#include "tavik/msgbus/IMsgBus.h"

namespace tavik::msgbus {

// A private connection to the D-Bus system bus (DBUS_SYSTEM_BUS_ADDRESS, or
// the system's default socket), driven by two threads of its own: the
// watcher "DBusWatcher" (from construction) feeds the connection's descriptor
// events to the bus library, and the listen thread "MsgBusListenThread"
// (between StartServer and StopServer) runs the registered handlers, one
// message at a time.
//
// Thread-safe: every call into the bus library is serialised by one
// recursive lock, held for the whole wait of a blocking call and released
// while handlers run, so handlers may reply, call and emit on the same
// connection. Callers serialise StartServer and StopServer with each other;
// a handler must not call StopServer on its own connection.
//
// The bus library's default for bus connections stays in force: when the bus
// daemon goes away, the process ends as soon as the listen thread dispatches
// the disconnection.
class MsgBus : public IMsgBus {
 public:
  // Throws "dbus_bus_get_private failed: <message>" when the bus cannot be
  // reached.
  MsgBus();
  ~MsgBus() override;
  MsgBus(const MsgBus&) = delete;
  MsgBus& operator=(const MsgBus&) = delete;

  void SendMsg(const MsgBusMsg& msg) override;
  void SendMsgWaitForReply(const MsgBusMsg& msg, MsgBusMsg*& reply, int timeoutMs) override;
  void SendReply(const MsgBusMsg& msg) override;
  void StartServer() override;
  void StartServer(const std::string& name) override;
  void StopServer() override;
  void StopServer(const std::string& name) override;
  // Claims with replace-existing and do-not-queue; throws "error requesting
  // name or not primary owner" when another connection holds the name.
  void RegisterDestinationName(const std::string& name) override;
  void UnregisterDestinationName(const std::string& name) override;
  bool IsRunning() const override;
  void RegisterMessageHandler(const std::string& member, const std::string& interface,
                              IMessageHandler* handler) override;
  void UnregisterMessageHandler(IMessageHandler* handler) override;
  void RegisterMessageHandlerFor(MessageKind kind, const std::string& member,
                                 const std::string& interface, IMessageHandler* handler) override;

  class MsgBusImpl;

 private:
  std::unique_ptr<MsgBusImpl> impl_;
};

}  // namespace tavik::msgbus
