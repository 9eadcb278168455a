#pragma once

// What the generated bindings share with the runtime; not part of the
// library's public headers. Same thread rules as msgbus.h.

#include "tavik/cbus/msgbus.h"

#ifdef __cplusplus
extern "C" {
#endif

// The object path's user data of a registered provider.
typedef struct msgbus_provider_record {
  const void* ops;  // the program's operation table, may be null
  void* user_data;
} msgbus_provider_record;

// One `_listen` registration of a signal.
typedef struct msgbus_signal_handler {
  void (*handler)(void);  // the program's handler, cast back by the filter
  void* user_data;
} msgbus_signal_handler;

// g_log without a domain; outside text only ever as an argument.
void msgbus_log(GLogLevelFlags level, const char* format, ...) G_GNUC_PRINTF(2, 3);

// 1 when *handle is a connected handle; else logs "<function>: not
// connected" (critical) and gives 0.
int msgbus_check_connected(msgbus_handle** handle, const char* function);

// Requests `bus_name` (replace-existing alone) and registers `path` with
// `vtable` and a new provider record. 1 on success; 0 after "request
// failed: %s", "request denied" or "<bus name> :: could not register vtable".
int msgbus_register_provider(msgbus_handle** handle, const char* bus_name, const char* path,
                             const DBusObjectPathVTable* vtable, const void* ops, void* user_data);

// The provider record's free function (the vtable's unregister function).
void msgbus_provider_unregister(DBusConnection* connection, void* record);

// 1 when `message` is a method call on `path` whose interface is `interface`
// or absent: only such messages may run an operation.
int msgbus_is_call_for(DBusMessage* message, const char* path, const char* interface);

// A call whose arguments cannot be read: logs "error reading method
// parameters[: %s]" (critical), answers InvalidArgs and releases `error`.
void msgbus_method_unreadable(DBusConnection* connection, DBusMessage* call, DBusError* error);

// A call whose operation is missing: answers Failed.
void msgbus_method_unserved(DBusConnection* connection, DBusMessage* call, const char* member);

// A reply that could not be sent (a string result unset or not UTF-8):
// answers Failed, so the caller does not wait for the time-out.
void msgbus_method_unanswerable(DBusConnection* connection, DBusMessage* call, const char* member);

// Adds the match rule to the bus and the filter to the connection.
// 0 after "could not add match: %s" or "could not add message filter".
int msgbus_add_signal_filter(DBusConnection* connection, const char* rule,
                             DBusHandleMessageFunction filter, void* filter_data,
                             DBusFreeFunction free_data);

// A signal whose arguments cannot be read: logs "error reading signal
// parameters[: %s]" (critical) and releases `error`.
void msgbus_signal_unreadable(DBusError* error);

#ifdef __cplusplus
}
#endif
