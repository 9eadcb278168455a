#include "vcp2EepromMain.h"

#include <errno.h>
#include <sys/time.h>

#include <cstdarg>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/message/vcp2_log.h"
#include "vcp2/vpe/vpe.h"
#include "vmark/core/Settings.h"

namespace {

const char kInit[] = "virtual bool vcp2EepromMain::init(void*, void*)";
const char kTable[] =
    "void vcp2EepromMain::initializePartitionTable(unsigned int, uint32_t, vcp2_location)";

// The library logs without a cookie of its own.
void* g_logCookie = nullptr;

void vpeLog(const char* format, va_list arguments) {
  vcp2_logv(g_logCookie, VCP2_LOG_PRIORITY_ERR, format, arguments);
}

uint64_t vpeNow() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_usec) / 1000;
}

const struct {
  const char* name;
  uint16_t code;
} kPartitionTypes[] = {{"PFIX", 1},  {"PFRU", 2},  {"PSKU", 3},  {"PQCD", 4},  {"PERR", 5},
                       {"P__U", 6},  {"P__T", 7},  {"PRSV", 63}, {"IFIX", 65}, {"IFRU", 66},
                       {"ICAL", 67}, {"IQCD", 68}, {"IERR", 69}, {"I__U", 70}, {"I__T", 71},
                       {"ICBK", 72}, {"IRSV", 127}};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

class ConfigBools {
 public:
  ~ConfigBools() {
    if (_values != nullptr) {
      vmark_core_free_bool_array(_values);
    }
  }
  bool read(const char* key) {
    return vmark_core_configuration_get_arrayofbool_value(key, &_values, &_count) == 0;
  }
  bool present() const { return _values != nullptr; }
  int count() const { return _count; }
  bool operator[](int i) const { return *_values[i] != 0; }

 private:
  unsigned char** _values = nullptr;
  int _count = 0;
};

}  // namespace

vcp2EepromMain::vcp2EepromMain(uint32_t count, std::vector<uint16_t> addresses,
                               std::vector<uint16_t> rawAddresses)
    : _count(count), _addresses(std::move(addresses)), _rawAddresses(std::move(rawAddresses)) {
  try {
    _vpeBuffer.resize(vpe_buffer_size(count));
    _defaultPartitionTable.resize(static_cast<size_t>(count) * VPE_TABLE_SIZE);
  } catch (const std::bad_alloc&) {
    throw std::invalid_argument("_vpeBuffer or _defaultPartitionTable alloc failed");
  }
}

vcp2EepromMain::~vcp2EepromMain() {
  // The peripherals first: they use the back ends and the library.
  _eeproms.clear();
  _eepromRaws.clear();
  _implementations.clear();
  if (g_logCookie == _logCookie) {
    g_logCookie = nullptr;
  }
}

void vcp2EepromMain::initializePartitionTable(unsigned int index, uint32_t size, uint8_t location) {
  uint8_t* table = _defaultPartitionTable.data() + static_cast<size_t>(index) * VPE_TABLE_SIZE;
  std::memset(table, 0, VPE_TABLE_SIZE);
  std::memcpy(table, "PT1", 3);
  table[3] = location;
  table[4] = vcp2_protocol_version.major;
  table[5] = vcp2_protocol_version.minor;
  table[6] = vcp2_eeprom_partition_table_0013_api_version.major;
  table[7] = vcp2_eeprom_partition_table_0013_api_version.minor;
  Put32(table + 8, size);
  const std::string n = std::to_string(index);
  vcp2::daemons::ConfigInts offsets, sizes;
  ConfigBools tagged;
  vcp2::daemons::ConfigStrings types;
  if (!offsets.read(("eeprom_partition_offsets_" + n).c_str()) ||
      !sizes.read(("eeprom_partition_sizes_" + n).c_str()) ||
      !tagged.read(("eeprom_partition_tagged_" + n).c_str()) ||
      !types.read(("eeprom_partition_types_" + n).c_str())) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't get eeprom partition table configuration", kTable);
  } else if (!offsets.present() || !sizes.present() || !tagged.present() || !types.present() ||
             offsets.count() == 0 || offsets.count() > VPE_MAX_PARTITIONS ||
             sizes.count() != offsets.count() || tagged.count() != offsets.count() ||
             types.count() != offsets.count()) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: invalid eeprom partition table configuration",
             kTable);
  } else {
    for (int i = 0; i < offsets.count(); ++i) {
      const uint16_t* code = nullptr;
      for (const auto& type : kPartitionTypes) {
        if (std::strcmp(type.name, types[i]) == 0) {
          code = &type.code;
        }
      }
      if (code == nullptr) {
        vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown eeprom partition type %s", kTable,
                 types[i]);
        break;
      }
      uint8_t* entry = table + 12 + 12 * i;
      Put16(entry, *code);
      entry[2] = tagged[i] ? 1 : 0;
      Put32(entry + 4, static_cast<uint32_t>(offsets[i]));
      Put32(entry + 8, static_cast<uint32_t>(sizes[i]));
    }
  }
  Put32(table + 252, vpe_checksum(table, 252));
}

