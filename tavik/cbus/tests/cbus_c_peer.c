/* A program written in C against the public headers of libtavik-cbus: it
 * compiles only when they serve C callers as they are. The tests run it for
 * what needs a process of its own (a bus that goes away, no bus at all).
 *
 *   cbus_c_peer connect   connect twice; print each result
 *   cbus_c_peer release   serve and listen, print "ready", survive the end of
 *                         the bus, then let the connection go
 *   cbus_c_peer stay      connect, print "ready" and run until the bus ends
 *   cbus_c_peer after     connect, listen and disconnect, print "ready", then
 *                         run on until the bus has ended and print "survived"
 *   cbus_c_peer catalogue register a provider and a listener of interfaces
 *                         across the catalogue; print how many succeeded
 *
 * Log lines are printed as "critical: <text>" or "warning: <text>". */
#include <stdio.h>
#include <string.h>

#include "tavik/cbus/AlarmHsl.h"
#include "tavik/cbus/AlarmV3.h"
#include "tavik/cbus/NetworkingV2.h"
#include "tavik/cbus/PresetsV2.h"
#include "tavik/cbus/Recalibrate.h"
#include "tavik/cbus/RelayV3.h"
#include "tavik/cbus/Security.h"
#include "tavik/cbus/SerdprotoPtzSerial.h"
#include "tavik/cbus/WindowBlanking.h"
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

/* The result pointer stands between the fourth and the fifth input. */
static int set_and_initialize(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                              uint32_t* result, uint32_t fifth, void* user_data) {
  (void)user_data;
  *result = first + second + third + fourth + fifth;
  return 1;
}

static int on_flag(dbus_bool_t flag, void* user_data) {
  (void)flag;
  (void)user_data;
  return 0;
}
static int on_number(int32_t number, void* user_data) {
  (void)number;
  (void)user_data;
  return 0;
}
static int on_preset_state(int32_t state, const char* name, void* user_data) {
  (void)state;
  (void)name;
  (void)user_data;
  return 0;
}
static int on_bank_state(const char* bank, uint32_t index, dbus_bool_t state, void* user_data) {
  (void)bank;
  (void)index;
  (void)state;
  (void)user_data;
  return 0;
}
static int on_input_state(uint32_t input, dbus_bool_t state, void* user_data) {
  (void)input;
  (void)state;
  (void)user_data;
  return 0;
}

static void catalogue(void) {
  static const com_vantrel_system_security_ops security_ops = {0};
  static const com_vantrel_hardware_serdprotoPtzSerial_ops ptz_ops = {
      .SetPtzSerialSettingsAndInitialize = set_and_initialize};
  static const com_vantrel_motion_presetsV2_ops presets_ops = {0};
  static const com_vantrel_hardware_alarmV3_ops alarm_ops = {0};
  static const com_vantrel_imaging_windowBlanking_ops blanking_ops = {0};
  static const com_vantrel_serial_fpga_alarmHsl_ops alarm_hsl_ops = {0};
  int registered =
      msgbus_register_com_vantrel_networkingV2_provider(&bus, &networking_ops, NULL) +
      msgbus_register_com_vantrel_system_security_provider(&bus, &security_ops, NULL) +
      msgbus_register_com_vantrel_hardware_serdprotoPtzSerial_provider(&bus, &ptz_ops, NULL) +
      msgbus_register_com_vantrel_motion_presetsV2_provider(&bus, &presets_ops, NULL) +
      msgbus_register_com_vantrel_hardware_alarmV3_provider(&bus, &alarm_ops, NULL) +
      msgbus_register_com_vantrel_imaging_windowBlanking_provider(&bus, &blanking_ops, NULL) +
      msgbus_register_com_vantrel_serial_fpga_alarmHsl_provider(&bus, &alarm_hsl_ops, NULL);
  int listened =
      com_vantrel_networkingV2_MTUChange_listen(&bus, on_mtu, NULL) +
      com_vantrel_system_security_UsersChanged_listen(&bus, on_flag, NULL) +
      com_vantrel_hardware_serdprotoPtzSerial_ReconfigureMCP_listen(&bus, on_number, NULL) +
      com_vantrel_motion_presetsV2_StateChange_listen(&bus, on_preset_state, NULL) +
      com_vantrel_hardware_alarmV3_StateChange_listen(&bus, on_bank_state, NULL) +
      com_vantrel_ir_recalibrate_RecalNow_listen(&bus, on_mtu, NULL) +
      com_vantrel_serial_fpga_alarmHsl_StateChange_listen(&bus, on_input_state, NULL);
  printf("registered %d listened %d\n", registered, listened);
}

static DBusConnection* watched = NULL;

static gboolean quit_when_disconnected(gpointer loop) {
  /* Also wait for the dispatch of what arrived, the end of the connection
   * among it. */
  if (dbus_connection_get_is_connected(watched) ||
      dbus_connection_get_dispatch_status(watched) != DBUS_DISPATCH_COMPLETE)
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
  if (strcmp(argv[1], "catalogue") == 0) {
    catalogue();
    msgbus_disconnect(&bus);
    return 0;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  watched = bus->connection;
  if (strcmp(argv[1], "after") == 0) {
    /* A reference of our own, to watch the connection after letting go. */
    watched = dbus_connection_ref(bus->connection);
    if (!com_vantrel_networkingV2_MTUChange_listen(&bus, on_mtu, NULL))
      return 4;
    msgbus_disconnect(&bus);
    g_timeout_add(10, quit_when_disconnected, loop);
    printf("ready\n");
    fflush(stdout);
    g_main_loop_run(loop);
    printf("survived\n");
    return 0;
  }
  if (strcmp(argv[1], "release") == 0) {
    dbus_connection_set_exit_on_disconnect(bus->connection, FALSE);
    if (!msgbus_register_com_vantrel_networkingV2_provider(&bus, &networking_ops, NULL) ||
        !com_vantrel_networkingV2_IPv4AddressChange_listen(&bus, on_address, NULL) ||
        !com_vantrel_networkingV2_IPv4AddressChange_listen(&bus, on_address, NULL) ||
        !com_vantrel_networkingV2_MTUChange_listen(&bus, on_mtu, NULL) ||
        !com_vantrel_hardware_relayV3_ConfigurationChange_listen(&bus, on_flag, NULL))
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
