// The connection, main-loop glue and message functions of libtavik-cbus.

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "msgbus_internal.h"

namespace {

void LogV(GLogLevelFlags level, const char* format, va_list args) G_GNUC_PRINTF(2, 0);
void LogV(GLogLevelFlags level, const char* format, va_list args) {
  g_logv(nullptr, level, format, args);
}

// The watch glue of one enabled libdbus watch, attached to it as its data.
struct WatchRecord {
  DBusWatch* watch;
  guint source_id;
  DBusConnection* connection;  // a reference of its own
};

void FreeWatchData(void* data) {
  auto* record = static_cast<WatchRecord*>(data);
  if (record->source_id != 0)
    g_source_remove(record->source_id);
  dbus_connection_unref(record->connection);
  g_free(record);
}

gboolean Dispatch(gpointer data) {
  auto* connection = static_cast<DBusConnection*>(data);
  dbus_connection_ref(connection);
  const DBusDispatchStatus status = dbus_connection_dispatch(connection);
  dbus_connection_unref(connection);
  return status == DBUS_DISPATCH_DATA_REMAINS ? TRUE : FALSE;
}

gboolean WatchReady(GIOChannel*, GIOCondition condition, gpointer data) {
  auto* record = static_cast<WatchRecord*>(data);
  unsigned flags = 0;
  if (condition & G_IO_IN)
    flags |= DBUS_WATCH_READABLE;
  if (condition & G_IO_OUT)
    flags |= DBUS_WATCH_WRITABLE;
  if (condition & G_IO_HUP)
    flags |= DBUS_WATCH_HANGUP;
  if (condition & G_IO_ERR)
    flags |= DBUS_WATCH_ERROR;
  // Handling the watch may toggle it, which replaces (frees) this record and
  // removes this very source: keep the connection alive on our own.
  DBusConnection* connection = dbus_connection_ref(record->connection);
  dbus_watch_handle(record->watch, flags);
  msgbus_schedule_dispatch_if_necessary(connection);
  dbus_connection_unref(connection);
  return TRUE;
}

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
  if (!dbus_watch_get_enabled(watch))
    return TRUE;
  auto* connection = static_cast<DBusConnection*>(data);
  GIOChannel* channel = g_io_channel_unix_new(dbus_watch_get_unix_fd(watch));
  auto* record = g_new0(WatchRecord, 1);
  record->watch = watch;
  record->connection = dbus_connection_ref(connection);
  dbus_watch_set_data(watch, record, FreeWatchData);
  int condition = G_IO_ERR | G_IO_HUP;
  const unsigned flags = dbus_watch_get_flags(watch);
  if (flags & DBUS_WATCH_READABLE)
    condition |= G_IO_IN;
  if (flags & DBUS_WATCH_WRITABLE)
    condition |= G_IO_OUT;
  record->source_id =
      g_io_add_watch(channel, static_cast<GIOCondition>(condition), WatchReady, record);
  // The source holds the channel from here on.
  g_io_channel_unref(channel);
  return record->source_id != 0 ? TRUE : FALSE;
}

void RemoveWatch(DBusWatch* watch, void*) {
  if (!dbus_watch_get_enabled(watch))
    dbus_watch_set_data(watch, nullptr, nullptr);
}

void ToggleWatch(DBusWatch* watch, void* data) {
  if (dbus_watch_get_enabled(watch))
    AddWatch(watch, data);
  else
    RemoveWatch(watch, data);
}

// Handles of the process that are connected. Read and changed on the main
// context's thread only, as everything here.
int g_handles = 0;