bool vcp2EepromMain::init(void* logCookie, void* transport) {
  _logCookie = logCookie;
  g_logCookie = logCookie;
  if (vmark_core_configuration_init("vcp2_eeprom_partition_table_0013") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: Couldn't get name, implementation, location, or peripheral device id "
             "configuration",
             kInit);
    return false;
  }
  // Closed on every way out: the lists are read, the tables built.
  struct Closer {
    ~Closer() { vmark_core_configuration_deinit(); }
  } closer;
  vcp2::daemons::ConfigStrings implementations, names;
  vcp2::daemons::ConfigInts locations, rawLocations, deviceIds, rawDeviceIds;
  const int count = static_cast<int>(_count);
  if (!implementations.read("eeprom_implementation") || !names.read("eeprom_name") ||
      !locations.read("eeprom_location") || !rawLocations.read("eeprom_raw_location") ||
      !deviceIds.read("eeprom_peripheral_device_id") ||
      !rawDeviceIds.read("eeprom_raw_peripheral_device_id") || implementations.count() != count ||
      names.count() != count || locations.count() != count || rawLocations.count() != count ||
      deviceIds.count() != count || rawDeviceIds.count() != count) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: Invalid eeprom configuration", kInit);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(implementations[i], "file") != 0) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: implementation %d create failed", kInit, i);
      return false;
    }
    // A file that cannot be opened throws to the program main.
    _implementations.push_back(std::make_shared<fileEepromImplementation>(_logCookie, names[i]));
    initializePartitionTable(static_cast<unsigned>(i), _implementations.back()->size(),
                             static_cast<uint8_t>(locations[i]));
  }
  if (vpe_init(_count, _defaultPartitionTable.data(), vpeLog, vpeSize, vpeRead, vpeWrite, vpeNow,
               vpeLockTimeOut, this, _vpeBuffer.data()) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: vpe_init failed", kInit);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    try {
      _eeproms.push_back(std::make_shared<vcp2Eeprom>(
          _logCookie, transport, static_cast<uint32_t>(i), _addresses[i], _rawAddresses[i],
          static_cast<uint32_t>(deviceIds[i]), static_cast<uint8_t>(locations[i])));
      _eepromRaws.push_back(std::make_shared<vcp2EepromRaw>(
          _logCookie, transport, _rawAddresses[i], _addresses[i],
          static_cast<uint32_t>(rawDeviceIds[i]), static_cast<uint8_t>(rawLocations[i]),
          _implementations[i]->size(), _implementations[i]));
    } catch (...) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: init failed for eeprom/eepromRaw index %d",
               kInit, i);
      return false;
    }
  }
  return true;
}

void vcp2EepromMain::commandReceived(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  const uint16_t address = frame->route.peripheral_address;
  for (size_t i = 0; i < _eeproms.size(); ++i) {
    if (address == _addresses[i]) {
      _eeproms[i]->command(frame);
      return;
    }
    if (address == _rawAddresses[i]) {
      _eepromRaws[i]->command(frame);
      return;
    }
  }
}

uint32_t vcp2EepromMain::vpeSize(void* cookie, uint32_t eeprom) {
  auto* main = static_cast<vcp2EepromMain*>(cookie);
  if (main == nullptr || eeprom >= main->_implementations.size()) {
    return 0;
  }
  return main->_implementations[eeprom]->size();
}

namespace {

// Whether count bytes at offset lie inside the device (no wrap-around).
bool Inside(uint64_t offset, uint32_t count, uint32_t size) {
  return count <= size && offset <= static_cast<uint64_t>(size) - count;
}

}  // namespace

int vcp2EepromMain::vpeRead(void* cookie, uint32_t eeprom, void* buffer, uint32_t count,
                            uint64_t offset) {
  auto* main = static_cast<vcp2EepromMain*>(cookie);
  if (main == nullptr || eeprom >= main->_implementations.size()) {
    return VPE_INVALID_PAYLOAD;
  }
  auto& implementation = *main->_implementations[eeprom];
  if (!Inside(offset, count, implementation.size())) {
    return VPE_PARTITION_OVERFLOW;
  }
  if (implementation.readData(buffer, static_cast<off_t>(offset), count) ==
      static_cast<ssize_t>(count)) {
    return VPE_OK;
  }
  return errno == EINVAL ? VPE_PARTITION_OVERFLOW : VPE_COMMUNICATION_FAILURE;
}

int vcp2EepromMain::vpeWrite(void* cookie, uint32_t eeprom, const void* data, uint32_t count,
                             uint64_t offset) {
  auto* main = static_cast<vcp2EepromMain*>(cookie);
  if (main == nullptr || eeprom >= main->_implementations.size()) {
    return VPE_INVALID_PAYLOAD;
  }
  auto& implementation = *main->_implementations[eeprom];
  if (!Inside(offset, count, implementation.size())) {
    return VPE_PARTITION_OVERFLOW;
  }
  if (implementation.writeData(data, static_cast<off_t>(offset), count) ==
      static_cast<ssize_t>(count)) {
    return VPE_OK;
  }
  return errno == EINVAL ? VPE_PARTITION_OVERFLOW : VPE_COMMUNICATION_FAILURE;
}

void vcp2EepromMain::vpeLockTimeOut(void* cookie, uint32_t eeprom, uint8_t partition) {
  auto* main = static_cast<vcp2EepromMain*>(cookie);
  if (main == nullptr) {
    vcp2_log(g_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: invalid cookie", "vpeLockTimeOut");
    return;
  }
  if (eeprom >= main->_count || eeprom >= main->_eeproms.size()) {
    vcp2_log(main->_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: eepromIndex %d out of range count %d",
             "vpeLockTimeOut", static_cast<int>(eeprom), static_cast<int>(main->_count));
    return;
  }
  main->_eeproms[eeprom]->sendLockTimeOut(partition);
}
