// Replies from the bus as libtavik-cbus reads them into a program's result
// locations: any message libdbus accepts, read against the lists of value
// shapes the generated client calls use.
#include <dbus/dbus.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

#include "tavik/cbus/msgbus.h"

namespace {

void Discard(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const guint quiet =
      g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), Discard, nullptr);
  (void)quiet;
  DBusMessage* message =
      dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr);
  if (message == nullptr)
    return 0;

  const char* text = nullptr;
  uint32_t u = 0;
  int32_t i = 0;
  dbus_bool_t b = 0;
  double d = 0;
  if (msgbus_dbus_read_reply(dbus_message_ref(message), DBUS_TYPE_STRING, &text, DBUS_TYPE_UINT32,
                             &u, DBUS_TYPE_INT32, &i, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_DOUBLE, &d,
                             DBUS_TYPE_INVALID))
    free(const_cast<char*>(text));

  msgbus_array a[5] = {};
  if (msgbus_dbus_read_reply(dbus_message_ref(message), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                             &a[0].elements, &a[0].count, DBUS_TYPE_ARRAY, DBUS_TYPE_BOOLEAN,
                             &a[1].elements, &a[1].count, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32,
                             &a[2].elements, &a[2].count, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32,
                             &a[3].elements, &a[3].count, DBUS_TYPE_ARRAY, DBUS_TYPE_DOUBLE,
                             &a[4].elements, &a[4].count, DBUS_TYPE_INVALID)) {
    dbus_free_string_array(static_cast<char**>(a[0].elements));
    for (int k = 1; k < 5; ++k)
      free(a[k].elements);
  }

  if (msgbus_dbus_read_reply(dbus_message_ref(message), DBUS_TYPE_STRING, &text,
                             DBUS_TYPE_INVALID))
    free(const_cast<char*>(text));
  dbus_message_unref(message);
  return 0;
}
