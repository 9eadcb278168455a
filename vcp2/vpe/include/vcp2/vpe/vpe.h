#pragma once

// The partitioned EEPROM library: up to 20 partitions per EEPROM, described by
// a 256-byte partition table stored twice at the start of the device (bytes
// 0-255 and 256-511); tagged partitions hold a header, a tag directory growing
// upwards and tag data growing downwards from the partition end.
//
// The library does no I/O of its own: it reaches EEPROM 0 to count-1 through
// the callbacks given to vpe_init, and keeps all its state in the caller's
// buffer. Every operation answers a status of the peripheral protocol: 0, or
// 1 busy, 6 communication_failure, 8 invalid_payload, 32 partition_access,
// 33 partition_overflow, 34 tag_overflow, 35 tag_not_found, 36 tag_checksum,
// 37 tag_exists, 38 invalid_partition_table, 39 invalid_partition_header,
// 40 invalid_tag_header, or a read or write callback's own result.
//
// One state per process and no lock: all calls, and so all callbacks, from
// one thread at a time. The lock time-out callback runs inside the operation
// that found the expired lock.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VPE_TABLE_SIZE = 256,
  VPE_TABLES_END = 512,
  VPE_MAX_PARTITIONS = 20,
  VPE_PARTITION_HEADER_SIZE = 16,
  VPE_TAG_ENTRY_SIZE = 8,
  VPE_TAG_DATA_HEADER_SIZE = 8,
  VPE_MIN_TAGGED_PARTITION = 36,
  VPE_MAX_TAGGED_PARTITION = 65535,
  VPE_SCRATCH_SIZE = 65536,
};

enum {
  VPE_OK = 0,
  VPE_BUSY = 1,
  VPE_COMMUNICATION_FAILURE = 6,
  VPE_INVALID_PAYLOAD = 8,
  VPE_PARTITION_ACCESS = 32,
  VPE_PARTITION_OVERFLOW = 33,
  VPE_TAG_OVERFLOW = 34,
  VPE_TAG_NOT_FOUND = 35,
  VPE_TAG_CHECKSUM = 36,
  VPE_TAG_EXISTS = 37,
  VPE_INVALID_PARTITION_TABLE = 38,
  VPE_INVALID_PARTITION_HEADER = 39,
  VPE_INVALID_TAG_HEADER = 40,
};

// Receives every message of the library (printf-style).
typedef void (*vpe_log_callback)(const char* format, va_list arguments);
// The device size in bytes.
typedef uint32_t (*vpe_size_callback)(void* cookie, uint32_t eeprom);
// 0 when all count bytes at offset were read (written), else a status.
typedef int (*vpe_read_callback)(void* cookie, uint32_t eeprom, void* buffer, uint32_t count,
                                 uint64_t offset);
typedef int (*vpe_write_callback)(void* cookie, uint32_t eeprom, const void* data, uint32_t count,
                                  uint64_t offset);
// Milliseconds; only differences are used.
typedef uint64_t (*vpe_now_callback)(void);
// A lock of another application expired and was released.
typedef void (*vpe_lock_time_out_callback)(void* cookie, uint32_t eeprom, uint8_t partition);

typedef struct vpe_partition_info {
  uint16_t partition_id;
  uint32_t size;
  uint16_t tagged;
  uint16_t used_tags;
  uint32_t available_tag_data_size;
  uint16_t valid_partition_header;
} vpe_partition_info;

typedef struct vpe_tag_info {
  uint16_t tag_id;
  uint16_t size;
  uint32_t offset;  // of the tag's data header, from the partition start
  uint32_t checksum;
} vpe_tag_info;

// The wrapping 32-bit sum of the bytes, which every checksum of the format
// uses (the 16-bit ones keep its low half).
uint32_t vpe_checksum(const void* data, size_t count);

// Bytes of buffer vpe_init needs for count EEPROMs.
size_t vpe_buffer_size(uint32_t count);

// Sets the library up in buffer (vpe_buffer_size(count) bytes) and opens
// every EEPROM: a damaged or older table copy is rewritten from the current
// one; an EEPROM without a valid copy stays invalid (its operations answer
// 38 until vpe_format_eeprom). default_tables (count x 256 bytes) must live
// as long as the library is used. 8 for bad arguments, a device below 512
// bytes or a default table that fails verification.
int vpe_init(uint32_t count, const uint8_t* default_tables, vpe_log_callback log,
             vpe_size_callback size, vpe_read_callback read, vpe_write_callback write,
             vpe_now_callback now, vpe_lock_time_out_callback lock_time_out, void* cookie,
             void* buffer);

// Partition count of the current table; 0 for an invalid EEPROM or index.
uint32_t vpe_partition_count(uint32_t eeprom);

int vpe_get_partition_info(uint32_t eeprom, uint16_t application, uint8_t partition,
                           vpe_partition_info* info);
int vpe_get_tag_info(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                     vpe_tag_info* info);
int vpe_get_tag_info_num(uint32_t eeprom, uint16_t application, uint8_t partition,
                         uint16_t tag_number, vpe_tag_info* info);
int vpe_read(uint32_t eeprom, uint16_t application, uint8_t partition, uint8_t size,
             uint32_t offset, void* buffer);
int vpe_write(uint32_t eeprom, uint16_t application, uint8_t partition, uint8_t size,
              uint32_t offset, const void* data);
int vpe_read_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                 uint8_t size, uint32_t offset, void* buffer);
int vpe_write_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                  uint8_t size, uint32_t offset, const void* data);
int vpe_append_tag(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t tag_id,
                   uint16_t size);
int vpe_lock(uint32_t eeprom, uint16_t application, uint8_t partition, uint16_t timeout_ms);
int vpe_unlock(uint32_t eeprom, uint16_t application, uint8_t partition);
// Refuses untagged partitions (32), partitions below 36 bytes and, since the
// tag offsets are 16-bit, above 65,535 bytes (33).
int vpe_format_partition(uint32_t eeprom, uint16_t application, uint8_t partition);
// Writes the default table to both copies and empties every tagged partition
// of it; busy (writing nothing) while another application holds a lock.
int vpe_format_eeprom(uint32_t eeprom, uint16_t application);

#ifdef __cplusplus
}  // extern "C"
#endif