std::size_t FixedSize(int type) {
  switch (type) {
    case DBUS_TYPE_BYTE:
      return 1;
    case DBUS_TYPE_INT16:
    case DBUS_TYPE_UINT16:
      return 2;
    case DBUS_TYPE_BOOLEAN:
    case DBUS_TYPE_INT32:
    case DBUS_TYPE_UINT32:
    case DBUS_TYPE_UNIX_FD:
      return 4;
    case DBUS_TYPE_INT64:
    case DBUS_TYPE_UINT64:
    case DBUS_TYPE_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

bool CheckString(int type, const char* text, std::string& why) {
  if (text == nullptr) {
    why = "null string";
    return false;
  }
  bool valid = true;
  if (type == DBUS_TYPE_STRING)
    valid = dbus_validate_utf8(text, nullptr);
  else if (type == DBUS_TYPE_OBJECT_PATH)
    valid = dbus_validate_path(text, nullptr);
  else if (type == DBUS_TYPE_SIGNATURE)
    valid = dbus_signature_validate(text, nullptr);
  if (!valid)
    why = type == DBUS_TYPE_STRING ? "string not valid UTF-8" : "invalid path or signature";
  return valid;
}

// Checks a building argument list, because libdbus ends the process on a
// null or non-UTF-8 string or a boolean other than 0 or 1.
bool CheckArgs(int first_type, va_list args, std::string& why) {
  int index = 0;
  for (int type = first_type; type != DBUS_TYPE_INVALID; type = va_arg(args, int)) {
    ++index;
    bool ok = true;
    if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH || type == DBUS_TYPE_SIGNATURE) {
      const char** value = va_arg(args, const char**);
      if (value == nullptr) {
        why = "null address";
        ok = false;
      } else {
        ok = CheckString(type, *value, why);
      }
    } else if (type == DBUS_TYPE_BOOLEAN) {
      const dbus_bool_t* value = va_arg(args, const dbus_bool_t*);
      ok = value != nullptr && *value <= 1;
      if (!ok)
        why = value == nullptr ? "null address" : "boolean neither 0 nor 1";
    } else if (FixedSize(type) != 0) {
      ok = va_arg(args, const void*) != nullptr;
      if (!ok)
        why = "null address";
    } else if (type == DBUS_TYPE_ARRAY) {
      const int element = va_arg(args, int);
      const void* const* elements = va_arg(args, const void* const*);
      const int count = va_arg(args, int);
      if (elements == nullptr || count < 0 || (count > 0 && *elements == nullptr)) {
        why = "array without elements or with a negative count";
        ok = false;
      } else if (element == DBUS_TYPE_STRING || element == DBUS_TYPE_OBJECT_PATH ||
                 element == DBUS_TYPE_SIGNATURE) {
        const char* const* texts = static_cast<const char* const*>(*elements);
        for (int i = 0; ok && i < count; ++i)
          ok = CheckString(element, texts[i], why);
      } else if (element == DBUS_TYPE_BOOLEAN) {
        const dbus_bool_t* flags = static_cast<const dbus_bool_t*>(*elements);
        for (int i = 0; ok && i < count; ++i)
          ok = flags[i] <= 1;
        if (!ok)
          why = "boolean neither 0 nor 1";
      } else if (FixedSize(element) == 0) {
        why = "unsupported array element type " + std::to_string(element);
        ok = false;
      }
    } else {
      why = "unsupported type " + std::to_string(type);
      ok = false;
    }
    if (!ok) {
      why = "argument " + std::to_string(index) + ": " + why;
      return false;
    }
  }
  return true;
}

bool CheckNames(const char* path, const char* interface, const char* member) {
  const bool ok = path != nullptr && dbus_validate_path(path, nullptr) &&
                  (interface == nullptr || dbus_validate_interface(interface, nullptr)) &&
                  member != nullptr && dbus_validate_member(member, nullptr);
  if (!ok)
    msgbus_log(G_LOG_LEVEL_CRITICAL, "invalid object path, interface or member name");
  return ok;
}

// Appends the list to a new message; releases the message when that fails.
DBusMessage* Append(DBusMessage* message, int first_type, va_list args) {
  if (message == nullptr) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "out of memory");
    return nullptr;
  }
  std::string why;
  va_list check;
  va_copy(check, args);
  const bool valid = CheckArgs(first_type, check, why);
  va_end(check);
  if (!valid) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "could not append args: %s", why.c_str());
    dbus_message_unref(message);
    return nullptr;
  }
  if (!dbus_message_append_args_valist(message, first_type, args)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "could not append args");
    dbus_message_unref(message);
    return nullptr;
  }
  return message;
}

DBusMessage* BuildMethodCall(const char* path, const char* interface, const char* member,
                             int first_type, va_list args) {
  if (!CheckNames(path, interface, member))
    return nullptr;
  // A bus interface's well-known name is its interface name.
  if (interface == nullptr || !dbus_validate_bus_name(interface, nullptr)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "invalid object path, interface or member name");
    return nullptr;
  }
  return Append(dbus_message_new_method_call(interface, path, interface, member), first_type, args);
}

