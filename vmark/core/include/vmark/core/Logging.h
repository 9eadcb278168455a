#pragma once

// Logging of IPC programs to the system log through a logging cookie.
//
// A cookie names the program (the syslog ident) and filters messages by
// priority for three outputs (system, console, debug); the outputs a message
// passes are told to the log daemon through the facility: local0 (128) plus
// 8 for system, 16 for console and 32 for debug. Defaults: system writes
// priorities 0 to 3, console and debug are off. Audit messages (priority 8)
// are always written as local0/alert (129).
//
// Any thread may log through one cookie; creation and release are for one
// thread at a time. No function lets an exception out.

#include <stdarg.h>

#include "vmark/core/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VMARK_CORE_INT_ENUM {
  VMARK_CORE_LOG_PRIORITY_EMERG = 0,
  VMARK_CORE_LOG_PRIORITY_ALERT = 1,
  VMARK_CORE_LOG_PRIORITY_CRIT = 2,
  VMARK_CORE_LOG_PRIORITY_ERR = 3,
  VMARK_CORE_LOG_PRIORITY_WARNING = 4,
  VMARK_CORE_LOG_PRIORITY_NOTICE = 5,
  VMARK_CORE_LOG_PRIORITY_INFO = 6,
  VMARK_CORE_LOG_PRIORITY_DEBUG = 7,
  VMARK_CORE_LOG_PRIORITY_AUDIT = 8,  // always written
  VMARK_CORE_LOG_PRIORITY_NOTSET = 9  // never written; as a level: output off
} vmark_core_log_priority;

// Creates a cookie for the program name into *cookie (its old value is not
// looked at). 1 for a NULL argument, 2 (and *cookie NULL) when creation fails.
vmark_core_status vmark_core_logging_init(const char* name, void** cookie);

// Releases a cookie; NULL is accepted.
vmark_core_status vmark_core_logging_deinit(void* cookie);

// *active = 1 when a message of the priority would be written now, else 0.
// A NULL cookie returns 0 leaving *active as it was; a NULL active gives 1.
vmark_core_status vmark_core_logging_is_priority_active(void* cookie,
                                                        vmark_core_log_priority priority,
                                                        int* active);

// Write one line when the priority is active. A NULL cookie writes nothing
// (0); a NULL format gives 1.
vmark_core_status vmark_core_logging_log(void* cookie, vmark_core_log_priority priority,
                                         const char* format, ...)
    __attribute__((format(printf, 3, 4)));
vmark_core_status vmark_core_logging_logv(void* cookie, vmark_core_log_priority priority,
                                          const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}  // extern "C"

#include <atomic>
#include <cstdint>
#include <string>

// As vmark_core_logging_init, for the broker process: the cookie does not
// connect to the log target, since the broker hosts that target itself.
vmark_core_status vmark_broker_logging_init(const char* name, void** cookie);

// The one creation behind both init functions.
vmark_core_status _vmark_core_logging_init(const char* name, void** cookie, bool connect);

// For the broker process: (dis)connect its cookie to/from its own log target.
// 0, or 7 when an exception was caught.
vmark_core_status vmark_broker_connect_logging_target(void* cookie);
vmark_core_status vmark_broker_disconnect_logging_target(void* cookie);

namespace vmark::core {

// The object behind a logging cookie. The three levels are written by the
// thread that follows the broker's log settings and read by every logging
// thread; each is one atomic 32-bit value.
class _vmark_core_logCookie {
 public:
  static constexpr std::uint32_t kDefaultSystemLevel = VMARK_CORE_LOG_PRIORITY_ERR;

  // Opens the system log with the ident (LOG_PID | LOG_CONS, local0) and,
  // when connect is set, connects to the broker's log target.
  _vmark_core_logCookie(const char* name, bool connect);
  // Disconnects, then closes the system log.
  ~_vmark_core_logCookie();
  _vmark_core_logCookie(const _vmark_core_logCookie&) = delete;
  _vmark_core_logCookie& operator=(const _vmark_core_logCookie&) = delete;

  // True when a message of the priority is to be written; then the value
  // to hand to syslog is stored in *syslog_priority when given.
  bool testAndGetSyslogPriority(vmark_core_log_priority priority, int* syslog_priority) const;

  // openlog again with this cookie's ident, so that each line carries it even
  // when several cookies share the process's log connection.
  void reopenSyslog() const;

  // Takes the three levels when app_tag is NULL or equals the ident.
  void updateSettings(const char* app_tag, unsigned system, unsigned console, unsigned debug);

  const std::string& ident() const { return ident_; }
  bool connected() const { return connected_; }

  // The connection to the broker's log target, which keeps the levels of
  // every program. Without it the cookie keeps its defaults.
  void targetConnect();
  void targetDisconnect();

  // The response to the get_settings_core request and the handler of the
  // new_settings event; they run on the log initiator's poll thread. context
  // is the cookie.
  static void getSettingsCoreCallback(char* identifier, vmark_core_status status, unsigned system,
                                      unsigned console, unsigned debug, void* context);
  static void newSettingsCallback(const char* appTag, unsigned system, unsigned console,
                                  unsigned debug, void* context);

 private:
  std::string ident_;
  std::atomic<std::uint32_t> system_level_{kDefaultSystemLevel};
  std::atomic<std::uint32_t> console_level_{VMARK_CORE_LOG_PRIORITY_NOTSET};
  std::atomic<std::uint32_t> debug_level_{VMARK_CORE_LOG_PRIORITY_NOTSET};
  void* log_initiator_ = nullptr;
  bool connected_ = false;
};

}  // namespace vmark::core

#endif  // __cplusplus
