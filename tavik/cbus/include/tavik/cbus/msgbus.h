#pragma once

// The runtime of the plain-function bus bindings (libtavik-cbus): one shared
// connection to the D-Bus system bus driven by the program's GLib main loop,
// and typed messages built from and read into variable argument lists.
//
// A program keeps one `msgbus_handle*` variable, null while not connected,
// and passes its address to msgbus_connect, msgbus_disconnect and every
// generated function (tavik/cbus/<Name>.h).
//
// Threads: nothing here locks. Every call, and the dispatch of whatever
// arrives (provider operations, signal handlers), runs on the thread of the
// default GLib main context; incoming messages are read and dispatched only
// while that context is iterated, one message per iteration.
//
// Argument lists are those of libdbus's append/get-arguments calls: a type
// code, the address of the value, ... ended by DBUS_TYPE_INVALID. An array is
// DBUS_TYPE_ARRAY, the element code, the address of the element pointer and
// the count (building) or the address of an int for the count (reading).
//
// Failures are reported by a 0 or null result and one line through g_log
// without a log domain, at the critical or the warning level.

#include <dbus/dbus.h>
#include <glib.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct msgbus_handle {
  DBusConnection* connection;
} msgbus_handle;

// An array value: the element pointer, then the element count. In-values
// are passed by value; results are filled through the record's address.
typedef struct msgbus_array {
  void* elements;
  int32_t count;
} msgbus_array;

// The completion function of the `_async` variants (never called).
typedef void (*msgbus_completion)(int result, void* user_data);

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS or the default). The
// connection is libdbus's shared one with its defaults, so the process ends
// when the bus goes away. Returns 0 at once when *handle is already set; 0
// after "connection error: %s" or "unknown connection error" (critical),
// leaving *handle null; else 1.
int msgbus_connect(msgbus_handle** handle);

// Writes what is queued, drops the handle's reference and sets *handle to
// null. Providers and listeners stay on the shared connection. Once no
// handle of the process is connected, the end of the bus no longer ends the
// process. Returns 1 (also when *handle was already null).
int msgbus_disconnect(msgbus_handle** handle);

// Adds a 0-ms source to the default main context that dispatches the
// connection's incoming messages when some are waiting.
void msgbus_schedule_dispatch_if_necessary(DBusConnection* connection);

// Sends a method call without waiting and without asking for a reply.
// Returns 1 when queued, 0 when the message could not be built or queued.
int msgbus_dbus_call(DBusConnection* connection, const char* path, const char* interface,
                     const char* member, int first_type, ...);

// Sends a method call and blocks for its reply up to libdbus's default reply
// time-out (25 s). Returns the reply, which msgbus_dbus_read_reply consumes,
// or null after "call failed: %s" (critical) or a builder's text.
DBusMessage* msgbus_dbus_call_with_reply(DBusConnection* connection, const char* path,
                                         const char* interface, const char* member, int first_type,
                                         ...);

// Reads the reply's arguments into the locations of the list and releases
// the reply. Returns 1 when every argument was read; 0 for a null reply
// (silently) or after "reply failed: %s" (warning), when the locations of
// strings and arrays are reset to null and 0.
//
// Ownership of what is read: every value stays valid after the reply is
// released because the caller gets copies. A string is a copy that the caller
// releases with free(); an array of strings a null-terminated vector of
// copies released with dbus_free_string_array(); the elements of an array of
// scalars a copy released with free() (null when the array is empty).
int msgbus_dbus_read_reply(DBusMessage* reply, int first_type, ...);

// Sends a signal and blocks until the connection's queue is written.
// Returns 1, or 0 after "send failed" (critical) or a builder's text.
int msgbus_dbus_emit(DBusConnection* connection, const char* path, const char* interface,
                     const char* name, int first_type, ...);

// Queues the method return that answers `call`. Returns 1, or 0 after
// "reply failed" (critical).
int msgbus_dbus_reply(DBusConnection* connection, DBusMessage* call, int first_type, ...);

// Queues an error reply to `call` (error name and text). Returns 1 or 0.
int msgbus_dbus_reply_error(DBusConnection* connection, DBusMessage* call, const char* name,
                            const char* text);

// Messages built without a connection; the caller owns them. Null when the
// message cannot be built.
DBusMessage* msgbus_dbus_new_method(const char* path, const char* interface, const char* member,
                                    int first_type, ...);
DBusMessage* msgbus_dbus_new_reply(DBusMessage* call, int first_type, ...);
DBusMessage* msgbus_dbus_new_signal(const char* path, const char* interface, const char* name,
                                    int first_type, ...);

// Every builder checks the argument list before libdbus sees it (libdbus
// ends the process on bad values): strings must be set and valid UTF-8,
// booleans 0 or 1, array counts not negative. A bad list is refused with
// "could not append args: %s" (critical) and nothing is sent. Object paths,
// interface and member names are checked likewise.

#ifdef __cplusplus
}
#endif