// libdbus ends the process when asked to answer a message without a serial
// (one never sent or received).
bool Answerable(DBusMessage* call) {
  if (call != nullptr && dbus_message_get_serial(call) != 0)
    return true;
  msgbus_log(G_LOG_LEVEL_CRITICAL, "cannot answer a message that was never sent");
  return false;
}

DBusMessage* BuildMethodReturn(DBusMessage* call, int first_type, va_list args) {
  if (!Answerable(call))
    return nullptr;
  return Append(dbus_message_new_method_return(call), first_type, args);
}

DBusMessage* BuildSignal(const char* path, const char* interface, const char* name, int first_type,
                         va_list args) {
  if (!CheckNames(path, interface, name) || interface == nullptr)
    return nullptr;
  return Append(dbus_message_new_signal(path, interface, name), first_type, args);
}

// After a successful read: replaces what points into the reply by copies
// the caller owns. After a failed one: resets strings and arrays.
void TakeResults(bool read, int first_type, va_list args) {
  for (int type = first_type; type != DBUS_TYPE_INVALID; type = va_arg(args, int)) {
    if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH || type == DBUS_TYPE_SIGNATURE) {
      char** value = va_arg(args, char**);
      *value = read ? strdup(*value) : nullptr;
    } else if (type == DBUS_TYPE_ARRAY) {
      const int element = va_arg(args, int);
      void** elements = va_arg(args, void**);
      int* count = va_arg(args, int*);
      const std::size_t size = FixedSize(element);
      if (!read) {
        *elements = nullptr;
        *count = 0;
      } else if (size != 0) {
        void* copy = nullptr;
        if (*count > 0) {
          copy = malloc(size * static_cast<std::size_t>(*count));
          if (copy != nullptr)
            memcpy(copy, *elements, size * static_cast<std::size_t>(*count));
        }
        *elements = copy;
      }
    } else {
      (void)va_arg(args, void*);
    }
  }
}

int CountListed(int first_type, va_list args) {
  int n = 0;
  for (int type = first_type; type != DBUS_TYPE_INVALID; type = va_arg(args, int)) {
    ++n;
    if (type == DBUS_TYPE_ARRAY) {
      (void)va_arg(args, int);
      (void)va_arg(args, void*);
    }
    (void)va_arg(args, void*);
  }
  return n;
}

int CountArguments(DBusMessage* message) {
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter))
    return 0;
  int n = 1;
  while (dbus_message_iter_next(&iter))
    ++n;
  return n;
}

}  // namespace

extern "C" {

void msgbus_log(GLogLevelFlags level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

int msgbus_connect(msgbus_handle** handle) {
  if (handle == nullptr || *handle != nullptr)
    return 0;
  auto* h = g_new0(msgbus_handle, 1);
  DBusError error;
  dbus_error_init(&error);
  h->connection = dbus_bus_get(DBUS_BUS_SYSTEM, &error);
  if (dbus_error_is_set(&error)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "connection error: %s", error.message);
    dbus_error_free(&error);
    if (h->connection != nullptr)
      dbus_connection_unref(h->connection);
    g_free(h);
    return 0;
  }
  if (h->connection == nullptr) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "unknown connection error");
    g_free(h);
    return 0;
  }
  dbus_connection_set_watch_functions(h->connection, AddWatch, RemoveWatch, ToggleWatch,
                                      h->connection, nullptr);
  // Connected handles keep libdbus's default of ending the process when the
  // bus goes away (a later connect restores it).
  dbus_connection_set_exit_on_disconnect(h->connection, TRUE);
  ++g_handles;
  *handle = h;
  return 1;
}

int msgbus_disconnect(msgbus_handle** handle) {
  if (handle == nullptr || *handle == nullptr)
    return 1;
  dbus_connection_flush((*handle)->connection);
  // A program that let go of its last handle is done with the bus: the end
  // of the shared connection (the bus stopping, or dbus_shutdown() at exit
  // by another library of the process) must not end it with status 1.
  if (--g_handles <= 0) {
    g_handles = 0;
    dbus_connection_set_exit_on_disconnect((*handle)->connection, FALSE);
  }
  dbus_connection_unref((*handle)->connection);
  g_free(*handle);
  *handle = nullptr;
  return 1;
}

void msgbus_schedule_dispatch_if_necessary(DBusConnection* connection) {
  // The source holds a reference: the connection may lose its last other one
  // before the main loop runs the source.
  if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 0, Dispatch, dbus_connection_ref(connection),
        [](gpointer data) { dbus_connection_unref(static_cast<DBusConnection*>(data)); });
}

