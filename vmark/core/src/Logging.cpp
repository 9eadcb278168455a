#include "vmark/core/Logging.h"

#include <syslog.h>

#include <new>

#ifdef VMARK_CORE_OWN_TARGETS
#include "vmark/interfaces/log_initiator.h"
#endif

namespace vmark::core {

namespace {

constexpr int kLocal0 = 128;
constexpr int kAuditSyslogValue = kLocal0 + VMARK_CORE_LOG_PRIORITY_ALERT;
constexpr std::uint32_t kSystemBit = 8;
constexpr std::uint32_t kConsoleBit = 16;
constexpr std::uint32_t kDebugBit = 32;

bool Passes(std::uint32_t level, int priority) {
  return level != VMARK_CORE_LOG_PRIORITY_NOTSET && static_cast<std::uint32_t>(priority) <= level;
}

}  // namespace

_vmark_core_logCookie::_vmark_core_logCookie(const char* name, bool connect) : ident_(name) {
  // syslog keeps the ident pointer; ident_ lives as long as the cookie, and
  // every write reopens with its own cookie's ident first.
  openlog(ident_.c_str(), LOG_PID | LOG_CONS, LOG_LOCAL0);
  if (connect)
    targetConnect();
}

_vmark_core_logCookie::~_vmark_core_logCookie() {
  targetDisconnect();
  closelog();
}

bool _vmark_core_logCookie::testAndGetSyslogPriority(vmark_core_log_priority priority,
                                                     int* syslog_priority) const {
  const int p = static_cast<int>(priority);
  if (p == VMARK_CORE_LOG_PRIORITY_AUDIT) {
    if (syslog_priority != nullptr)
      *syslog_priority = kAuditSyslogValue;
    return true;
  }
  if (p < VMARK_CORE_LOG_PRIORITY_EMERG || p > VMARK_CORE_LOG_PRIORITY_DEBUG)
    return false;
  std::uint32_t bits = 0;
  if (Passes(system_level_.load(std::memory_order_relaxed), p))
    bits |= kSystemBit;
  if (Passes(console_level_.load(std::memory_order_relaxed), p))
    bits |= kConsoleBit;
  if (Passes(debug_level_.load(std::memory_order_relaxed), p))
    bits |= kDebugBit;
  if (bits == 0)
    return false;
  if (syslog_priority != nullptr)
    *syslog_priority = p + kLocal0 + static_cast<int>(bits);
  return true;
}

void _vmark_core_logCookie::reopenSyslog() const {
  openlog(ident_.c_str(), LOG_NDELAY, 0);
}

void _vmark_core_logCookie::updateSettings(const char* app_tag, unsigned system, unsigned console,
                                           unsigned debug) {
  if (app_tag != nullptr && ident_ != app_tag)
    return;
  system_level_.store(system, std::memory_order_relaxed);
  console_level_.store(console, std::memory_order_relaxed);
  debug_level_.store(debug, std::memory_order_relaxed);
}

void _vmark_core_logCookie::getSettingsCoreCallback(char* /*identifier*/, vmark_core_status status,
                                                    unsigned system, unsigned console,
                                                    unsigned debug, void* context) {
  if (context != nullptr && status == VMARK_CORE_STATUS_NO_ERROR)
    static_cast<_vmark_core_logCookie*>(context)->updateSettings(nullptr, system, console, debug);
}

void _vmark_core_logCookie::newSettingsCallback(const char* appTag, unsigned system,
                                                unsigned console, unsigned debug, void* context) {
  if (context != nullptr)
    static_cast<_vmark_core_logCookie*>(context)->updateSettings(appTag, system, console, debug);
}

#ifdef VMARK_CORE_OWN_TARGETS

// The levels come from the broker's log target: asked for once, then followed
// through its new_settings events. A cookie that cannot reach it keeps its
// defaults.
void _vmark_core_logCookie::targetConnect() {
  if (connected_)
    return;
  void* initiator = nullptr;
  if (vmark_api_log_initiator_init(this, &initiator, 1, nullptr) != VMARK_CORE_STATUS_NO_ERROR) {
    vmark_core_logging_log(this, VMARK_CORE_LOG_PRIORITY_ERR, "%s log_initiator_init failed",
                           "targetConnect");
    return;
  }
  if (vmark_api_log_get_settings_core_send_async(initiator, "log", ident_.c_str(),
                                                 &getSettingsCoreCallback,
                                                 this) != VMARK_CORE_STATUS_NO_ERROR) {
    vmark_core_logging_log(this, VMARK_CORE_LOG_PRIORITY_ERR, "%s get settings async failed",
                           "targetConnect");
    // Not connected: nothing would release the initiator later.
    vmark_api_log_initiator_deinit(initiator);
    return;
  }
  vmark_api_log_new_settings_register_event_handler(initiator, &newSettingsCallback, this);
  log_initiator_ = initiator;
  connected_ = true;
}

void _vmark_core_logCookie::targetDisconnect() {
  if (!connected_)
    return;
  vmark_api_log_new_settings_unregister_event_handler(log_initiator_, &newSettingsCallback);
  vmark_api_log_initiator_deinit(log_initiator_);
  log_initiator_ = nullptr;
  connected_ = false;
}

#else

// Built without the generated API: the cookie keeps its defaults, exactly as
// when the broker cannot be reached.
void _vmark_core_logCookie::targetConnect() {
  connected_ = false;
}

void _vmark_core_logCookie::targetDisconnect() {
  log_initiator_ = nullptr;
  connected_ = false;
}

#endif

}  // namespace vmark::core

