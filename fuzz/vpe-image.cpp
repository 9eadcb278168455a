// EEPROM images as the partitioned EEPROM library opens and walks them:
// table copies, partition headers, tag directories and tag data.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vcp2/vpe/vpe.h"

namespace {

std::vector<std::uint8_t> g_image;

void Log(const char*, va_list) {}
std::uint32_t Size(void*, std::uint32_t) {
  return static_cast<std::uint32_t>(g_image.size());
}
int Read(void*, std::uint32_t, void* buffer, std::uint32_t count, std::uint64_t offset) {
  if (offset + count > g_image.size()) {
    return 33;
  }
  std::memcpy(buffer, g_image.data() + offset, count);
  return 0;
}
int Write(void*, std::uint32_t, const void* data, std::uint32_t count, std::uint64_t offset) {
  if (offset + count > g_image.size()) {
    return 33;
  }
  std::memcpy(g_image.data() + offset, data, count);
  return 0;
}
std::uint64_t Now() {
  return 0;
}
void TimeOut(void*, std::uint32_t, std::uint8_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_image.assign(data, data + size);
  if (g_image.size() < 1024) {
    g_image.resize(1024, 0xFF);
  }
  // A default table with one tagged partition right after the tables.
  std::uint8_t table[256] = {'P', 'T', '1', 0, 0, 19, 0, 3};
  const std::uint32_t device = static_cast<std::uint32_t>(g_image.size());
  std::memcpy(table + 8, &device, 4);
  const std::uint8_t entry[12] = {65, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 0};  // 512, 256 bytes
  std::memcpy(table + 12, entry, sizeof entry);
  const std::uint32_t sum = vpe_checksum(table, 252);
  std::memcpy(table + 252, &sum, 4);
  static std::vector<std::uint8_t> buffer(vpe_buffer_size(1));
  if (vpe_init(1, table, Log, Size, Read, Write, Now, TimeOut, nullptr, buffer.data()) != 0) {
    return 0;
  }
  const std::uint32_t partitions = vpe_partition_count(0);
  std::uint8_t out[22];
  const std::uint8_t in[16] = {1, 2, 3, 4};
  for (std::uint32_t p = 0; p < partitions; ++p) {
    const auto index = static_cast<std::uint8_t>(p);
    vpe_partition_info info;
    vpe_get_partition_info(0, 1, index, &info);
    vpe_read(0, 1, index, 22, 0, out);
    for (std::uint16_t n = 0; n < 4; ++n) {
      vpe_tag_info tag;
      if (vpe_get_tag_info_num(0, 1, index, n, &tag) == 0) {
        vpe_read_tag(0, 1, index, tag.tag_id, 4, 0, out);
        vpe_write_tag(0, 1, index, tag.tag_id, 4, 0, in);
      }
    }
    vpe_append_tag(0, 1, index, 0xBEEF, 6);
    vpe_write(0, 1, index, 16, 0, in);
  }
  vpe_format_eeprom(0, 1);
  vpe_format_partition(0, 1, 0);
  vpe_append_tag(0, 1, 0, 1, 4);
  return 0;
}
