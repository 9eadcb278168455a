#include "vcp2/vpe/vpe.h"

#include <cstring>
#include <initializer_list>

namespace {

struct LockRecord {
  uint32_t locked;
  uint16_t owner;
  uint16_t timeout_ms;
  uint64_t locked_at;
};

struct Eeprom {
  uint8_t table[VPE_TABLE_SIZE];
  uint32_t valid;
  uint32_t partition_count;
  LockRecord locks[VPE_MAX_PARTITIONS];
};

struct State {
  const uint8_t* default_tables;
  vpe_log_callback log;
  vpe_size_callback size;
  vpe_read_callback read;
  vpe_write_callback write;
  vpe_now_callback now;
  vpe_lock_time_out_callback lock_time_out;
  void* cookie;
  uint32_t count;
  uint8_t* scratch;  // VPE_SCRATCH_SIZE bytes
  Eeprom* eeproms;   // count of them
};

State* g_state = nullptr;

// The fields of the format, little-endian and byte-packed.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
  if (g_state == nullptr || g_state->log == nullptr) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  g_state->log(format, arguments);
  va_end(arguments);
}

struct Entry {
  uint16_t partition_id;
  bool tagged;
  uint32_t offset;
  uint32_t size;
};

Entry TableEntry(const uint8_t* table, unsigned i) {
  const uint8_t* e = table + 12 + 12 * i;
  return Entry{Le16(e), e[2] != 0, Le32(e + 4), Le32(e + 8)};
}

struct Header {
  uint32_t partition_size;
  uint16_t partition_id;
  uint16_t used_tags;
};

struct TagEntry {
  uint16_t tag_id;
  uint16_t data_offset;
  uint16_t size;
  uint16_t checksum;
  uint32_t data_checksum;  // from the tag_data_header
};

// The now callback is optional at initialisation: without it no lock ever
// expires by time (it is released by unlock alone).
uint64_t Now() {
  return g_state->now != nullptr ? g_state->now() : 0;
}

int ReadDevice(uint32_t eeprom, void* buffer, uint32_t count, uint64_t offset) {
  return g_state->read(g_state->cookie, eeprom, buffer, count, offset);
}

int WriteDevice(uint32_t eeprom, const void* data, uint32_t count, uint64_t offset) {
  return g_state->write(g_state->cookie, eeprom, data, count, offset);
}

int VerifyPartitionTable(uint32_t eeprom, const uint8_t* table, uint32_t* partitions) {
  static const char kName[] = "_vpe_verify_partition_table";
  if (eeprom >= g_state->count) {
    return VPE_INVALID_PAYLOAD;
  }
  const uint32_t checksum = vpe_checksum(table, 252);
  if (checksum != Le32(table + 252)) {
    Log("%s: calculated checksum 0x%08X != table->checksum 0x%08X", kName, checksum,
        Le32(table + 252));
    return VPE_INVALID_PAYLOAD;
  }
  if (std::memcmp(table, "PT1", 3) != 0) {
    Log("%s: invalid partition table id", kName);
    return VPE_INVALID_PAYLOAD;
  }
  const uint32_t device_size = g_state->size(g_state->cookie, eeprom);
  if (Le32(table + 8) > device_size) {
    Log("%s: partition table size %d > EEPROM size %d", kName, static_cast<int>(Le32(table + 8)),
        static_cast<int>(device_size));
    return VPE_INVALID_PAYLOAD;
  }
  uint64_t total = VPE_TABLES_END;
  bool empty_seen = false;
  uint32_t used = 0;
  for (unsigned i = 0; i < VPE_MAX_PARTITIONS; ++i) {
    const Entry entry = TableEntry(table, i);
    total += entry.size;
    if (empty_seen && entry.size != 0) {
      Log("%s: partition table hole found index %d", kName, static_cast<int>(i));
      return VPE_INVALID_PAYLOAD;
    }
    if (entry.size == 0) {
      empty_seen = true;
      continue;
    }
    if (entry.offset < VPE_TABLES_END) {
      Log("%s: partition %d offset %d overlaps partition tables end %d", kName, static_cast<int>(i),
          static_cast<int>(entry.offset), VPE_TABLES_END);
      return VPE_INVALID_PAYLOAD;
    }
    // 64-bit: a partition may reach past 2^32 and must not wrap into others.
    const uint64_t first = entry.offset;
    const uint64_t last = first + entry.size - 1;
    for (unsigned j = 0; j < i; ++j) {
      const Entry other = TableEntry(table, j);
      const uint64_t other_first = other.offset;
      const uint64_t other_last = other_first + other.size - 1;
      const auto inside = [](uint64_t x, uint64_t a, uint64_t b) { return x >= a && x <= b; };
      if (inside(first, other_first, other_last) || inside(last, other_first, other_last) ||
          inside(other_first, first, last) || inside(other_last, first, last)) {
        Log("%s: partition %d [%d..%d] overlaps with partition %d [%d..%d]", kName,
            static_cast<int>(i), static_cast<int>(first), static_cast<int>(last),
            static_cast<int>(j), static_cast<int>(other_first), static_cast<int>(other_last));
        return VPE_INVALID_PAYLOAD;
      }
    }
    ++used;
  }
  if (total > device_size) {
    Log("%s: total partitions size %d > EEPROM size %d", kName, static_cast<int>(total),
        static_cast<int>(device_size));
    return VPE_INVALID_PAYLOAD;
  }
  if (partitions != nullptr) {
    *partitions = used;
  }
  return VPE_OK;
}

