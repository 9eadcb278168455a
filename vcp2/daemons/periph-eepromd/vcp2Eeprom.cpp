#include "vcp2Eeprom.h"

#include <errno.h>

#include <cstring>

#include "vcp2/vpe/vpe.h"

namespace {

constexpr uint8_t kDataSize = 22;
constexpr uint8_t kWriteSize = 16;

}  // namespace

vcp2Eeprom::vcp2Eeprom(void* logCookie, void* transport, uint32_t eepromIndex, uint16_t address,
                       uint16_t rawAddress, uint32_t deviceId, uint8_t location)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x0013,
                                vcp2_eeprom_partition_table_0013_api_version, vcp2_version{0, 1}, 0,
                                0, location),
      _eepromIndex(eepromIndex),
      _rawAddress(rawAddress),
      _deviceId(deviceId) {
  setDeviceCount(static_cast<uint8_t>(vpe_partition_count(_eepromIndex)));
  addCommand(0x20, &vcp2Eeprom::commandGetTagInfo);
  addCommand(0x21, &vcp2Eeprom::commandGetTagInfoNum);
  addCommand(0x22, &vcp2Eeprom::commandGetPartitionInfo);
  addCommand(0x23, &vcp2Eeprom::commandRead);
  addCommand(0x24, &vcp2Eeprom::commandWrite);
  addCommand(0x25, &vcp2Eeprom::commandReadTag);
  addCommand(0x26, &vcp2Eeprom::commandWriteTag);
  addCommand(0x27, &vcp2Eeprom::commandAppendTag);
  addCommand(0x28, &vcp2Eeprom::commandLock);
  addCommand(0x29, &vcp2Eeprom::commandUnlock);
  addCommand(0x2a, &vcp2Eeprom::commandFormatPartition);
  addCommand(0x2b, &vcp2Eeprom::commandFormatEeprom);
}

vcp2Eeprom::~vcp2Eeprom() = default;

void vcp2Eeprom::answerError(vcp2_message* frame, int status, uint16_t position,
                             uint16_t failureType) {
  if (status == VPE_BUSY) {
    errorBusy(frame);
  } else if (status == VPE_COMMUNICATION_FAILURE) {
    errorCommunicationFailure(frame, failureType);
  } else if (status == VPE_INVALID_PAYLOAD) {
    errorInvalidPayload(frame, position);
  } else {
    const uint16_t id = status >= VPE_PARTITION_ACCESS && status <= VPE_INVALID_PARTITION_HEADER
                            ? static_cast<uint16_t>(status)
                            : static_cast<uint16_t>(VPE_INVALID_TAG_HEADER);
    vcp2_message error;
    vcp2_initialize_message_error_response_struct(frame, &error, _peripheralAddress, id);
    messageSend(&error);
  }
}

template <typename Respond>
void vcp2Eeprom::answer(vcp2_message* frame, int status, uint16_t position, uint16_t failureType,
                        Respond respond) {
  if (status != VPE_OK) {
    answerError(frame, status, position, failureType);
    return;
  }
  vcp2_message response;
  respond(&response);
  messageSend(&response);
}

void vcp2Eeprom::commandGetAliases(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  const uint16_t aliases[VCP2_MAX_ALIASES] = {_peripheralAddress, _rawAddress};
  vcp2_message response;
  vcp2_common_initialize_get_aliases_response(frame, &response, 2, aliases);
  messageSend(&response);
}

void vcp2Eeprom::commandGetPeripheralDeviceId(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_common_retrieve_get_peripheral_device_id_command(frame, &index);
  if (index >= vpe_partition_count(_eepromIndex)) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_device_id_response(frame, &response, _deviceId);
  messageSend(&response);
}

void vcp2Eeprom::commandGetTagInfo(vcp2_message* frame) {
  uint16_t tagId = 0;
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_get_tag_info_command(frame, &tagId, &partition);
  vpe_tag_info info{};
  const int status =
      vpe_get_tag_info(_eepromIndex, frame->route.application_address, partition, tagId, &info);
  answer(frame, status, 2, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_get_tag_info_response(frame, response, info.size,
                                                                      info.offset, info.checksum);
  });
}

