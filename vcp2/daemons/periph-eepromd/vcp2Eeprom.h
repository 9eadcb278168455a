#pragma once

// The two peripherals of one EEPROM: the eeprom_partition_table class
// (0x0013) over the partitioned EEPROM library, with the command's
// application address as the lock owner, and the eeprom_raw class (0x0012),
// which reads the whole device byte by byte.
//
// Confined to the transport thread that delivers commands.

#include <memory>

#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"
#include "vcp2EepromImplementation.h"

class vcp2Eeprom : public vcp2ApplicationPeripheral {
 public:
  vcp2Eeprom(void* logCookie, void* transport, uint32_t eepromIndex, uint16_t address,
             uint16_t rawAddress, uint32_t deviceId, uint8_t location);
  ~vcp2Eeprom() override;

  void commandGetAliases(vcp2_message* frame) override;
  void commandGetPeripheralDeviceId(vcp2_message* frame) override;

  void commandGetTagInfo(vcp2_message* frame);
  void commandGetTagInfoNum(vcp2_message* frame);
  void commandGetPartitionInfo(vcp2_message* frame);
  void commandRead(vcp2_message* frame);
  void commandWrite(vcp2_message* frame);
  void commandReadTag(vcp2_message* frame);
  void commandWriteTag(vcp2_message* frame);
  void commandAppendTag(vcp2_message* frame);
  void commandLock(vcp2_message* frame);
  void commandUnlock(vcp2_message* frame);
  void commandFormatPartition(vcp2_message* frame);
  void commandFormatEeprom(vcp2_message* frame);

  // The lock_time_out event for the partition.
  void sendLockTimeOut(uint8_t partition);

 private:
  // Answers a library status other than 0.
  void answerError(vcp2_message* frame, int status, uint16_t position, uint16_t failureType);
  // The library's status as the answer: the empty response of respond, or
  // the error.
  template <typename Respond>
  void answer(vcp2_message* frame, int status, uint16_t position, uint16_t failureType,
              Respond respond);

  uint32_t _eepromIndex;
  uint16_t _rawAddress;
  uint32_t _deviceId;
};

class vcp2EepromRaw : public vcp2ApplicationPeripheral {
 public:
  vcp2EepromRaw(void* logCookie, void* transport, uint16_t address, uint16_t alias,
                uint32_t deviceId, uint8_t location, uint32_t size,
                std::shared_ptr<vcp2EepromImplementation> implementation);
  ~vcp2EepromRaw() override;

  void commandGetAliases(vcp2_message* frame) override;
  void commandGetPeripheralDeviceId(vcp2_message* frame) override;
  void commandRead(vcp2_message* frame);
  void commandSize(vcp2_message* frame);

 private:
  uint16_t _alias;
  uint32_t _deviceId;
  uint32_t _size;
  std::shared_ptr<vcp2EepromImplementation> _implementation;
};
