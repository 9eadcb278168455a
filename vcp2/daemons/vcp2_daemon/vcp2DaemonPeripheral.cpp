#include "vcp2DaemonPeripheral.h"

#include "vcp2/message/vcp2_message.h"
#include "vcp2RouteTable.h"

vcp2DaemonPeripheral::vcp2DaemonPeripheral(void* logCookie, vcp2RouteTable* routeTable)
    : vcp2Peripheral(logCookie, nullptr), _routeTable(routeTable) {}

vcp2DaemonPeripheral::vcp2DaemonPeripheral(void* logCookie, vcp2RouteTable* routeTable,
                                           uint16_t address, uint16_t id, const vcp2_version& api,
                                           const vcp2_version& implementation,
                                           uint16_t capabilities, uint8_t queueDepth)
    : vcp2Peripheral(logCookie, nullptr, address, id, api, implementation, capabilities, queueDepth,
                     0),
      _routeTable(routeTable) {}

vcp2DaemonPeripheral::~vcp2DaemonPeripheral() = default;

int vcp2DaemonPeripheral::messageSend(vcp2_message* frame) {
  _routeTable->messageSend(frame);
  return 0;
}

void vcp2DaemonPeripheral::ipcCommandSend(vcp2_message* frame) {
  if (frame != nullptr) {
    _routeTable->ipcCommandSend(frame);
  }
}

vcp2Router::vcp2Router(void* logCookie, vcp2RouteTable* routeTable, uint16_t address)
    : vcp2DaemonPeripheral(logCookie, routeTable, address, VCP2_ROUTER_0000_PERIPHERAL_ID,
                           vcp2_router_0000_api_version, vcp2_version{0, 1}, 0, 0) {
  addCommand(VCP2_COMMON_COMMAND_RESET, &vcp2Router::commandReset);
  addCommand(VCP2_ROUTER_0000_COMMAND_GET_COUNT, &vcp2Router::commandGetCount);
  addCommand(VCP2_ROUTER_0000_COMMAND_GET_ROUTE, &vcp2Router::commandGetRoute);
  addCommand(VCP2_ROUTER_0000_COMMAND_ADD_ROUTE, &vcp2Router::commandAddRoute);
  addCommand(VCP2_ROUTER_0000_COMMAND_REGISTER_EVENT, &vcp2Router::commandRegisterEvent);
  addCommand(VCP2_ROUTER_0000_COMMAND_UNREGISTER_EVENT, &vcp2Router::commandUnregisterEvent);
  addCommand(VCP2_ROUTER_0000_COMMAND_RESERVE, &vcp2Router::commandReserve);
  addCommand(VCP2_ROUTER_0000_COMMAND_RELEASE, &vcp2Router::commandRelease);
  addCommand(VCP2_ROUTER_0000_COMMAND_TCP, &vcp2Router::commandTcp);
  addCommand(VCP2_ROUTER_0000_COMMAND_ENABLE_TRANSPORT, &vcp2Router::commandEnableTransport);
}

void vcp2Router::commandReset(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  _routeTable->removeAddedRoutes();
  vcp2Peripheral::commandReset(frame);
}

void vcp2Router::commandGetCount(vcp2_message* frame) {
  vcp2_message response;
  vcp2_router_0000_initialize_get_count_response(frame, &response, _routeTable->routeCount());
  messageSend(&response);
}

void vcp2Router::commandGetRoute(vcp2_message* frame) {
  uint16_t index = 0;
  vcp2_router_0000_retrieve_get_route_command(frame, &index);
  uint16_t pa = 0;
  uint16_t rpa = 0;
  if (!_routeTable->routeAt(index, pa, rpa)) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_get_route_response(frame, &response, pa, rpa);
  messageSend(&response);
}

void vcp2Router::commandAddRoute(vcp2_message* frame) {
  vcp2_address pa = 0;
  vcp2_address rpa = 0;
  vcp2_router_0000_retrieve_add_route_command(frame, &pa, &rpa);
  const uint16_t count = _routeTable->routeCount();
  bool seen = false;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t a = 0;
    uint16_t r = 0;
    if (!_routeTable->routeAt(i, a, r)) {
      errorNoResources(frame);
      return;
    }
    if (a == pa && r == rpa) {
      errorInvalidPayload(frame, 0);
      return;
    }
    if (a == rpa) {
      seen = true;
    }
  }
  if (!seen) {
    errorInvalidPayload(frame, 2);
    return;
  }
  if (!_routeTable->addRoute(pa, rpa)) {
    errorNoResources(frame);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_add_route_response(frame, &response);
  messageSend(&response);
}

void vcp2Router::commandRegisterEvent(vcp2_message* frame) {
  vcp2_address pa = 0;
  vcp2_router_0000_retrieve_register_event_command(frame, &pa);
  if (!_routeTable->registerEvent(frame->route.application_address, pa)) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_register_event_response(frame, &response);
  messageSend(&response);
}

void vcp2Router::commandUnregisterEvent(vcp2_message* frame) {
  vcp2_address pa = 0;
  vcp2_router_0000_retrieve_unregister_event_command(frame, &pa);
  if (!_routeTable->unregisterEvent(frame->route.application_address, pa)) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_unregister_event_response(frame, &response);
  messageSend(&response);
}

void vcp2Router::commandReserve(vcp2_message* frame) {
  vcp2_address pa = 0;
  vcp2_router_0000_retrieve_reserve_command(frame, &pa);
  uint16_t holder = 0;
  if (_routeTable->reserve(frame->route.application_address, pa, holder)) {
    vcp2_message response;
    vcp2_router_0000_initialize_reserve_response(frame, &response);
    messageSend(&response);
  } else if (holder != 0) {
    errorReservationExists(frame, holder);
  } else {
    errorInvalidPayload(frame, 0);
  }
}

void vcp2Router::commandRelease(vcp2_message* frame) {
  vcp2_address pa = 0;
  vcp2_router_0000_retrieve_release_command(frame, &pa);
  if (!_routeTable->release(frame->route.application_address, pa)) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_release_response(frame, &response);
  messageSend(&response);
}

void vcp2Router::commandTcp(vcp2_message* frame) {
  if (!_routeTable->enableTcp()) {
    errorNoResources(frame);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_tcp_response(frame, &response);
  messageSend(&response);
}

void vcp2Router::commandEnableTransport(vcp2_message* frame) {
  uint16_t enable = 0;
  uint32_t transport = 0;
  vcp2_router_0000_retrieve_enable_transport_command(frame, &enable, &transport);
  if (!_routeTable->enableTransport(enable != 0, transport)) {
    errorInvalidPayload(frame, 2);
    return;
  }
  vcp2_message response;
  vcp2_router_0000_initialize_enable_transport_response(frame, &response);
  messageSend(&response);
}

vcp2Ipc::vcp2Ipc(void* logCookie, vcp2RouteTable* routeTable)
    : vcp2DaemonPeripheral(logCookie, routeTable) {}

void vcp2Ipc::command(vcp2_message* frame) {
  if (frame != nullptr) {
    ipcCommandSend(frame);
  }
}

vcp2PeripheralFFFF::vcp2PeripheralFFFF(void* logCookie, vcp2RouteTable* routeTable)
    : vcp2DaemonPeripheral(logCookie, routeTable, 0xFFFF, 0xFFFF, vcp2_version{0, 1},
                           vcp2_version{0, 1}, 0, 0) {}