void vcp2Eeprom::commandGetTagInfoNum(vcp2_message* frame) {
  uint16_t number = 0;
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_get_tag_info_num_command(frame, &number, &partition);
  vpe_tag_info info{};
  const int status = vpe_get_tag_info_num(_eepromIndex, frame->route.application_address, partition,
                                          number, &info);
  answer(frame, status, 2, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_get_tag_info_num_response(
        frame, response, info.size, info.offset, info.checksum, info.tag_id);
  });
}

void vcp2Eeprom::commandGetPartitionInfo(vcp2_message* frame) {
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_get_partition_info_command(frame, &partition);
  vpe_partition_info info{};
  const int status =
      vpe_get_partition_info(_eepromIndex, frame->route.application_address, partition, &info);
  answer(frame, status, 0, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_get_partition_info_response(
        frame, response, info.partition_id, info.size, info.available_tag_data_size, info.tagged,
        info.used_tags, info.valid_partition_header);
  });
}

void vcp2Eeprom::commandRead(vcp2_message* frame) {
  uint8_t size = 0, partition = 0;
  uint32_t offset = 0;
  vcp2_eeprom_partition_table_0013_retrieve_read_command(frame, &size, &partition, &offset);
  if (size > kDataSize) {
    errorInvalidPayload(frame, 0);
    return;
  }
  uint8_t data[kDataSize] = {};
  const int status =
      vpe_read(_eepromIndex, frame->route.application_address, partition, size, offset, data);
  answer(frame, status, 1, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_read_response(frame, response, data);
  });
}

void vcp2Eeprom::commandWrite(vcp2_message* frame) {
  uint8_t size = 0, partition = 0;
  uint32_t offset = 0;
  uint8_t data[kWriteSize] = {};
  vcp2_eeprom_partition_table_0013_retrieve_write_command(frame, &size, &partition, &offset, data);
  if (size > kWriteSize) {
    errorInvalidPayload(frame, 0);
    return;
  }
  const int status =
      vpe_write(_eepromIndex, frame->route.application_address, partition, size, offset, data);
  answer(frame, status, 1, 1, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_write_response(frame, response);
  });
}

void vcp2Eeprom::commandReadTag(vcp2_message* frame) {
  uint16_t tagId = 0, offset = 0;
  uint8_t partition = 0, size = 0;
  vcp2_eeprom_partition_table_0013_retrieve_read_tag_command(frame, &tagId, &partition, &size,
                                                             &offset);
  if (size > kDataSize) {
    errorInvalidPayload(frame, 3);
    return;
  }
  uint8_t data[kDataSize] = {};
  const int status = vpe_read_tag(_eepromIndex, frame->route.application_address, partition, tagId,
                                  size, offset, data);
  answer(frame, status, 2, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_read_tag_response(frame, response, data);
  });
}

void vcp2Eeprom::commandWriteTag(vcp2_message* frame) {
  uint16_t tagId = 0, offset = 0;
  uint8_t partition = 0, size = 0;
  uint8_t data[kWriteSize] = {};
  vcp2_eeprom_partition_table_0013_retrieve_write_tag_command(frame, &tagId, &partition, &size,
                                                              &offset, data);
  if (size > kWriteSize) {
    errorInvalidPayload(frame, 3);
    return;
  }
  const int status = vpe_write_tag(_eepromIndex, frame->route.application_address, partition, tagId,
                                   size, offset, data);
  answer(frame, status, 2, 1, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_write_tag_response(frame, response);
  });
}

void vcp2Eeprom::commandAppendTag(vcp2_message* frame) {
  uint16_t tagId = 0, size = 0;
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_append_tag_command(frame, &tagId, &size, &partition);
  const int status =
      vpe_append_tag(_eepromIndex, frame->route.application_address, partition, tagId, size);
  answer(frame, status, 4, 1, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_append_tag_response(frame, response);
  });
}

void vcp2Eeprom::commandLock(vcp2_message* frame) {
  uint16_t timeout = 0;
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_lock_command(frame, &timeout, &partition);
  const int status = vpe_lock(_eepromIndex, frame->route.application_address, partition, timeout);
  answer(frame, status, 2, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_lock_response(frame, response);
  });
}

