#include "vcp2RouteTable.h"

#include <algorithm>
#include <cstring>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2DaemonPeripheral.h"
#include "vcp2PosixMessageQueue.h"
#include "vcp2Spi.h"
#include "vmark/core/Settings.h"
#include "vmark/core/Status.h"

vcp2RouteTable::vcp2RouteTable(void* logCookie) : _log(logCookie) {
  _router = std::make_shared<vcp2Router>(_log, this, VCP2_ROUTER_PERIPHERAL_ADDRESS);
  _ipc = std::make_shared<vcp2Ipc>(_log, this);
  _messageQueue = std::make_shared<vcp2PosixMessageQueue>(_log, this);
  _spi = std::make_shared<vcp2Spi>(_log, this);
  _peripheralFFFF = std::make_shared<vcp2PeripheralFFFF>(_log, this);
  addStaticRoutes();
}

vcp2RouteTable::~vcp2RouteTable() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _routes.clear();
  }
  _router.reset();
  _ipc.reset();
  _messageQueue.reset();
  _spi.reset();
  _peripheralFFFF.reset();
}

void vcp2RouteTable::addStaticRoutes() {
  insertRoute(0x0000, _router, 0, false);
  insertRoute(0xFFFF, _peripheralFFFF, 0, false);
  if (vmark_core_configuration_init("vcp2_daemon") != 0) {
    return;
  }
  const struct {
    const char* key;
    const std::shared_ptr<vcp2Peripheral>& peripheral;
  } kLists[] = {{"spi_addresses", _spi}, {"posix_message_queue_addresses", _messageQueue}};
  for (const auto& list : kLists) {
    int** values = nullptr;
    int count = 0;
    if (vmark_core_configuration_get_arrayofint_value(list.key, &values, &count) == 0) {
      for (int i = 0; i < count; ++i) {
        insertRoute(static_cast<uint16_t>(*values[i] & 0xFFFF), list.peripheral, 0, false);
      }
      vmark_core_free_int_array(values);
    }
  }
  vmark_core_configuration_deinit();
}

void vcp2RouteTable::insertRoute(uint16_t pa, const std::shared_ptr<vcp2Peripheral>& peripheral,
                                 uint16_t rpa, bool added) {
  vcp2Route route;
  route._rpa = rpa;
  route._added = added;
  route._peripheral = peripheral;
  std::lock_guard<std::mutex> lock(_mutex);
  _routes.emplace(pa, route);
}

void vcp2RouteTable::setTransport(IFrameSender* transport) {
  std::lock_guard<std::mutex> lock(_mutex);
  _transport = transport;
}

void vcp2RouteTable::answerUndeliverable(const vcp2_message* frame, uint16_t errorId,
                                         uint16_t detail) {
  const vcp2_message error = vcp2UndeliverableAnswer(frame, errorId, detail);
  IFrameSender* transport;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    transport = _transport;
  }
  if (transport != nullptr) {
    transport->applicationMessageSend(&error);
  }
}

void vcp2RouteTable::commandReceived(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  const uint16_t pa = frame->route.peripheral_address;
  std::shared_ptr<vcp2Peripheral> peripheral;
  bool found = false;
  bool enabled = false;
  uint16_t reservation = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto route = _routes.find(pa);
    if (route != _routes.end()) {
      found = true;
      enabled = route->second._enabled;
      reservation = route->second._reservation;
      peripheral = route->second._peripheral;
    }
  }
  if (!found) {
    answerUndeliverable(frame, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL, 0);
    return;
  }
  if (!enabled) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_INFO,
             "%s: dropping command from disabled peripheral address 0x%04X", "commandReceived", pa);
    // Answered all the same, so that a blocking transaction never waits for
    // ever.
    answerUndeliverable(frame, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL, 0);
    return;
  }
  if (reservation != 0 && reservation != frame->route.application_address &&
      frame->cre.c.opcode >= 0x20) {
    vcp2_message error;
    vcp2_common_initialize_reservation_exists_error(frame, &error, VCP2_ROUTER_PERIPHERAL_ADDRESS,
                                                    reservation);
    _router->messageSend(&error);
    return;
  }
  peripheral->command(frame);
}

void vcp2RouteTable::messageSend(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  IFrameSender* transport;
  std::vector<uint16_t> applications;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    transport = _transport;
    if (transport == nullptr) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_INFO, "%s: no transport", "messageSend");
      return;
    }
    const uint16_t pa = frame->route.peripheral_address;
    auto route = _routes.find(pa);
    if (route == _routes.end()) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_INFO,
               "%s: dropping response/event from unknown peripheral address 0x%04X", "messageSend",
               pa);
      return;
    }
    if (!route->second._enabled) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_INFO,
               "%s: dropping response/event from disabled peripheral address 0x%04X", "messageSend",
               pa);
      return;
    }
    if (frame->route.type == VCP2_MESSAGE_TYPE_EVENT) {
      for (const auto& [address, app] : _eventRegistrations) {
        if (address == pa) {
          applications.push_back(app);
        }
      }
    }
  }
  if (frame->route.type != VCP2_MESSAGE_TYPE_EVENT) {
    transport->applicationMessageSend(frame);
    return;
  }
  for (uint16_t app : applications) {
    frame->route.application_address = app;
    transport->applicationMessageSend(frame);
  }
}