int msgbus_dbus_call(DBusConnection* connection, const char* path, const char* interface,
                     const char* member, int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildMethodCall(path, interface, member, first_type, args);
  va_end(args);
  if (message == nullptr)
    return 0;
  dbus_message_set_no_reply(message, TRUE);
  const dbus_bool_t sent = dbus_connection_send(connection, message, nullptr);
  dbus_message_unref(message);
  return sent ? 1 : 0;
}

DBusMessage* msgbus_dbus_call_with_reply(DBusConnection* connection, const char* path,
                                         const char* interface, const char* member, int first_type,
                                         ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildMethodCall(path, interface, member, first_type, args);
  va_end(args);
  if (message == nullptr)
    return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message,
                                                                 DBUS_TIMEOUT_USE_DEFAULT, &error);
  msgbus_schedule_dispatch_if_necessary(connection);
  dbus_message_unref(message);
  if (dbus_error_is_set(&error)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "call failed: %s", error.message);
    dbus_error_free(&error);
    if (reply != nullptr)
      dbus_message_unref(reply);
    return nullptr;
  }
  return reply;
}

int msgbus_dbus_read_reply(DBusMessage* reply, int first_type, ...) {
  if (reply == nullptr)
    return 0;
  DBusError error;
  dbus_error_init(&error);
  va_list args;
  va_start(args, first_type);
  bool read = dbus_message_get_args_valist(reply, &error, first_type, args);
  va_end(args);
  std::string why;
  if (!read) {
    why = dbus_error_is_set(&error) ? error.message : "arguments do not match";
  } else {
    va_start(args, first_type);
    const int listed = CountListed(first_type, args);
    va_end(args);
    const int present = CountArguments(reply);
    if (present != listed) {
      // Free the string vectors the read allocated; the reset below clears
      // every other location (they point into the reply).
      va_start(args, first_type);
      for (int type = first_type; type != DBUS_TYPE_INVALID; type = va_arg(args, int)) {
        if (type == DBUS_TYPE_ARRAY) {
          const int element = va_arg(args, int);
          void** elements = va_arg(args, void**);
          (void)va_arg(args, int*);
          if (FixedSize(element) == 0)
            dbus_free_string_array(static_cast<char**>(*elements));
        } else {
          (void)va_arg(args, void*);
        }
      }
      va_end(args);
      why = "the reply has " + std::to_string(present) + " arguments, expected " +
            std::to_string(listed);
      read = false;
    }
  }
  dbus_error_free(&error);
  va_start(args, first_type);
  TakeResults(read, first_type, args);
  va_end(args);
  if (!read)
    msgbus_log(G_LOG_LEVEL_WARNING, "reply failed: %s", why.c_str());
  dbus_message_unref(reply);
  return read ? 1 : 0;
}

int msgbus_dbus_emit(DBusConnection* connection, const char* path, const char* interface,
                     const char* name, int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildSignal(path, interface, name, first_type, args);
  va_end(args);
  if (message == nullptr)
    return 0;
  if (!dbus_connection_send(connection, message, nullptr)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "send failed");
    dbus_message_unref(message);
    return 0;
  }
  dbus_connection_flush(connection);
  dbus_message_unref(message);
  return 1;
}

int msgbus_dbus_reply(DBusConnection* connection, DBusMessage* call, int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* reply = BuildMethodReturn(call, first_type, args);
  va_end(args);
  if (reply == nullptr) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "reply failed");
    return 0;
  }
  const dbus_bool_t sent = dbus_connection_send(connection, reply, nullptr);
  dbus_message_unref(reply);
  if (!sent) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "reply failed");
    return 0;
  }
  return 1;
}

int msgbus_dbus_reply_error(DBusConnection* connection, DBusMessage* call, const char* name,
                            const char* text) {
  if (!Answerable(call) || name == nullptr || !dbus_validate_error_name(name, nullptr) ||
      text == nullptr || !dbus_validate_utf8(text, nullptr)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "reply failed");
    return 0;
  }
  DBusMessage* reply = dbus_message_new_error(call, name, text);
  if (reply == nullptr) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "out of memory");
    return 0;
  }
  const dbus_bool_t sent = dbus_connection_send(connection, reply, nullptr);
  dbus_message_unref(reply);
  return sent ? 1 : 0;
}

DBusMessage* msgbus_dbus_new_method(const char* path, const char* interface, const char* member,
                                    int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildMethodCall(path, interface, member, first_type, args);
  va_end(args);
  return message;
}