void vcp2Eeprom::commandUnlock(vcp2_message* frame) {
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_unlock_command(frame, &partition);
  const int status = vpe_unlock(_eepromIndex, frame->route.application_address, partition);
  answer(frame, status, 0, 0, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_unlock_response(frame, response);
  });
}

void vcp2Eeprom::commandFormatPartition(vcp2_message* frame) {
  uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_format_partition_command(frame, &partition);
  const int status =
      vpe_format_partition(_eepromIndex, frame->route.application_address, partition);
  answer(frame, status, 0, 1, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_format_partition_response(frame, response);
  });
}

void vcp2Eeprom::commandFormatEeprom(vcp2_message* frame) {
  const int status = vpe_format_eeprom(_eepromIndex, frame->route.application_address);
  if (status == VPE_OK) {
    setDeviceCount(static_cast<uint8_t>(vpe_partition_count(_eepromIndex)));
  }
  answer(frame, status, 0, 1, [&](vcp2_message* response) {
    vcp2_eeprom_partition_table_0013_initialize_format_eeprom_response(frame, response);
  });
}

void vcp2Eeprom::sendLockTimeOut(uint8_t partition) {
  vcp2_message event;
  vcp2_eeprom_partition_table_0013_initialize_lock_time_out_event(&event, _peripheralAddress,
                                                                  partition);
  messageSend(&event);
}

vcp2EepromRaw::vcp2EepromRaw(void* logCookie, void* transport, uint16_t address, uint16_t alias,
                             uint32_t deviceId, uint8_t location, uint32_t size,
                             std::shared_ptr<vcp2EepromImplementation> implementation)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x0012,
                                vcp2_eeprom_raw_0012_api_version, vcp2_version{0, 1}, 0, 0,
                                location),
      _alias(alias),
      _deviceId(deviceId),
      _size(size),
      _implementation(std::move(implementation)) {
  addCommand(0x20, &vcp2EepromRaw::commandRead);
  addCommand(0x21, &vcp2EepromRaw::commandSize);
}

vcp2EepromRaw::~vcp2EepromRaw() = default;

void vcp2EepromRaw::commandGetAliases(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  const uint16_t aliases[VCP2_MAX_ALIASES] = {_peripheralAddress, _alias};
  vcp2_message response;
  vcp2_common_initialize_get_aliases_response(frame, &response, 2, aliases);
  messageSend(&response);
}

void vcp2EepromRaw::commandGetPeripheralDeviceId(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_common_retrieve_get_peripheral_device_id_command(frame, &index);
  if (index != 0) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_device_id_response(frame, &response, _deviceId);
  messageSend(&response);
}

void vcp2EepromRaw::commandRead(vcp2_message* frame) {
  uint8_t size = 0, index = 0;
  uint32_t address = 0;
  vcp2_eeprom_raw_0012_retrieve_read_command(frame, &size, &index, &address);
  if (index != 0) {
    errorInvalidPayload(frame, 1);
    return;
  }
  if (size > kDataSize) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  if (static_cast<uint64_t>(address) + size > _size) {
    vcp2_eeprom_raw_0012_initialize_partition_overflow_error(frame, &response, _peripheralAddress);
    messageSend(&response);
    return;
  }
  uint8_t data[kDataSize] = {};
  if (_implementation->readData(data, static_cast<off_t>(address), size) !=
      static_cast<ssize_t>(size)) {
    if (errno == EINVAL) {
      vcp2_eeprom_raw_0012_initialize_partition_overflow_error(frame, &response,
                                                               _peripheralAddress);
      messageSend(&response);
    } else {
      errorCommunicationFailure(frame, 0);
    }
    return;
  }
  vcp2_eeprom_raw_0012_initialize_read_response(frame, &response, data);
  messageSend(&response);
}

void vcp2EepromRaw::commandSize(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_eeprom_raw_0012_retrieve_size_command(frame, &index);
  if (index != 0) {
    errorInvalidPayload(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_eeprom_raw_0012_initialize_size_response(frame, &response, _size);
  messageSend(&response);
}
