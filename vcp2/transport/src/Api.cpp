// The flat functions: argument checks, and one catch-all each, so that no
// exception leaves the library.
#include <cstdio>
#include <exception>

#include "ApplicationVcp2Cookie.h"
#include "PeripheralVcp2Cookie.h"
#include "vcp2/message/vcp2_log.h"
#include "vcp2/transport/vcp2_transport.h"

namespace {

constexpr const char* kInit = "int vcp2_transport_init(const char*, void*, void**)";
constexpr const char* kPeripheralInit =
    "int vcp2_transport_peripheral_init(const char*, void*, void (*)(void*, vcp2_message*), "
    "void**)";

applicationVcp2Cookie* App(void* handle) {
  return static_cast<applicationVcp2Cookie*>(handle);
}
peripheralVcp2Cookie* Periph(void* handle) {
  return static_cast<peripheralVcp2Cookie*>(handle);
}

template <typename F>
int Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" int vcp2_transport_init(const char* url, void* log_cookie, void** handle_out) {
  if (handle_out == nullptr || *handle_out != nullptr) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: invalid parameters", kInit);
    std::fprintf(stderr, "%s: ERROR: invalid arguments\n", kInit);
    return -1;
  }
  try {
    *handle_out = new applicationVcp2Cookie(url, log_cookie);
    return 0;
  } catch (const std::exception& e) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: new applicationVcp2Cookie failed: %s",
             kInit, e.what());
    std::fprintf(stderr, "%s: ERROR: new applicationVcp2Cookie failed: %s\n", kInit, e.what());
    return -1;
  }
}

extern "C" int vcp2_transport_deinit(void* handle) {
  return Guarded([&] {
    delete App(handle);
    return 0;
  });
}

extern "C" int vcp2_transport_send_command(void* handle, vcp2_message* command,
                                           vcp2_message* response) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded([&] { return App(handle)->sendCommand(command, response); });
}

extern "C" int vcp2_transport_send_command_async(void* handle, vcp2_message* command,
                                                 vcp2_transport_callback callback) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded([&] { return App(handle)->sendCommandAsync(command, callback); });
}

extern "C" int vcp2_transport_register_event_callback(void* handle, vcp2_address peripheral_address,
                                                      vcp2_transport_callback callback) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded([&] { return App(handle)->registerEventCallback(peripheral_address, callback); });
}

extern "C" int vcp2_transport_unregister_event_callback(void* handle,
                                                        vcp2_address peripheral_address,
                                                        vcp2_transport_callback callback) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded(
      [&] { return App(handle)->unregisterEventCallback(peripheral_address, callback); });
}

extern "C" vcp2_uuid vcp2_transport_get_uuid(void* handle) {
  return handle == nullptr ? 0xFFFFFFFFu : App(handle)->getUuid();
}

extern "C" void* vcp2_transport_get_log_cookie(void* handle) {
  return handle == nullptr ? nullptr : App(handle)->getLogCookie();
}

extern "C" int vcp2_transport_peripheral_init(const char* url, void* log_cookie,
                                              vcp2_transport_command_callback callback,
                                              void** handle_out) {
  if (handle_out == nullptr || *handle_out != nullptr || callback == nullptr) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: invalid parameters", kPeripheralInit);
    std::fprintf(stderr, "%s: ERROR: invalid arguments\n", kPeripheralInit);
    return -1;
  }
  try {
    *handle_out = new peripheralVcp2Cookie(url, log_cookie, callback);
    return 0;
  } catch (const std::exception& e) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "%s: ERROR: new peripheralZmqContainer failed: %s",
             kPeripheralInit, e.what());
    std::fprintf(stderr, "%s: ERROR: new peripheralZmqContainer failed: %s\n", kPeripheralInit,
                 e.what());
    return -1;
  }
}

extern "C" int vcp2_transport_peripheral_deinit(void* handle) {
  return Guarded([&] {
    delete Periph(handle);
    return 0;
  });
}

extern "C" int vcp2_transport_peripheral_register(void* handle, vcp2_address address) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded([&] { return Periph(handle)->registerPeripheral(address); });
}

extern "C" int vcp2_transport_peripheral_send_message(void* handle, vcp2_message* frame) {
  if (handle == nullptr) {
    return -1;
  }
  return Guarded([&] { return Periph(handle)->sendMessage(frame); });
}

extern "C" void* vcp2_transport_peripheral_get_log_cookie(void* handle) {
  return handle == nullptr ? nullptr : Periph(handle)->getLogCookie();
}
