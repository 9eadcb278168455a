// A driver library for the driver tests: keeps the last written bytes and
// echoes them on read.
#include <string.h>

static char g_data[64];
static unsigned g_length;
static int g_open;

int DriverOpen(void) {
  g_open = 1;
  return 0;
}
int DriverClose(void) {
  g_open = 0;
  return 0;
}
int DriverRead(void* buffer, unsigned size) {
  unsigned n = size < g_length ? size : g_length;
  memcpy(buffer, g_data, n);
  return (int)n;
}
int DriverWrite(void* data, unsigned length) {
  g_length = length < sizeof(g_data) ? length : sizeof(g_data);
  memcpy(g_data, data, g_length);
  return (int)g_length;
}
int DriverIoctl(int request, void* argument) {
  (void)argument;
  return g_open ? request * 2 : -1;
}
