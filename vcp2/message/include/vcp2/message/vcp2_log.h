#pragma once

// Logging of the peripheral libraries through the IPC core's logging cookie.
//
// A NULL log cookie logs nothing. Any thread may log; the functions add no
// lock of their own.

#include <stdarg.h>
#include <stdbool.h>

#include "vcp2/message/vcp2_common.h"
#include "vcp2/message/vcp2_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum vcp2_log_priority {
  VCP2_LOG_PRIORITY_EMERG = 0,
  VCP2_LOG_PRIORITY_ALERT = 1,
  VCP2_LOG_PRIORITY_CRIT = 2,
  VCP2_LOG_PRIORITY_ERR = 3,
  VCP2_LOG_PRIORITY_WARNING = 4,
  VCP2_LOG_PRIORITY_NOTICE = 5,
  VCP2_LOG_PRIORITY_INFO = 6,
  VCP2_LOG_PRIORITY_DEBUG = 7
} vcp2_log_priority;

// Starts the IPC core and creates a logging cookie for the program name into
// *log_cookie. -1 when either step fails, else 0.
int vcp2_logging_init(const char* name, void** log_cookie);
// Releases the cookie and stops the IPC core; always 0.
int vcp2_logging_deinit(void* log_cookie);

// Priorities 0 to 6 are logged as they are, any other value at 7. Returns the
// IPC core's status.
int vcp2_logv(void* log_cookie, vcp2_log_priority priority, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int vcp2_log(void* log_cookie, vcp2_log_priority priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether the (mapped) priority is logged now; false when the core cannot tell.
bool vcp2_logging_is_priority_active(void* log_cookie, vcp2_log_priority priority);

// Writes the frame field by field, one record per line; nothing for a NULL
// frame or an inactive priority.
void vcp2_log_message(void* log_cookie, vcp2_log_priority priority, const vcp2_message* message);

// Writes an error record (22 bytes, any class's record); nothing for a NULL
// record or an inactive priority.
void vcp2_log_error(void* log_cookie, vcp2_log_priority priority,
                    const vcp2_error_common_error* error);

#ifdef __cplusplus
}  // extern "C"
#endif
