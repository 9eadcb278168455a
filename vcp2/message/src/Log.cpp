#include <cstdarg>
#include <cstdio>
#include <string>

#include "Codec.h"
#include "vcp2/message/vcp2_log.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

using vcp2::codec::Bytes;
using vcp2::codec::Get16;
using vcp2::codec::Get32;

namespace {

vmark_core_log_priority CorePriority(vcp2_log_priority priority) {
  const int value = static_cast<int>(priority);
  return static_cast<vmark_core_log_priority>(value >= 0 && value <= 6 ? value : 7);
}

// "%02X " per byte, so the list ends with a blank.
std::string HexList(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  char item[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(item, sizeof item, "%02X ", bytes[i]);
    text += item;
  }
  return text;
}

void Line(void* cookie, vmark_core_log_priority priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Line(void* cookie, vmark_core_log_priority priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vmark_core_logging_logv(cookie, priority, format, arguments);
  va_end(arguments);
}

}  // namespace

extern "C" int vcp2_logging_init(const char* name, void** log_cookie) {
  if (vmark_core_init() != VMARK_CORE_STATUS_NO_ERROR) {
    return -1;
  }
  if (vmark_core_logging_init(name, log_cookie) != VMARK_CORE_STATUS_NO_ERROR) {
    return -1;
  }
  return 0;
}

extern "C" int vcp2_logging_deinit(void* log_cookie) {
  vmark_core_logging_deinit(log_cookie);
  vmark_core_deinit();
  return 0;
}

extern "C" int vcp2_logv(void* log_cookie, vcp2_log_priority priority, const char* format,
                         va_list arguments) {
  return vmark_core_logging_logv(log_cookie, CorePriority(priority), format, arguments);
}

extern "C" int vcp2_log(void* log_cookie, vcp2_log_priority priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int status = vcp2_logv(log_cookie, priority, format, arguments);
  va_end(arguments);
  return status;
}

extern "C" bool vcp2_logging_is_priority_active(void* log_cookie, vcp2_log_priority priority) {
  if (log_cookie == nullptr) {
    return false;
  }
  int active = 0;
  if (vmark_core_logging_is_priority_active(log_cookie, CorePriority(priority), &active) !=
      VMARK_CORE_STATUS_NO_ERROR) {
    return false;
  }
  return active != 0;
}

extern "C" void vcp2_log_message(void* log_cookie, vcp2_log_priority priority,
                                 const vcp2_message* message) {
  if (message == nullptr || !vcp2_logging_is_priority_active(log_cookie, priority)) {
    return;
  }
  const vmark_core_log_priority p = CorePriority(priority);
  const std::uint8_t* b = Bytes(message);
  Line(log_cookie, p, "%s", "raw bytes:");
  Line(log_cookie, p, "%s", HexList(b, 16).c_str());
  Line(log_cookie, p, "%s", HexList(b + 16, 16).c_str());
  Line(log_cookie, p, "route.application_address:       0x%04X", Get16(b, 0));
  Line(log_cookie, p, "route.peripheral_address:        0x%04X", Get16(b, 2));
  Line(log_cookie, p, "route.uuid:                      0x%08X", Get32(b, 4));
  switch (b[8]) {
    case VCP2_MESSAGE_TYPE_COMMAND:
      Line(log_cookie, p, "route.type:                      COMMAND");
      Line(log_cookie, p, "cre.c.opcode:                    0x%02X", b[9]);
      Line(log_cookie, p, "cre.c.payload:                   %s", HexList(b + 10, 22).c_str());
      break;
    case VCP2_MESSAGE_TYPE_RESPONSE:
      Line(log_cookie, p, "route.type:                      RESPONSE");
      Line(log_cookie, p, "cre.r.error:                     %d", b[9]);
      if (b[9] != 0) {
        Line(log_cookie, p, "cre.r.pei.ei.peripheral_address: 0x%04X", Get16(b, 10));
        Line(log_cookie, p, "cre.r.pei.ei.id:                 0x%04X", Get16(b, 12));
        Line(log_cookie, p, "cre.r.pei.ei.payload:            %s", HexList(b + 14, 18).c_str());
      } else {
        Line(log_cookie, p, "cre.r.pei.payload:               %s", HexList(b + 10, 22).c_str());
      }
      break;
    case VCP2_MESSAGE_TYPE_EVENT:
      Line(log_cookie, p, "route.type:                      EVENT");
      Line(log_cookie, p, "cre.e.id:                        0x%02X", b[9]);
      Line(log_cookie, p, "cre.e.payload:                   %s", HexList(b + 10, 22).c_str());
      break;
    default:
      Line(log_cookie, p, "route.type:                      UNKNOWN (%d)", b[8]);
      Line(log_cookie, p, "cre.unknown.opcode:              0x%02X", b[9]);
      Line(log_cookie, p, "cre.unknown.payload:             %s", HexList(b + 10, 22).c_str());
      break;
  }
}

extern "C" void vcp2_log_error(void* log_cookie, vcp2_log_priority priority,
                               const vcp2_error_common_error* error) {
  if (error == nullptr || !vcp2_logging_is_priority_active(log_cookie, priority)) {
    return;
  }
  const vmark_core_log_priority p = CorePriority(priority);
  const auto* b = reinterpret_cast<const std::uint8_t*>(error);
  Line(log_cookie, p, "error.common_api_version:        %d.%d", VCP2_COMMON_API_VERSION_MAJOR,
       VCP2_COMMON_API_VERSION_MINOR);
  Line(log_cookie, p, "error.protocol_version:          %d.%d", VCP2_PROTOCOL_VERSION_MAJOR,
       VCP2_PROTOCOL_VERSION_MINOR);
  Line(log_cookie, p, "error.peripheral_address:        0x%04X", error->error_peripheral_address);
  Line(log_cookie, p, "error.id:                        0x%04X", error->id);
  Line(log_cookie, p, "error.payload:                   %s", HexList(b + 4, 18).c_str());
}
