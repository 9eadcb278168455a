/* A program written in C against the public headers of libtavik-cbus: it
 * compiles only when they serve C callers as they are. The tests run it for
 * what needs a process of its own (a bus that goes away, no bus at all).
 *
 *   cbus_c_peer connect   connect twice; print each result
 *   cbus_c_peer release   serve and listen, print "ready", survive the end of
 *                         the bus, then let the connection go
 *   cbus_c_peer stay      connect, print "ready" and run until the bus ends
 *
 * Log lines are printed as "critical: <text>" or "warning: <text>". */
#include <stdio.h>
#include <string.h>

#include "tavik/cbus/NetworkingV2.h"
#include "tavik/cbus/msgbus.h"

static void print_log(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer data) {
  (void)domain;
  (void)data;
  printf("%s: %s\n", (level & G_LOG_LEVEL_CRITICAL) ? "critical" : "warning", text);
  fflush(stdout);
}

static int get(const char* request, char** answer, void* user_data) {
  (void)request;
  (void)user_data;
  *answer = strdup("{}");
  return 1;
}

static int on_address(const char* address, void* user_data) {
  (void)address;
  (void)user_data;
  return 0;
}

static int on_mtu(uint32_t mtu, void* user_data) {
  (void)mtu;
  (void)user_data;
  return 0;
}

static const com_vantrel_networkingV2_ops networking_ops = {get, NULL};

static msgbus_handle* bus = NULL;

static gboolean quit_when_disconnected(gpointer loop) {
  if (dbus_connection_get_is_connected(bus->connection))
    return TRUE;
  g_main_loop_quit((GMainLoop*)loop);
  return FALSE;
}

int main(int argc, char** argv) {
  g_log_set_handler(NULL, G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION, print_log,
                    NULL);
  if (argc < 2)
    return 2;
  if (strcmp(argv[1], "connect") == 0) {
    int first = msgbus_connect(&bus);
    msgbus_handle* kept = bus;
    int second = msgbus_connect(&bus);
    printf("first %d %s\n", first, bus == NULL ? "null" : "set");
    printf("second %d %s\n", second, bus == kept ? "unchanged" : "changed");
    if (bus != NULL)
      msgbus_disconnect(&bus);
    return 0;
  }
  if (msgbus_connect(&bus) != 1)
    return 3;
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  if (strcmp(argv[1], "release") == 0) {
    dbus_connection_set_exit_on_disconnect(bus->connection, FALSE);
    if (!msgbus_register_com_vantrel_networkingV2_provider(&bus, &networking_ops, NULL) ||
        !com_vantrel_networkingV2_IPv4AddressChange_listen(&bus, on_address, NULL) ||
        !com_vantrel_networkingV2_IPv4AddressChange_listen(&bus, on_address, NULL) ||
        !com_vantrel_networkingV2_MTUChange_listen(&bus, on_mtu, NULL))
      return 4;
    g_timeout_add(10, quit_when_disconnected, loop);
  }
  printf("ready\n");
  fflush(stdout);
  g_main_loop_run(loop);
  msgbus_disconnect(&bus);
  printf("done\n");
  fflush(stdout);
  g_main_loop_unref(loop);
  return 0;
}
