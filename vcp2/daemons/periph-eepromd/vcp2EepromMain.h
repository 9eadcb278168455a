#pragma once

// The EEPROM daemon's main object: per configured EEPROM a back end, its
// default partition table, an eeprom_partition_table peripheral and an
// eeprom_raw peripheral, all over one partitioned EEPROM library.
//
// Confined to the transport thread that delivers commands (after init). One
// per process: the library's callbacks reach it through a process-wide
// pointer.

#include <cstdint>
#include <memory>
#include <vector>

#include "vcp2/peripheral/vcp2PeripheralMain.h"
#include "vcp2Eeprom.h"
#include "vcp2EepromImplementation.h"

class vcp2EepromMain : public vcp2PeripheralMain {
 public:
  // Throws std::invalid_argument "_vpeBuffer or _defaultPartitionTable alloc
  // failed" when the buffers cannot be had.
  vcp2EepromMain(uint32_t count, std::vector<uint16_t> addresses,
                 std::vector<uint16_t> rawAddresses);
  ~vcp2EepromMain() override;

  bool init(void* logCookie, void* transport) override;
  void commandReceived(vcp2_message* frame) override;

  // Fills EEPROM index's 256-byte default table from its configuration lists
  // (the configuration store is open).
  void initializePartitionTable(unsigned int index, uint32_t size, uint8_t location);

  // The library's callbacks (the cookie is the main object).
  static uint32_t vpeSize(void* cookie, uint32_t eeprom);
  static int vpeRead(void* cookie, uint32_t eeprom, void* buffer, uint32_t count, uint64_t offset);
  static int vpeWrite(void* cookie, uint32_t eeprom, const void* data, uint32_t count,
                      uint64_t offset);
  static void vpeLockTimeOut(void* cookie, uint32_t eeprom, uint8_t partition);

 private:
  void* _logCookie = nullptr;
  uint32_t _count;
  std::vector<uint16_t> _addresses;
  std::vector<uint16_t> _rawAddresses;
  std::vector<uint8_t> _vpeBuffer;
  std::vector<uint8_t> _defaultPartitionTable;
  std::vector<std::shared_ptr<vcp2Eeprom>> _eeproms;
  std::vector<std::shared_ptr<vcp2EepromRaw>> _eepromRaws;
  std::vector<std::shared_ptr<vcp2EepromImplementation>> _implementations;
};