using vmark::core::_vmark_core_logCookie;

vmark_core_status _vmark_core_logging_init(const char* name, void** cookie, bool connect) {
  if (name == nullptr || cookie == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    *cookie = new _vmark_core_logCookie(name, connect);
  } catch (...) {
    *cookie = nullptr;
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_broker_logging_init(const char* name, void** cookie) {
  return _vmark_core_logging_init(name, cookie, false);
}

vmark_core_status vmark_broker_connect_logging_target(void* cookie) {
  try {
    if (cookie != nullptr)
      static_cast<_vmark_core_logCookie*>(cookie)->targetConnect();
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_broker_disconnect_logging_target(void* cookie) {
  try {
    if (cookie != nullptr)
      static_cast<_vmark_core_logCookie*>(cookie)->targetDisconnect();
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

extern "C" {

vmark_core_status vmark_core_logging_init(const char* name, void** cookie) {
  return _vmark_core_logging_init(name, cookie, true);
}

vmark_core_status vmark_core_logging_deinit(void* cookie) {
  try {
    delete static_cast<_vmark_core_logCookie*>(cookie);
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_logging_is_priority_active(void* cookie,
                                                        vmark_core_log_priority priority,
                                                        int* active) {
  if (active == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_NO_ERROR;
  *active = static_cast<_vmark_core_logCookie*>(cookie)->testAndGetSyslogPriority(priority, nullptr)
                ? 1
                : 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status vmark_core_logging_log(void* cookie, vmark_core_log_priority priority,
                                         const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const vmark_core_status status = vmark_core_logging_logv(cookie, priority, format, arguments);
  va_end(arguments);
  return status;
}

vmark_core_status vmark_core_logging_logv(void* cookie, vmark_core_log_priority priority,
                                          const char* format, va_list arguments) {
  if (cookie == nullptr)
    return VMARK_CORE_STATUS_NO_ERROR;
  if (format == nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  try {
    const auto* log_cookie = static_cast<const _vmark_core_logCookie*>(cookie);
    int syslog_priority = 0;
    if (!log_cookie->testAndGetSyslogPriority(priority, &syslog_priority)) {
      return VMARK_CORE_STATUS_NO_ERROR;
    }
    log_cookie->reopenSyslog();
    vsyslog(syslog_priority, format, arguments);
  } catch (...) {
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

}  // extern "C"