void vcp2RouteTable::ipcCommandSend(vcp2_message* frame) {
  IFrameSender* transport;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    transport = _transport;
  }
  if (transport != nullptr) {
    transport->ipcPeripheralCommandSend(frame);
  }
}

uint16_t vcp2RouteTable::routeCount() {
  std::lock_guard<std::mutex> lock(_mutex);
  uint16_t count = 0;
  for (const auto& [pa, route] : _routes) {
    count += route._enabled ? 1 : 0;
  }
  return count;
}

bool vcp2RouteTable::routeAt(uint16_t index, uint16_t& pa, uint16_t& rpa) {
  std::lock_guard<std::mutex> lock(_mutex);
  uint16_t i = 0;
  for (const auto& [address, route] : _routes) {
    if (!route._enabled) {
      continue;
    }
    if (i == index) {
      pa = address;
      rpa = route._rpa;
      return true;
    }
    ++i;
  }
  return false;
}

bool vcp2RouteTable::addRoute(uint16_t pa, uint16_t rpa) {
  std::shared_ptr<vcp2Peripheral> peripheral;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto route = _routes.find(rpa);
    if (route == _routes.end()) {
      vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s couldn't find route rpa %04X", "addRoute", rpa);
      return false;
    }
    peripheral = route->second._peripheral;
  }
  try {
    insertRoute(pa, peripheral, rpa, true);
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s add route pa %04X rpa %04X failed %s", "addRoute", pa,
             rpa, e.what());
    return false;
  }
  return true;
}

bool vcp2RouteTable::addIpcRoute(uint16_t pa) {
  try {
    insertRoute(pa, _ipc, 0, false);
  } catch (const std::exception& e) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s add IPC route pa %04X failed %s", "addIpcRoute", pa,
             e.what());
    return false;
  }
  return true;
}

vcp2Route* vcp2RouteTable::checkedRoute(const char* operation, uint16_t pa) {
  auto route = _routes.find(pa);
  if (route == _routes.end()) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: unknown peripheral address 0x%04X", operation, pa);
    return nullptr;
  }
  if (!route->second._enabled) {
    vcp2_log(_log, VCP2_LOG_PRIORITY_ERR, "%s: disabled peripheral address 0x%04X", operation, pa);
    return nullptr;
  }
  return &route->second;
}

bool vcp2RouteTable::registerEvent(uint16_t app, uint16_t pa) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (checkedRoute("registerEvent", pa) == nullptr) {
    return false;
  }
  const std::pair<uint16_t, uint16_t> pair{pa, app};
  if (std::find(_eventRegistrations.begin(), _eventRegistrations.end(), pair) ==
      _eventRegistrations.end()) {
    _eventRegistrations.push_back(pair);
  }
  return true;
}

bool vcp2RouteTable::unregisterEvent(uint16_t app, uint16_t pa) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (checkedRoute("unregisterEvent", pa) == nullptr) {
    return false;
  }
  const std::pair<uint16_t, uint16_t> pair{pa, app};
  _eventRegistrations.erase(
      std::remove(_eventRegistrations.begin(), _eventRegistrations.end(), pair),
      _eventRegistrations.end());
  return true;
}

bool vcp2RouteTable::reserve(uint16_t app, uint16_t pa, uint16_t& holder) {
  holder = 0;
  std::lock_guard<std::mutex> lock(_mutex);
  vcp2Route* route = checkedRoute("reserve", pa);
  if (route == nullptr || pa == 0x0000) {
    return false;
  }
  holder = route->_reservation;
  if (holder != 0) {
    return false;
  }
  route->_reservation = app;
  return true;
}

bool vcp2RouteTable::release(uint16_t app, uint16_t pa) {
  std::lock_guard<std::mutex> lock(_mutex);
  vcp2Route* route = checkedRoute("release", pa);
  if (route == nullptr || pa == 0x0000) {
    return false;
  }
  if (route->_reservation != app) {
    return false;
  }
  route->_reservation = 0;
  return true;
}

bool vcp2RouteTable::enableTcp() {
  IFrameSender* transport;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    transport = _transport;
  }
  return transport != nullptr && transport->enableTcp();
}

bool vcp2RouteTable::enableTransport(bool enable, uint32_t index) {
  if (index > 2) {
    return false;
  }
  const std::shared_ptr<vcp2Peripheral>& peripheral =
      index == 0 ? _ipc : (index == 1 ? _spi : _messageQueue);
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& [pa, route] : _routes) {
    if (pa != 0x0000 && pa != 0xFFFF && route._peripheral == peripheral) {
      route._enabled = enable;
    }
  }
  return true;
}

bool vcp2RouteTable::removeAddedRoutes() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto route = _routes.begin(); route != _routes.end();) {
    route = route->second._added ? _routes.erase(route) : std::next(route);
  }
  return true;
}

void vcp2RouteTable::logStatistics() {
  _spi->logTransportStatistics();
  _messageQueue->logTransportStatistics();
}
