// periph-bulkdumpd: frame grabs into files served over HTTP, as a peripheral
// of the bulk_dump class.
#include "vcp2BulkDump.h"

int main(int argc, char** argv) {
  return vcp2::daemons::RunDeviceDaemon(
      argc, argv, "vcp2_bulk_dump_000c", "bulk_dump_peripheral_address",
      "Couldn't get vcp2_address configuration values.  Shutting down.",
      [](uint16_t address) { return std::make_unique<vcp2BulkDumpMain>(address); });
}
