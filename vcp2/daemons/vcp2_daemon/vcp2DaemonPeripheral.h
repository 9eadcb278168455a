#pragma once

// The router daemon's own peripherals: the base that sends through the route
// table, the router class at 0x0000, the peripheral daemons' stand-in and the
// built-in peripheral at 0xFFFF.
//
// command runs on the thread that routes the frame (the transport's poll
// thread); sending goes through the route table, which is thread-safe.

#include "vcp2/peripheral/vcp2Peripheral.h"

class vcp2RouteTable;

class vcp2DaemonPeripheral : public vcp2Peripheral {
 public:
  vcp2DaemonPeripheral(void* logCookie, vcp2RouteTable* routeTable);
  vcp2DaemonPeripheral(void* logCookie, vcp2RouteTable* routeTable, uint16_t address, uint16_t id,
                       const vcp2_version& api, const vcp2_version& implementation,
                       uint16_t capabilities, uint8_t queueDepth);
  ~vcp2DaemonPeripheral() override;

  // The route table's messageSend; always 0.
  int messageSend(vcp2_message* frame) override;
  // The route table's ipcCommandSend, for a non-null frame.
  virtual void ipcCommandSend(vcp2_message* frame);

 protected:
  vcp2RouteTable* _routeTable;
};

// The router class (0x0000) served inside the daemon.
class vcp2Router : public vcp2DaemonPeripheral {
 public:
  vcp2Router(void* logCookie, vcp2RouteTable* routeTable, uint16_t address);
  // Removes the add_route routes, then answers as every peripheral does.
  void commandReset(vcp2_message* frame) override;

  void commandGetCount(vcp2_message* frame);
  void commandGetRoute(vcp2_message* frame);
  void commandAddRoute(vcp2_message* frame);
  void commandRegisterEvent(vcp2_message* frame);
  void commandUnregisterEvent(vcp2_message* frame);
  void commandReserve(vcp2_message* frame);
  void commandRelease(vcp2_message* frame);
  void commandTcp(vcp2_message* frame);
  void commandEnableTransport(vcp2_message* frame);
};

// Every peripheral daemon at the peripheral endpoint: commands go unchanged to
// the connection that registered the frame's address.
class vcp2Ipc : public vcp2DaemonPeripheral {
 public:
  vcp2Ipc(void* logCookie, vcp2RouteTable* routeTable);
  void command(vcp2_message* frame) override;
};

// The built-in peripheral at 0xFFFF: the common class only (class id 0xFFFF,
// no class operations).
class vcp2PeripheralFFFF : public vcp2DaemonPeripheral {
 public:
  vcp2PeripheralFFFF(void* logCookie, vcp2RouteTable* routeTable);
};