void ReadMediaPartitionTable(uint32_t eeprom) {
  static const char kName[] = "_vpe_read_media_partition_table";
  Eeprom& e = g_state->eeproms[eeprom];
  e.valid = 0;
  uint8_t* copies = g_state->scratch;
  std::memset(copies, 0, 2 * VPE_TABLE_SIZE);
  bool passed[2] = {false, false};
  unsigned version[2] = {0, 0};
  uint32_t partitions[2] = {0, 0};
  for (unsigned c = 0; c < 2; ++c) {
    uint8_t* copy = copies + c * VPE_TABLE_SIZE;
    if (ReadDevice(eeprom, copy, VPE_TABLE_SIZE, c * VPE_TABLE_SIZE) != 0) {
      Log("%s: error reading media partition table %d offset 0x%08X", kName, static_cast<int>(c),
          c * VPE_TABLE_SIZE);
      continue;
    }
    if (VerifyPartitionTable(eeprom, copy, &partitions[c]) != VPE_OK) {
      Log("%s: invalid media partition table %d offset 0x%08X", kName, static_cast<int>(c),
          c * VPE_TABLE_SIZE);
      continue;
    }
    passed[c] = true;
    e.valid = 1;
    version[c] = copy[6] * 256u + copy[7];
  }
  int current = -1;
  if (passed[0]) {
    current = 0;
  }
  if (passed[1] && (current < 0 || version[1] > version[0])) {
    current = 1;
  }
  if (current < 0) {
    e.partition_count = 0;
    return;
  }
  std::memcpy(e.table, copies + current * VPE_TABLE_SIZE, VPE_TABLE_SIZE);
  e.partition_count = partitions[current];
  for (unsigned c = 0; c < 2; ++c) {
    if (passed[c] && version[c] >= version[current]) {
      continue;
    }
    Log("%s: overwriting media partition table %d offset 0x%08X", kName, static_cast<int>(c),
        c * VPE_TABLE_SIZE);
    if (WriteDevice(eeprom, e.table, VPE_TABLE_SIZE, c * VPE_TABLE_SIZE) != 0) {
      Log("%s: error writing media partition table %d offset 0x%08X", kName, static_cast<int>(c),
          c * VPE_TABLE_SIZE);
    }
  }
}

int TableCheck(uint32_t eeprom) {
  if (g_state == nullptr || eeprom >= g_state->count) {
    return VPE_INVALID_PAYLOAD;
  }
  return g_state->eeproms[eeprom].valid ? VPE_OK : VPE_INVALID_PARTITION_TABLE;
}

