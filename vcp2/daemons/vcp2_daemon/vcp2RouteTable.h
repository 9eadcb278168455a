#pragma once

// Maps each peripheral address to the peripheral that carries its frames,
// keeps event registrations and reservations, and routes commands from
// applications and responses and events from peripherals.
//
// Thread-safe: one lock guards the routes and the registrations; it is never
// held while a peripheral's command or the transport runs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vcp2/message/vcp2_frame.h"
#include "vcp2RouterLinks.h"

class vcp2Peripheral;

struct vcp2Route {
  uint16_t _rpa = 0;
  uint16_t _reservation = 0;
  bool _added = false;
  bool _enabled = true;
  std::shared_ptr<vcp2Peripheral> _peripheral;
};

class vcp2RouteTable : public IFrameRouter {
 public:
  // Builds the peripherals and the static routes; throws what a peripheral's
  // constructor throws.
  explicit vcp2RouteTable(void* logCookie);
  ~vcp2RouteTable() override;
  vcp2RouteTable(const vcp2RouteTable&) = delete;
  vcp2RouteTable& operator=(const vcp2RouteTable&) = delete;

  // Gives the table the transport it sends through; until then frames for
  // applications and peripheral daemons are dropped.
  void setTransport(IFrameSender* transport);
  void commandReceived(vcp2_message* frame) override;
  void messageSend(vcp2_message* frame) override;
  void ipcCommandSend(vcp2_message* frame);
  // Answers a command that cannot be delivered with a router error, straight
  // to the application (its address may have no route).
  void answerUndeliverable(const vcp2_message* frame, uint16_t errorId, uint16_t detail);

  uint16_t routeCount();
  bool routeAt(uint16_t index, uint16_t& pa, uint16_t& rpa);
  bool addRoute(uint16_t pa, uint16_t rpa);
  bool addIpcRoute(uint16_t pa) override;
  bool registerEvent(uint16_t app, uint16_t pa);
  bool unregisterEvent(uint16_t app, uint16_t pa);
  bool reserve(uint16_t app, uint16_t pa, uint16_t& holder);
  bool release(uint16_t app, uint16_t pa);
  bool enableTcp();
  bool enableTransport(bool enable, uint32_t index);
  bool removeAddedRoutes();
  void logStatistics();

 private:
  void addStaticRoutes();
  void insertRoute(uint16_t pa, const std::shared_ptr<vcp2Peripheral>& peripheral, uint16_t rpa,
                   bool added);
  // Looks the route up for reserve, release and (un)registration; logs with
  // the operation's name. Called under _mutex.
  vcp2Route* checkedRoute(const char* operation, uint16_t pa);

  void* _log;
  IFrameSender* _transport = nullptr;  // Guarded by _mutex.
  std::mutex _mutex;
  std::map<uint16_t, vcp2Route> _routes;                           // Guarded by _mutex.
  std::vector<std::pair<uint16_t, uint16_t>> _eventRegistrations;  // Guarded by _mutex.
  std::shared_ptr<vcp2Peripheral> _router;
  std::shared_ptr<vcp2Peripheral> _ipc;
  std::shared_ptr<vcp2Peripheral> _messageQueue;
  std::shared_ptr<vcp2Peripheral> _spi;
  std::shared_ptr<vcp2Peripheral> _peripheralFFFF;
};
