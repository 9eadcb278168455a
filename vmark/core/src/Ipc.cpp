#include "vmark/core/Ipc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vmark/core/IpcInitiator.h"
#include "vmark/core/IpcTarget.h"

using vmark::core::_vmarkCoreIpcCookie;
using vmark::core::_vmarkCoreIpcInitiatorCookie;
using vmark::core::_vmarkCoreIpcTargetCookie;

namespace {

// Runs call on the cookie as a Cookie (an initiator or a target cookie):
// status 1 for a cookie of the other kind, 7 when the call throws. Cookies
// travel as pointers to their common base, so that one of the wrong kind is
// recognised instead of being used as the other.
template <typename Cookie, typename Call>
vmark_core_status CallOn(void* cookie, Call call) {
  try {
    Cookie* typed = dynamic_cast<Cookie*>(static_cast<_vmarkCoreIpcCookie*>(cookie));
    if (typed == nullptr)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    return call(*typed);
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
}

// Hands out strdup copies: all of them or, when memory runs out, none.
void HandOut(std::initializer_list<std::pair<char**, const std::string*>> outputs) {
  std::vector<char*> copies;
  for (const auto& [place, text] : outputs) {
    char* copy = strdup(text->c_str());
    if (copy == nullptr) {
      for (char* made : copies)
        std::free(made);
      throw std::bad_alloc();
    }
    copies.push_back(copy);
  }
  std::size_t i = 0;
  for (const auto& output : outputs)
    *output.first = copies[i++];
}

}  // namespace

extern "C" {

vmark_core_status vmark_core_ipc_initiator_init(void* logCookie, const char* brokerHost,
                                                void** cookie) {
  if (cookie == nullptr || *cookie != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    const std::string host = brokerHost != nullptr ? brokerHost : "";
    _vmarkCoreIpcCookie* made = new _vmarkCoreIpcInitiatorCookie(logCookie, host);
    *cookie = made;
  } catch (...) {
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_ipc_target_init(void* logCookie, const char* brokerHost,
                                             const char* category, const char* identifier,
                                             void** cookie) {
  if (category == nullptr || identifier == nullptr || cookie == nullptr || *cookie != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    const std::string host = brokerHost != nullptr ? brokerHost : "";
    _vmarkCoreIpcCookie* made =
        new _vmarkCoreIpcTargetCookie(logCookie, host, category, identifier);
    *cookie = made;
  } catch (...) {
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_ipc_deinit(void* cookie) {
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    delete static_cast<_vmarkCoreIpcCookie*>(cookie);
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_ipc_initiator_command_send(void* cookie, const char* category,
                                                        const char* identifier, const char* uuid,
                                                        const char* payload) {
  if (cookie == nullptr || category == nullptr || identifier == nullptr || uuid == nullptr ||
      payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(cookie, [&](auto& initiator) {
    return initiator.commandSend(category, identifier, uuid, payload);
  });
}

vmark_core_status vmark_core_ipc_initiator_response_receive(void* cookie, int wait, char** category,
                                                            char** identifier, char** uuid,
                                                            char** payload) {
  if (cookie == nullptr || category == nullptr || identifier == nullptr || uuid == nullptr ||
      payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(cookie, [&](auto& initiator) {
    std::string c, i, u, p;
    const vmark_core_status status = initiator.responseReceive(wait, c, i, u, p);
    if (status == VMARK_CORE_STATUS_NO_ERROR)
      HandOut({{category, &c}, {identifier, &i}, {uuid, &u}, {payload, &p}});
    return status;
  });
}

vmark_core_status vmark_core_ipc_initiator_response_receive_callback(
    void* cookie, initiator_response_receive_callback callback, void* context) {
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(
      cookie, [&](auto& initiator) { return initiator.responseReceive(callback, context); });
}

vmark_core_status vmark_core_ipc_initiator_event_receive(void* cookie, unsigned int wait,
                                                         char** category, char** payload) {
  if (cookie == nullptr || category == nullptr || payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(cookie, [&](auto& initiator) {
    std::string c, p;
    const vmark_core_status status = initiator.eventReceive(wait != 0, c, p);
    if (status == VMARK_CORE_STATUS_NO_ERROR)
      HandOut({{category, &c}, {payload, &p}});
    return status;
  });
}

vmark_core_status vmark_core_ipc_initiator_event_receive_callback(
    void* cookie, initiator_event_receive_callback callback, void* context) {
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(
      cookie, [&](auto& initiator) { return initiator.eventReceive(callback, context); });
}

vmark_core_status vmark_core_ipc_initiator_event_subscribe(void* cookie, const char* topic) {
  if (cookie == nullptr || topic == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(
      cookie, [&](auto& initiator) { return initiator.eventSubscribe(topic); });
}

vmark_core_status vmark_core_ipc_initiator_event_unsubscribe(void* cookie, const char* topic) {
  if (cookie == nullptr || topic == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcInitiatorCookie>(
      cookie, [&](auto& initiator) { return initiator.eventUnsubscribe(topic); });
}

vmark_core_status vmark_core_ipc_target_command_receive(void* cookie, unsigned int wait,
                                                        char** address, char** uuid,
                                                        char** payload) {
  if (cookie == nullptr || address == nullptr || uuid == nullptr || payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcTargetCookie>(cookie, [&](auto& target) {
    std::string a, u, p;
    const vmark_core_status status = target.commandReceive(wait != 0, a, u, p);
    if (status == VMARK_CORE_STATUS_NO_ERROR)
      HandOut({{address, &a}, {uuid, &u}, {payload, &p}});
    return status;
  });
}

vmark_core_status vmark_core_ipc_target_command_receive_callback(
    void* cookie, target_command_receive_callback callback, void* context) {
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcTargetCookie>(
      cookie, [&](auto& target) { return target.commandReceive(callback, context); });
}

vmark_core_status vmark_core_ipc_target_response_send(void* cookie, const char* address,
                                                      const char* uuid, const char* payload) {
  if (cookie == nullptr || address == nullptr || uuid == nullptr || payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcTargetCookie>(
      cookie, [&](auto& target) { return target.responseSend(address, uuid, payload); });
}

vmark_core_status vmark_core_ipc_target_event_send(void* cookie, const char* payload) {
  if (cookie == nullptr || payload == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  return CallOn<_vmarkCoreIpcTargetCookie>(cookie,
                                           [&](auto& target) { return target.eventSend(payload); });
}

}  // extern "C"