int LockCheck(uint32_t eeprom, uint16_t application, uint8_t partition) {
  Eeprom& e = g_state->eeproms[eeprom];
  if (partition >= e.partition_count) {
    return VPE_INVALID_PAYLOAD;
  }
  LockRecord& lock = e.locks[partition];
  if (!lock.locked || lock.owner == application) {
    return VPE_OK;
  }
  const uint64_t elapsed = Now() - lock.locked_at;
  if (elapsed <= lock.timeout_ms) {
    return VPE_BUSY;
  }
  lock.locked = 0;
  g_state->lock_time_out(g_state->cookie, eeprom, partition);
  return VPE_OK;
}

// _vpe_guard_condition_lock
int GuardLock(uint32_t eeprom, uint16_t application, uint8_t partition) {
  int status = TableCheck(eeprom);
  if (status == VPE_OK) {
    status = LockCheck(eeprom, application, partition);
  }
  return status;
}

// _vpe_guard_condition_raw_access
int GuardRawAccess(uint32_t eeprom, uint16_t application, uint8_t partition, uint8_t size,
                   uint32_t offset) {
  const int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  if (static_cast<uint64_t>(offset) + size > entry.size) {
    return VPE_PARTITION_OVERFLOW;
  }
  return VPE_OK;
}

bool ValidTagged(uint32_t eeprom, uint8_t partition) {
  if (g_state == nullptr || eeprom >= g_state->count) {
    return false;
  }
  const Eeprom& e = g_state->eeproms[eeprom];
  return e.valid && partition < e.partition_count && TableEntry(e.table, partition).tagged;
}