DBusMessage* msgbus_dbus_new_reply(DBusMessage* call, int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildMethodReturn(call, first_type, args);
  va_end(args);
  return message;
}

DBusMessage* msgbus_dbus_new_signal(const char* path, const char* interface, const char* name,
                                    int first_type, ...) {
  va_list args;
  va_start(args, first_type);
  DBusMessage* message = BuildSignal(path, interface, name, first_type, args);
  va_end(args);
  return message;
}

// Support of the generated bindings.

int msgbus_check_connected(msgbus_handle** handle, const char* function) {
  if (handle != nullptr && *handle != nullptr && (*handle)->connection != nullptr)
    return 1;
  msgbus_log(G_LOG_LEVEL_CRITICAL, "%s: not connected", function);
  return 0;
}

int msgbus_register_provider(msgbus_handle** handle, const char* bus_name, const char* path,
                             const DBusObjectPathVTable* vtable, const void* ops, void* user_data) {
  DBusConnection* connection = (*handle)->connection;
  DBusError error;
  dbus_error_init(&error);
  const int answer =
      dbus_bus_request_name(connection, bus_name, DBUS_NAME_FLAG_REPLACE_EXISTING, &error);
  if (dbus_error_is_set(&error)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "request failed: %s", error.message);
    dbus_error_free(&error);
    return 0;
  }
  if (answer != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
      answer != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
    msgbus_log(G_LOG_LEVEL_WARNING, "request denied");
    return 0;
  }
  auto* record = g_new0(msgbus_provider_record, 1);
  record->ops = ops;
  record->user_data = user_data;
  if (!dbus_connection_register_object_path(connection, path, vtable, record)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "%s :: could not register vtable", bus_name);
    g_free(record);
    return 0;
  }
  return 1;
}

void msgbus_provider_unregister(DBusConnection*, void* record) {
  g_free(record);
}

int msgbus_is_call_for(DBusMessage* message, const char* path, const char* interface) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
    return 0;
  const char* message_path = dbus_message_get_path(message);
  if (message_path == nullptr || strcmp(message_path, path) != 0)
    return 0;
  const char* message_interface = dbus_message_get_interface(message);
  return message_interface == nullptr || strcmp(message_interface, interface) == 0;
}

void msgbus_method_unreadable(DBusConnection* connection, DBusMessage* call, DBusError* error) {
  if (dbus_error_is_set(error)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "error reading method parameters: %s", error->message);
    msgbus_dbus_reply_error(connection, call, DBUS_ERROR_INVALID_ARGS, error->message);
  } else {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "error reading method parameters");
    msgbus_dbus_reply_error(connection, call, DBUS_ERROR_INVALID_ARGS,
                            "the arguments do not match the method");
  }
  dbus_error_free(error);
}

void msgbus_method_unserved(DBusConnection* connection, DBusMessage* call, const char* member) {
  const std::string text = std::string(member) + " is not served";
  msgbus_dbus_reply_error(connection, call, DBUS_ERROR_FAILED, text.c_str());
}

void msgbus_method_unanswerable(DBusConnection* connection, DBusMessage* call, const char* member) {
  const std::string text = std::string(member) + ": the results cannot be sent";
  msgbus_dbus_reply_error(connection, call, DBUS_ERROR_FAILED, text.c_str());
}

int msgbus_add_signal_filter(DBusConnection* connection, const char* rule,
                             DBusHandleMessageFunction filter, void* filter_data,
                             DBusFreeFunction free_data) {
  DBusError error;
  dbus_error_init(&error);
  dbus_bus_add_match(connection, rule, &error);
  if (dbus_error_is_set(&error)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "could not add match: %s", error.message);
    dbus_error_free(&error);
    return 0;
  }
  if (!dbus_connection_add_filter(connection, filter, filter_data, free_data)) {
    msgbus_log(G_LOG_LEVEL_CRITICAL, "could not add message filter");
    return 0;
  }
  return 1;
}

void msgbus_signal_unreadable(DBusError* error) {
  if (dbus_error_is_set(error))
    msgbus_log(G_LOG_LEVEL_CRITICAL, "error reading signal parameters: %s", error->message);
  else
    msgbus_log(G_LOG_LEVEL_CRITICAL, "error reading signal parameters");
  dbus_error_free(error);
}

}  // extern "C"