// _vpe_read_media_tagged_partition_header
int ReadPartitionHeader(uint32_t eeprom, uint8_t partition, Header* header) {
  static const char kName[] = "_vpe_read_media_tagged_partition_header";
  if (!ValidTagged(eeprom, partition)) {
    return VPE_INVALID_PAYLOAD;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  uint8_t raw[VPE_PARTITION_HEADER_SIZE];
  const int status = ReadDevice(eeprom, raw, sizeof raw, entry.offset);
  if (status != 0) {
    Log("%s: partition %d header read failed %d", kName, partition, status);
    return status;
  }
  const uint16_t checksum = static_cast<uint16_t>(vpe_checksum(raw, 14));
  if (checksum != Le16(raw + 14)) {
    Log("%s: partition %d calculated checksum 0x%04X != header->checksum 0x%04X", kName, partition,
        checksum, Le16(raw + 14));
    return VPE_INVALID_PARTITION_HEADER;
  }
  if (std::memcmp(raw, "PHD1", 4) != 0) {
    Log("%s: partition %d invalid partition header id", kName, partition);
    return VPE_INVALID_PARTITION_HEADER;
  }
  if (Le32(raw + 4) != entry.size) {
    Log("%s: partition %d header partition_size %d != partition table partition_size %d", kName,
        partition, static_cast<int>(Le32(raw + 4)), static_cast<int>(entry.size));
    return VPE_INVALID_PARTITION_HEADER;
  }
  header->partition_size = Le32(raw + 4);
  header->partition_id = Le16(raw + 8);
  header->used_tags = Le16(raw + 10);
  return VPE_OK;
}

// _vpe_read_tag_directory_entry_by_num
int ReadTagEntryByNum(uint32_t eeprom, uint8_t partition, const Header& header, uint16_t number,
                      TagEntry* tag) {
  static const char kName[] = "_vpe_read_tag_directory_entry_by_num";
  if (!ValidTagged(eeprom, partition) || number >= header.used_tags) {
    return VPE_INVALID_PAYLOAD;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  uint8_t raw[VPE_TAG_ENTRY_SIZE];
  int status = ReadDevice(eeprom, raw, sizeof raw,
                          static_cast<uint64_t>(entry.offset) + VPE_PARTITION_HEADER_SIZE +
                              VPE_TAG_ENTRY_SIZE * static_cast<uint64_t>(number));
  if (status != 0) {
    Log("%s: partition %d tag entry %d read failed ret %d", kName, partition, number, status);
    return status;
  }
  const uint16_t checksum = static_cast<uint16_t>(vpe_checksum(raw, 6));
  if (checksum != Le16(raw + 6)) {
    Log("%s: tag entry calculated checksum 0x%08X != entry->checksum 0x%08X", kName, checksum,
        Le16(raw + 6));
    return VPE_INVALID_TAG_HEADER;
  }
  tag->tag_id = Le16(raw);
  tag->data_offset = Le16(raw + 2);
  tag->size = Le16(raw + 4);
  tag->checksum = Le16(raw + 6);
  const uint64_t data_end =
      static_cast<uint64_t>(entry.offset) + tag->data_offset + VPE_TAG_DATA_HEADER_SIZE + tag->size;
  const uint64_t partition_end = static_cast<uint64_t>(entry.offset) + entry.size;
  if (data_end > partition_end) {
    Log("%s: partition %d tag %d data end 0x%08X > partition end 0x%08X", kName, partition, number,
        static_cast<unsigned>(data_end), static_cast<unsigned>(partition_end));
    return VPE_INVALID_TAG_HEADER;
  }
  uint8_t data_header[VPE_TAG_DATA_HEADER_SIZE];
  status = ReadDevice(eeprom, data_header, sizeof data_header,
                      static_cast<uint64_t>(entry.offset) + tag->data_offset);
  if (status != 0) {
    Log("%s: partition %d tag %d data header read failed ret %d", kName, partition, number, status);
    return status;
  }
  if (Le16(data_header) != tag->size || Le16(data_header + 2) != tag->checksum) {
    Log("%s: partition %d tag %d entry data size %d checksum 0x%04X != data header data size %d "
        "checksum 0x%04X",
        kName, partition, number, tag->size, tag->checksum, Le16(data_header),
        Le16(data_header + 2));
    return VPE_INVALID_TAG_HEADER;
  }
  tag->data_checksum = Le32(data_header + 4);
  return VPE_OK;
}

// _vpe_read_tag_directory_entry_by_id
int ReadTagEntryById(uint32_t eeprom, uint8_t partition, const Header& header, uint16_t tag_id,
                     TagEntry* tag, uint16_t* number) {
  for (uint32_t n = 0; n < header.used_tags; ++n) {
    TagEntry found{};
    if (ReadTagEntryByNum(eeprom, partition, header, static_cast<uint16_t>(n), &found) == VPE_OK &&
        found.tag_id == tag_id) {
      *tag = found;
      if (number != nullptr) {
        *number = static_cast<uint16_t>(n);
      }
      return VPE_OK;
    }
  }
  return VPE_TAG_NOT_FOUND;
}

// _vpe_guard_condition_tag_id_or_num
int GuardTag(uint32_t eeprom, uint16_t application, uint8_t partition, bool by_id,
             uint16_t id_or_number, Header* header, TagEntry* tag) {
  static const char kName[] = "_vpe_guard_condition_tag_id_or_num";
  int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  if (!TableEntry(g_state->eeproms[eeprom].table, partition).tagged) {
    return VPE_PARTITION_ACCESS;
  }
  status = ReadPartitionHeader(eeprom, partition, header);
  if (status != VPE_OK) {
    Log("%s: partition %d header read failed ret %d", kName, partition, status);
    return status;
  }
  status = by_id ? ReadTagEntryById(eeprom, partition, *header, id_or_number, tag, nullptr)
                 : ReadTagEntryByNum(eeprom, partition, *header, id_or_number, tag);
  if (status != VPE_OK) {
    Log("%s: partition %d tag id %d directory entry read failed ret %d", kName, partition,
        id_or_number, status);
  }
  return status;
}

// _vpe_guard_condition_tag_access: the tag's whole data end up verified in the
// scratch.
int GuardTagAccess(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                   uint8_t size, uint32_t offset, TagEntry* tag) {
  static const char kName[] = "_vpe_guard_condition_tag_access";
  Header header{};
  int status = GuardTag(eeprom, application, partition, true, tag_id, &header, tag);
  if (status != VPE_OK) {
    return status;
  }
  if (static_cast<uint64_t>(size) + offset > tag->size) {
    return VPE_TAG_OVERFLOW;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  status =
      ReadDevice(eeprom, g_state->scratch, tag->size,
                 static_cast<uint64_t>(entry.offset) + tag->data_offset + VPE_TAG_DATA_HEADER_SIZE);
  if (status != 0) {
    Log("%s: partition %d couldn't read tag id %d data ret %d", kName, partition, tag_id, status);
    return status;
  }
  const uint32_t checksum = vpe_checksum(g_state->scratch, tag->size);
  if (checksum != tag->data_checksum) {
    Log("%s: partition %d tag id %d calculated checksum 0x%04X != header->checksum 0x%04X", kName,
        partition, tag_id, checksum, tag->data_checksum);
    return VPE_TAG_CHECKSUM;
  }
  return VPE_OK;
}

// _vpe_tagged_partition_available_data_size
int AvailableDataSize(uint32_t eeprom, uint8_t partition, const Header& header,
                      uint32_t* available) {
  int64_t room = static_cast<int64_t>(header.partition_size) - 16 * int64_t{header.used_tags} - 32;
  for (uint32_t n = 0; n < header.used_tags; ++n) {
    TagEntry tag{};
    const int status = ReadTagEntryByNum(eeprom, partition, header, static_cast<uint16_t>(n), &tag);
    if (status != VPE_OK) {
      return status;
    }
    room -= tag.size;
  }
  *available = room < 0 ? 0 : static_cast<uint32_t>(room);
  return VPE_OK;
}

void WritePartitionHeader(uint8_t* raw, uint32_t partition_size, uint16_t partition_id,
                          uint16_t used_tags) {
  std::memset(raw, 0, VPE_PARTITION_HEADER_SIZE);
  std::memcpy(raw, "PHD1", 4);
  Put32(raw + 4, partition_size);
  Put16(raw + 8, partition_id);
  Put16(raw + 10, used_tags);
  Put16(raw + 14, static_cast<uint16_t>(vpe_checksum(raw, 14)));
}

}  // namespace

extern "C" {

uint32_t vpe_checksum(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += bytes[i];
  }
  return sum;
}

size_t vpe_buffer_size(uint32_t count) {
  // The state, the scratch, the per-EEPROM records and room to align the
  // state (its lock times are 64-bit).
  return sizeof(State) + VPE_SCRATCH_SIZE + count * sizeof(Eeprom) + alignof(State) - 1;
}

int vpe_init(uint32_t count, const uint8_t* default_tables, vpe_log_callback log,
             vpe_size_callback size, vpe_read_callback read, vpe_write_callback write,
             vpe_now_callback now, vpe_lock_time_out_callback lock_time_out, void* cookie,
             void* buffer) {
  if (count == 0 || default_tables == nullptr || log == nullptr || size == nullptr ||
      read == nullptr || write == nullptr || lock_time_out == nullptr || buffer == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (size(cookie, i) < VPE_TABLES_END) {
      return VPE_INVALID_PAYLOAD;
    }
  }
  std::memset(buffer, 0, vpe_buffer_size(count));
  auto address = reinterpret_cast<uintptr_t>(buffer);
  address = (address + alignof(State) - 1) & ~(uintptr_t{alignof(State)} - 1);
  auto* state = reinterpret_cast<State*>(address);
  state->default_tables = default_tables;
  state->log = log;
  state->size = size;
  state->read = read;
  state->write = write;
  state->now = now;
  state->lock_time_out = lock_time_out;
  state->cookie = cookie;
  state->count = count;
  state->eeproms = reinterpret_cast<Eeprom*>(state + 1);
  state->scratch = reinterpret_cast<uint8_t*>(state->eeproms + count);
  g_state = state;
  for (uint32_t i = 0; i < count; ++i) {
    if (VerifyPartitionTable(i, default_tables + i * VPE_TABLE_SIZE, nullptr) != VPE_OK) {
      Log("%s: invalid default partition table for eeprom %d", "vpe_init", static_cast<int>(i));
      return VPE_INVALID_PAYLOAD;
    }
    ReadMediaPartitionTable(i);
  }
  return VPE_OK;
}

uint32_t vpe_partition_count(uint32_t eeprom) {
  if (g_state == nullptr) {
    return 0;
  }
  if (eeprom >= g_state->count) {
    Log("%s: eeprom_index %d >= eeprom_count %d", "vpe_partition_count", static_cast<int>(eeprom),
        static_cast<int>(g_state->count));
    return 0;
  }
  const Eeprom& e = g_state->eeproms[eeprom];
  return e.valid ? e.partition_count : 0;
}

int vpe_get_partition_info(uint32_t eeprom, uint16_t application, uint8_t partition,
                           vpe_partition_info* info) {
  static const char kName[] = "vpe_get_partition_info";
  const int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  if (info == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  std::memset(info, 0, sizeof *info);
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  info->partition_id = entry.partition_id;
  info->size = entry.size;
  info->tagged = entry.tagged ? 1 : 0;
  if (!entry.tagged) {
    return VPE_OK;
  }
  Header header{};
  int result = ReadPartitionHeader(eeprom, partition, &header);
  if (result != VPE_OK) {
    Log("%s: partition %d header read failed ret %d", kName, partition, result);
    return VPE_OK;
  }
  uint32_t available = 0;
  result = AvailableDataSize(eeprom, partition, header, &available);
  if (result != VPE_OK) {
    Log("%s: partition %d available data size failed ret %d", kName, partition, result);
    return VPE_OK;
  }
  info->used_tags = header.used_tags;
  info->available_tag_data_size = available;
  info->valid_partition_header = 1;
  return VPE_OK;
}

static int TagInfo(uint32_t eeprom, uint16_t application, uint8_t partition, bool by_id,
                   uint16_t id_or_number, vpe_tag_info* info) {
  Header header{};
  TagEntry tag{};
  const int status = GuardTag(eeprom, application, partition, by_id, id_or_number, &header, &tag);
  if (status != VPE_OK) {
    return status;
  }
  if (info == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  info->tag_id = tag.tag_id;
  info->size = tag.size;
  info->offset = tag.data_offset;
  info->checksum = tag.data_checksum;
  return VPE_OK;
}

int vpe_get_tag_info(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                     vpe_tag_info* info) {
  return TagInfo(eeprom, application, partition, true, tag_id, info);
}

int vpe_get_tag_info_num(uint32_t eeprom, uint16_t application, uint8_t partition,
                         uint16_t tag_number, vpe_tag_info* info) {
  return TagInfo(eeprom, application, partition, false, tag_number, info);
}

int vpe_read(uint32_t eeprom, uint16_t application, uint8_t partition, uint8_t size,
             uint32_t offset, void* buffer) {
  const int status = GuardRawAccess(eeprom, application, partition, size, offset);
  if (status != VPE_OK) {
    return status;
  }
  if (buffer == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  return ReadDevice(eeprom, buffer, size, static_cast<uint64_t>(entry.offset) + offset);
}

int vpe_write(uint32_t eeprom, uint16_t application, uint8_t partition, uint8_t size,
              uint32_t offset, const void* data) {
  const int status = GuardRawAccess(eeprom, application, partition, size, offset);
  if (status != VPE_OK) {
    return status;
  }
  if (data == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  if (entry.tagged) {
    return VPE_PARTITION_ACCESS;
  }
  return WriteDevice(eeprom, data, size, static_cast<uint64_t>(entry.offset) + offset);
}

int vpe_read_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                 uint8_t size, uint32_t offset, void* buffer) {
  TagEntry tag{};
  const int status = GuardTagAccess(eeprom, application, partition, tag_id, size, offset, &tag);
  if (status != VPE_OK) {
    return status;
  }
  if (buffer == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  std::memcpy(buffer, g_state->scratch + offset, size);
  return VPE_OK;
}

int vpe_write_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                  uint8_t size, uint32_t offset, const void* data) {
  static const char kName[] = "vpe_write_tag";
  TagEntry tag{};
  int status = GuardTagAccess(eeprom, application, partition, tag_id, size, offset, &tag);
  if (status != VPE_OK) {
    return status;
  }
  if (data == nullptr) {
    return VPE_INVALID_PAYLOAD;
  }
  std::memcpy(g_state->scratch + offset, data, size);
  const uint32_t checksum = vpe_checksum(g_state->scratch, tag.size);
  const uint64_t data_header =
      static_cast<uint64_t>(TableEntry(g_state->eeproms[eeprom].table, partition).offset) +
      tag.data_offset;
  // Data first, header second: a failed header write leaves a tag whose
  // checksum no longer matches, never a header that vouches for old data.
  status = WriteDevice(eeprom, data, size, data_header + VPE_TAG_DATA_HEADER_SIZE + offset);
  if (status != 0) {
    Log("%s: partition %d couldn't write tag id %d data ret %d", kName, partition, tag_id, status);
    return status;
  }
  uint8_t raw[VPE_TAG_DATA_HEADER_SIZE];
  Put16(raw, tag.size);
  Put16(raw + 2, tag.checksum);
  Put32(raw + 4, checksum);
  status = WriteDevice(eeprom, raw, sizeof raw, data_header);
  if (status != 0) {
    Log("%s: partition %d couldn't write tag id %d header ret %d", kName, partition, tag_id,
        status);
  }
  return status;
}

int vpe_append_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                   uint16_t size) {
  static const char kName[] = "vpe_append_tag";
  Header header{};
  TagEntry found{};
  int status = GuardTag(eeprom, application, partition, true, tag_id, &header, &found);
  if (status == VPE_OK) {
    return VPE_TAG_EXISTS;
  }
  if (status != VPE_TAG_NOT_FOUND) {
    return status;
  }
  const uint32_t rounded = size == 0 ? 4u : (static_cast<uint32_t>(size) + 3u) & ~3u;
  uint32_t available = 0;
  status = AvailableDataSize(eeprom, partition, header, &available);
  if (status != VPE_OK) {
    Log("%s: partition %d available data size failed ret %d", kName, partition, status);
    return status;
  }
  if (rounded > available) {
    Log("%s: partition %d tag size %d > available data size %d", kName, partition,
        static_cast<int>(rounded), static_cast<int>(available));
    return VPE_PARTITION_OVERFLOW;
  }
  int64_t data_offset;
  if (header.used_tags == 0) {
    data_offset = static_cast<int64_t>(header.partition_size) - rounded - 8;
  } else {
    TagEntry last{};
    status = ReadTagEntryByNum(eeprom, partition, header,
                               static_cast<uint16_t>(header.used_tags - 1), &last);
    if (status != VPE_OK) {
      Log("%s: partition %d couldn't read last used tag %d ret %d", kName, partition,
          header.used_tags - 1, status);
      return status;
    }
    data_offset = static_cast<int64_t>(last.data_offset) - rounded - 8;
  }
  if (data_offset < 0 || data_offset > 0xFFFF) {
    // Only a partition header written for a partition beyond 16-bit offsets
    // gets here; the tag could not be addressed.
    Log("%s: partition %d tag data offset %lld out of range", kName, partition,
        static_cast<long long>(data_offset));
    return VPE_PARTITION_OVERFLOW;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  const uint64_t start = entry.offset;
  uint8_t raw_entry[VPE_TAG_ENTRY_SIZE];
  Put16(raw_entry, tag_id);
  Put16(raw_entry + 2, static_cast<uint16_t>(data_offset));
  Put16(raw_entry + 4, static_cast<uint16_t>(rounded));
  const uint16_t entry_checksum = static_cast<uint16_t>(vpe_checksum(raw_entry, 6));
  Put16(raw_entry + 6, entry_checksum);
  uint8_t raw_data_header[VPE_TAG_DATA_HEADER_SIZE];
  Put16(raw_data_header, static_cast<uint16_t>(rounded));
  Put16(raw_data_header + 2, entry_checksum);
  Put32(raw_data_header + 4, 0);
  status = WriteDevice(eeprom, raw_entry, sizeof raw_entry,
                       start + VPE_PARTITION_HEADER_SIZE +
                           VPE_TAG_ENTRY_SIZE * static_cast<uint64_t>(header.used_tags));
  if (status != 0) {
    Log("%s: couldn't write tag_directory_entry ret %d", kName, status);
    return status;
  }
  status = WriteDevice(eeprom, raw_data_header, sizeof raw_data_header,
                       start + static_cast<uint64_t>(data_offset));
  if (status != 0) {
    Log("%s: couldn't write tag_data_header ret %d", kName, status);
    return status;
  }
  std::memset(g_state->scratch, 0, rounded);
  status = WriteDevice(eeprom, g_state->scratch, rounded,
                       start + static_cast<uint64_t>(data_offset) + VPE_TAG_DATA_HEADER_SIZE);
  if (status != 0) {
    Log("%s: couldn't write zero filled tag data ret %d", kName, status);
    return status;
  }
  // The header goes last: until it counts the new entry, the tag is invisible.
  uint8_t raw_header[VPE_PARTITION_HEADER_SIZE];
  WritePartitionHeader(raw_header, header.partition_size, header.partition_id,
                       static_cast<uint16_t>(header.used_tags + 1));
  status = WriteDevice(eeprom, raw_header, sizeof raw_header, start);
  if (status != 0) {
    Log("%s: couldn't update partition %d header ret %d", kName, partition, status);
  }
  return status;
}

int vpe_lock(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t timeout_ms) {
  const int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  LockRecord& lock = g_state->eeproms[eeprom].locks[partition];
  lock.locked = 1;
  lock.owner = application;
  lock.timeout_ms = timeout_ms;
  lock.locked_at = Now();
  return VPE_OK;
}

int vpe_unlock(uint32_t eeprom, uint16_t application, uint8_t partition) {
  const int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  g_state->eeproms[eeprom].locks[partition].locked = 0;
  return VPE_OK;
}

int vpe_format_partition(uint32_t eeprom, uint16_t application, uint8_t partition) {
  static const char kName[] = "vpe_format_partition";
  const int status = GuardLock(eeprom, application, partition);
  if (status != VPE_OK) {
    return status;
  }
  const Entry entry = TableEntry(g_state->eeproms[eeprom].table, partition);
  if (!entry.tagged) {
    return VPE_PARTITION_ACCESS;
  }
  if (entry.size < VPE_MIN_TAGGED_PARTITION) {
    Log("%s: partition too small to format (%d bytes, need %d)", kName,
        static_cast<int>(entry.size), VPE_MIN_TAGGED_PARTITION);
    return VPE_PARTITION_OVERFLOW;
  }
  if (entry.size > VPE_MAX_TAGGED_PARTITION) {
    Log("%s: partition too large to format (%d bytes, at most %d)", kName,
        static_cast<int>(entry.size), VPE_MAX_TAGGED_PARTITION);
    return VPE_PARTITION_OVERFLOW;
  }
  uint8_t raw[VPE_PARTITION_HEADER_SIZE];
  WritePartitionHeader(raw, entry.size, entry.partition_id, 0);
  const int written = WriteDevice(eeprom, raw, sizeof raw, entry.offset);
  if (written != 0) {
    Log("%s: couldn't write partition %d header ret %d", kName, partition, written);
  }
  return written;
}

int vpe_format_eeprom(uint32_t eeprom, uint16_t application) {
  static const char kName[] = "vpe_format_eeprom";
  if (g_state == nullptr || eeprom >= g_state->count) {
    return VPE_INVALID_PAYLOAD;
  }
  Eeprom& e = g_state->eeproms[eeprom];
  for (uint32_t p = 0; p < (e.valid ? e.partition_count : 0); ++p) {
    if (LockCheck(eeprom, application, static_cast<uint8_t>(p)) == VPE_BUSY) {
      return VPE_BUSY;
    }
  }
  const uint8_t* table = g_state->default_tables + eeprom * VPE_TABLE_SIZE;
  for (uint32_t offset : {0u, static_cast<uint32_t>(VPE_TABLE_SIZE)}) {
    if (WriteDevice(eeprom, table, VPE_TABLE_SIZE, offset) != 0) {
      Log("%s: write partition table offset 0x%08X failed", kName, offset);
    }
  }
  static const uint8_t kZeros[VPE_PARTITION_HEADER_SIZE] = {};
  for (unsigned i = 0; i < VPE_MAX_PARTITIONS; ++i) {
    const Entry entry = TableEntry(table, i);
    if (entry.tagged && entry.size != 0 &&
        WriteDevice(eeprom, kZeros, sizeof kZeros, entry.offset) != 0) {
      Log("%s: write partition %d zero header failed", kName, static_cast<int>(i));
    }
  }
  ReadMediaPartitionTable(eeprom);
  return e.valid ? VPE_OK : VPE_COMMUNICATION_FAILURE;
}

}  // extern "C"
