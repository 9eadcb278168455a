// The partitioned EEPROM library on memory devices reached through its
// callbacks, and against an independent reader and writer of the image format
// (vpe_image.py).
#include "vcp2/vpe/vpe.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The memory devices and what the callbacks saw.
struct Devices {
  std::vector<Bytes> images;
  std::vector<std::string> log;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> time_outs;
  std::uint64_t now = 0;
  std::uint64_t fail_write_at = ~0ull;  // a write touching this offset fails with 6
  int writes = 0;
};
Devices* g_devices = nullptr;

void LogLine(const char* format, va_list arguments) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  g_devices->log.push_back(line);
}
std::uint32_t Size(void*, std::uint32_t eeprom) {
  return static_cast<std::uint32_t>(g_devices->images.at(eeprom).size());
}
int Read(void*, std::uint32_t eeprom, void* buffer, std::uint32_t count, std::uint64_t offset) {
  const Bytes& image = g_devices->images.at(eeprom);
  if (offset + count > image.size()) {
    return 33;
  }
  std::memcpy(buffer, image.data() + offset, count);
  return 0;
}
int Write(void*, std::uint32_t eeprom, const void* data, std::uint32_t count,
          std::uint64_t offset) {
  Bytes& image = g_devices->images.at(eeprom);
  if (offset + count > image.size()) {
    return 33;
  }
  if (g_devices->fail_write_at >= offset && g_devices->fail_write_at < offset + count) {
    return 6;
  }
  ++g_devices->writes;
  std::memcpy(image.data() + offset, data, count);
  return 0;
}
std::uint64_t Now() {
  return g_devices->now;
}
void TimeOut(void*, std::uint32_t eeprom, std::uint8_t partition) {
  g_devices->time_outs.emplace_back(eeprom, partition);
}

struct PartitionEntry {
  std::uint16_t id;
  bool tagged;
  std::uint32_t offset, size;
};

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

Bytes Table(std::uint32_t device_size, const std::vector<PartitionEntry>& parts,
            std::uint8_t minor = 3, std::uint8_t location = 7) {
  Bytes t(256, 0);
  std::memcpy(t.data(), "PT1", 3);
  t[3] = location;
  t[4] = 0;
  t[5] = 19;
  t[6] = 0;
  t[7] = minor;
  Put32(t, 8, device_size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t e = 12 + 12 * i;
    t[e] = static_cast<std::uint8_t>(parts[i].id);
    t[e + 1] = static_cast<std::uint8_t>(parts[i].id >> 8);
    t[e + 2] = parts[i].tagged ? 1 : 0;
    Put32(t, e + 4, parts[i].offset);
    Put32(t, e + 8, parts[i].size);
  }
  Put32(t, 252, vpe_checksum(t.data(), 252));
  return t;
}

class VpeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_devices = &devices_; }
  void TearDown() override { g_devices = nullptr; }

  // Opens the devices with the default tables.
  int Init(const std::vector<Bytes>& defaults) {
    defaults_.clear();
    for (const auto& t : defaults) {
      defaults_.insert(defaults_.end(), t.begin(), t.end());
    }
    buffer_.assign(vpe_buffer_size(static_cast<std::uint32_t>(defaults.size())), 0xA5);
    return vpe_init(static_cast<std::uint32_t>(defaults.size()), defaults_.data(), LogLine, Size,
                    Read, Write, Now, TimeOut, this, buffer_.data());
  }
  // One device holding the table in both copies, formatted as it is.
  void Device(std::size_t size, const Bytes& table0, const Bytes& table1) {
    Bytes image(size, 0);
    std::copy(table0.begin(), table0.end(), image.begin());
    std::copy(table1.begin(), table1.end(), image.begin() + 256);
    devices_.images.push_back(image);
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : devices_.log) {
      if (line == text) {
        return true;
      }
    }
    return false;
  }
  std::string Logs() const {
    std::string all;
    for (const auto& line : devices_.log) {
      all += line + "\n";
    }
    return all;
  }

  Devices devices_;
  Bytes defaults_;
  Bytes buffer_;
};

const std::vector<PartitionEntry> kLayout = {
    {1, false, 512, 100},  // 0: untagged
    {67, true, 612, 36},   // 1: the smallest tagged partition
    {65, true, 648, 200},  // 2
    {2, true, 848, 35},    // 3: too small to format
};

TEST_F(VpeTest, OpeningChoosesTheCurrentCopyAndRepairsTheOther) {
  const Bytes good = Table(2048, kLayout);
  const Bytes older = Table(2048, kLayout, 2);
  const Bytes other = Table(2048, {{1, false, 600, 10}});
  Bytes bad_checksum = good;
  bad_checksum[100] ^= 1;
  const struct {
    const char* name;
    Bytes copy0, copy1;
    bool valid;
    Bytes expect0, expect1;  // the copies afterwards
    std::uint32_t count;
  } kCases[] = {
      {"bad checksum in copy 0", bad_checksum, good, true, good, good, 4},
      {"copy 1 newer", older, good, true, good, good, 4},
      {"copy 1 older", good, older, true, good, good, 4},
      {"equal versions, other content", other, good, true, other, good, 1},
      {"all 0xFF", Bytes(256, 0xFF), Bytes(256, 0xFF), false, Bytes(256, 0xFF), Bytes(256, 0xFF),
       0},
      {"all zero", Bytes(256, 0), Bytes(256, 0), false, Bytes(256, 0), Bytes(256, 0), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    devices_ = Devices{};
    Device(2048, c.copy0, c.copy1);
    ASSERT_EQ(Init({good}), 0) << Logs();
    const Bytes& image = devices_.images[0];
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 256), c.expect0);
    EXPECT_EQ(Bytes(image.begin() + 256, image.begin() + 512), c.expect1);
    EXPECT_EQ(vpe_partition_count(0), c.count);
    vpe_partition_info info{};
    EXPECT_EQ(vpe_get_partition_info(0, 5, 0, &info), c.valid ? 0 : 38);
  }
}

TEST_F(VpeTest, VerificationRefusesBadTablesWithTheirMessages) {
  const struct {
    const char* name;
    std::size_t device;
    Bytes table;
    int result;
    const char* message;
  } kCases[] = {
      {"hole", 4096,
       Table(4096, {{1, 0, 512, 10}, {1, 0, 600, 10}, {1, 0, 700, 0}, {1, 0, 800, 100}}), 8,
       "_vpe_verify_partition_table: partition table hole found index 3"},
      {"overlap", 4096, Table(4096, {{1, 0, 512, 100}, {1, 0, 600, 100}}), 8,
       "_vpe_verify_partition_table: partition 1 [600..699] overlaps with partition 0 [512..611]"},
      {"inside another", 4096, Table(4096, {{1, 0, 512, 1000}, {1, 0, 700, 10}}), 8,
       "_vpe_verify_partition_table: partition 1 [700..709] overlaps with partition 0 [512..1511]"},
      {"offset in the tables", 4096, Table(4096, {{1, 0, 511, 10}}), 8,
       "_vpe_verify_partition_table: partition 0 offset 511 overlaps partition tables end 512"},
      {"table size beyond device", 1024, Table(1025, {}), 8,
       "_vpe_verify_partition_table: partition table size 1025 > EEPROM size 1024"},
      {"total beyond device", 1024, Table(1024, {{1, 0, 900, 600}}), 8,
       "_vpe_verify_partition_table: total partitions size 1112 > EEPROM size 1024"},
      {"partition past the end but total fits", 1024, Table(1024, {{1, 0, 1000, 100}}), 0, ""},
      {"device below 512 bytes", 511, Table(511, {}), 8, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    devices_ = Devices{};
    devices_.images.push_back(Bytes(c.device, 0));
    EXPECT_EQ(Init({c.table}), c.result);
    if (*c.message != '\0') {
      EXPECT_TRUE(Logged(c.message)) << Logs();
      EXPECT_TRUE(Logged("vpe_init: invalid default partition table for eeprom 0")) << Logs();
    }
  }
  Bytes bad = Table(4096, {});
  bad[0] = 'X';
  Put32(bad, 252, vpe_checksum(bad.data(), 252));
  devices_ = Devices{};
  devices_.images.push_back(Bytes(4096, 0));
  EXPECT_EQ(Init({bad}), 8);
  EXPECT_TRUE(Logged("_vpe_verify_partition_table: invalid partition table id")) << Logs();
  EXPECT_EQ(vpe_init(0, defaults_.data(), LogLine, Size, Read, Write, Now, TimeOut, nullptr,
                     buffer_.data()),
            8);
}

TEST_F(VpeTest, AccessBeyondTheDeviceFailsInTheCallback) {
  const Bytes table = Table(1024, {{1, false, 1000, 100}});
  Device(1024, table, table);
  ASSERT_EQ(Init({table}), 0);
  std::uint8_t data[22] = {};
  EXPECT_EQ(vpe_read(0, 5, 0, 20, 0, data), 0);
  EXPECT_EQ(vpe_read(0, 5, 0, 22, 10, data), 33);           // the device ends at 1024
  EXPECT_EQ(vpe_read(0, 5, 0, 22, 4294967280u, data), 33);  // no wrap-around
  EXPECT_EQ(vpe_read(0, 5, 1, 1, 0, data), 8);
  EXPECT_EQ(vpe_read(1, 5, 0, 1, 0, data), 8);
}

class VpeTagTest : public VpeTest {
 protected:
  void SetUp() override {
    VpeTest::SetUp();
    const Bytes table = Table(2048, kLayout);
    Device(2048, table, table);
    ASSERT_EQ(Init({table}), 0);
  }
  Bytes& Image() { return devices_.images[0]; }
};

TEST_F(VpeTagTest, TagsGrowDownFromThePartitionEnd) {
  vpe_partition_info info{};
  ASSERT_EQ(vpe_get_partition_info(0, 5, 2, &info), 0);
  EXPECT_EQ(info.valid_partition_header, 0);  // never formatted
  EXPECT_EQ(vpe_append_tag(0, 5, 2, 9, 4), 39);
  EXPECT_EQ(vpe_format_partition(0, 5, 3), 33);
  EXPECT_TRUE(Logged("vpe_format_partition: partition too small to format (35 bytes, need 36)"));
  EXPECT_EQ(vpe_format_partition(0, 5, 0), 32);
  EXPECT_EQ(vpe_append_tag(0, 5, 0, 9, 4), 32);
  ASSERT_EQ(vpe_format_partition(0, 5, 1), 0);
  ASSERT_EQ(vpe_format_partition(0, 5, 2), 0);

  // The 36-byte partition holds one 4-byte tag: header at 24, data at 32.
  ASSERT_EQ(vpe_get_partition_info(0, 5, 1, &info), 0);
  EXPECT_EQ(info.available_tag_data_size, 4u);
  EXPECT_EQ(info.valid_partition_header, 1);
  EXPECT_EQ(vpe_append_tag(0, 5, 1, 0x0101, 0), 0);
  vpe_tag_info tag{};
  ASSERT_EQ(vpe_get_tag_info(0, 5, 1, 0x0101, &tag), 0);
  EXPECT_EQ(tag.size, 4);
  EXPECT_EQ(tag.offset, 24u);
  EXPECT_EQ(tag.checksum, 0u);
  ASSERT_EQ(vpe_get_partition_info(0, 5, 1, &info), 0);
  EXPECT_EQ(info.used_tags, 1);
  EXPECT_EQ(info.available_tag_data_size, 0u);
  EXPECT_EQ(vpe_append_tag(0, 5, 1, 0x0102, 1), 33);

  // 200 bytes: 200 - 32 free; sizes round up to 4.
  const struct {
    std::uint16_t id, size, rounded;
    std::uint32_t offset;
    int result;
  } kAppends[] = {
      {1, 5, 8, 200 - 8 - 8, 0},
      {2, 0, 4, 184 - 4 - 8, 0},
      {1, 4, 0, 0, 37},    // exists
      {3, 200, 0, 0, 33},  // more than is left
  };
  for (const auto& c : kAppends) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(vpe_append_tag(0, 5, 2, c.id, c.size), c.result);
    if (c.result == 0) {
      ASSERT_EQ(vpe_get_tag_info(0, 5, 2, c.id, &tag), 0);
      EXPECT_EQ(tag.size, c.rounded);
      EXPECT_EQ(tag.offset, c.offset);
    }
  }
  ASSERT_EQ(vpe_get_partition_info(0, 5, 2, &info), 0);
  EXPECT_EQ(info.available_tag_data_size, 200u - 16 * 2 - 32 - 8 - 4);
  ASSERT_EQ(vpe_get_tag_info_num(0, 5, 2, 1, &tag), 0);
  EXPECT_EQ(tag.tag_id, 2);
  EXPECT_EQ(vpe_get_tag_info_num(0, 5, 2, 2, &tag), 8);
  EXPECT_EQ(vpe_get_tag_info(0, 5, 2, 77, &tag), 35);

  // Tag data: bounds, contents and checksum.
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  std::uint8_t out[22] = {};
  EXPECT_EQ(vpe_write_tag(0, 5, 2, 2, 3, 2, abc), 34);
  EXPECT_EQ(vpe_write_tag(0, 5, 2, 2, 3, 1, abc), 0);
  EXPECT_EQ(vpe_read_tag(0, 5, 2, 2, 3, 2, out), 34);
  ASSERT_EQ(vpe_read_tag(0, 5, 2, 2, 4, 0, out), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 'a', 'b', 'c'}));
  ASSERT_EQ(vpe_get_tag_info(0, 5, 2, 2, &tag), 0);
  EXPECT_EQ(tag.checksum, std::uint32_t{'a' + 'b' + 'c'});

  // Raw access: tagged partitions read, never written.
  EXPECT_EQ(vpe_write(0, 5, 2, 1, 0, abc), 32);
  EXPECT_EQ(vpe_read(0, 5, 2, 4, 0, out), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{'P', 'H', 'D', '1'}));
  EXPECT_EQ(vpe_write(0, 5, 0, 3, 97, abc), 0);
  EXPECT_EQ(vpe_write(0, 5, 0, 3, 98, abc), 33);
  EXPECT_EQ(Bytes(Image().begin() + 609, Image().begin() + 612), (Bytes{'a', 'b', 'c'}));
}

TEST_F(VpeTagTest, DamageBehindTheLibrarysBackIsDetected) {
  ASSERT_EQ(vpe_format_partition(0, 5, 2), 0);
  ASSERT_EQ(vpe_append_tag(0, 5, 2, 1, 8), 0);
  ASSERT_EQ(vpe_append_tag(0, 5, 2, 2, 8), 0);
  vpe_tag_info tag{};
  ASSERT_EQ(vpe_get_tag_info(0, 5, 2, 1, &tag), 0);
  const std::size_t start = 648;
  std::uint8_t out[22];
  const std::uint8_t one = 1;

  Image()[start + tag.offset + 8 + 3] ^= 0x10;  // a data byte of tag 1
  EXPECT_EQ(vpe_read_tag(0, 5, 2, 1, 1, 0, out), 36);
  EXPECT_EQ(vpe_write_tag(0, 5, 2, 1, 1, 0, &one), 36);
  EXPECT_EQ(vpe_get_tag_info(0, 5, 2, 1, &tag), 0);
  Image()[start + tag.offset + 8 + 3] ^= 0x10;
  EXPECT_EQ(vpe_read_tag(0, 5, 2, 1, 1, 0, out), 0);

  Image()[start + 16 + 8 * 1 + 6] ^= 0xFF;  // directory entry 1's checksum
  EXPECT_EQ(vpe_get_tag_info_num(0, 5, 2, 1, &tag), 40);
  EXPECT_EQ(vpe_get_tag_info(0, 5, 2, 2, &tag), 35);
  EXPECT_EQ(vpe_append_tag(0, 5, 2, 3, 4), 40);
  Image()[start + 16 + 8 * 1 + 6] ^= 0xFF;

  Image()[start + 5] ^= 1;  // the header's partition_size
  vpe_partition_info info{};
  ASSERT_EQ(vpe_get_partition_info(0, 5, 2, &info), 0);
  EXPECT_EQ(info.tagged, 1);
  EXPECT_EQ(info.valid_partition_header, 0);
  EXPECT_EQ(info.used_tags, 0);
  EXPECT_EQ(info.available_tag_data_size, 0u);
  EXPECT_EQ(vpe_read_tag(0, 5, 2, 1, 1, 0, out), 39);
}

TEST_F(VpeTagTest, ANewTagStaysInvisibleUntilTheHeaderIsWritten) {
  ASSERT_EQ(vpe_format_partition(0, 5, 2), 0);
  devices_.fail_write_at = 648;  // the partition header
  EXPECT_EQ(vpe_append_tag(0, 5, 2, 1, 8), 6);
  devices_.fail_write_at = ~0ull;
  vpe_tag_info tag{};
  EXPECT_EQ(vpe_get_tag_info(0, 5, 2, 1, &tag), 35);
  EXPECT_EQ(vpe_append_tag(0, 5, 2, 1, 8), 0);
  EXPECT_EQ(vpe_get_tag_info(0, 5, 2, 1, &tag), 0);
}

TEST_F(VpeTagTest, LocksHoldUntilTheirTimeOutAndSurviveFormat) {
  devices_.now = 1000;
  ASSERT_EQ(vpe_lock(0, 5, 1, 1000), 0);
  std::uint8_t out[4];
  const Bytes before = Image();
  devices_.now = 2000;  // exactly the time-out: still held
  EXPECT_EQ(vpe_read(0, 6, 1, 1, 0, out), 1);
  EXPECT_EQ(vpe_format_partition(0, 6, 1), 1);
  EXPECT_EQ(vpe_format_eeprom(0, 6), 1);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(vpe_read(0, 6, 2, 1, 0, out), 0);  // other partitions are free
  EXPECT_EQ(vpe_read(0, 5, 1, 1, 0, out), 0);  // the owner is never refused
  EXPECT_TRUE(devices_.time_outs.empty());

  devices_.now = 2001;
  EXPECT_EQ(vpe_read(0, 6, 1, 1, 0, out), 0);
  EXPECT_EQ(devices_.time_outs, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{0, 1}}));
  EXPECT_EQ(vpe_read(0, 7, 1, 1, 0, out), 0);
  EXPECT_EQ(devices_.time_outs.size(), 1u);

  // A time-out of 0 holds only within the same millisecond.
  ASSERT_EQ(vpe_lock(0, 6, 0, 0), 0);
  EXPECT_EQ(vpe_read(0, 5, 0, 1, 0, out), 1);
  devices_.now += 1;
  EXPECT_EQ(vpe_read(0, 5, 0, 1, 0, out), 0);

  // The owner formats; the lock stays.
  ASSERT_EQ(vpe_lock(0, 5, 2, 60000), 0);
  EXPECT_EQ(vpe_format_eeprom(0, 5), 0);
  EXPECT_EQ(vpe_read(0, 6, 2, 1, 0, out), 1);
  EXPECT_EQ(vpe_unlock(0, 5, 2), 0);
  EXPECT_EQ(vpe_read(0, 6, 2, 1, 0, out), 0);
}

TEST_F(VpeTest, FormatEepromMakesAnInvalidDeviceValid) {
  const Bytes table = Table(4096, kLayout);
  devices_.images.push_back(Bytes(4096, 0xFF));
  ASSERT_EQ(Init({table}), 0);
  vpe_partition_info info{};
  EXPECT_EQ(vpe_get_partition_info(0, 5, 0, &info), 38);
  EXPECT_EQ(vpe_partition_count(0), 0u);
  EXPECT_EQ(vpe_format_eeprom(0, 5), 0);
  EXPECT_EQ(vpe_partition_count(0), 4u);
  const Bytes& image = devices_.images[0];
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 256), table);
  EXPECT_EQ(Bytes(image.begin() + 256, image.begin() + 512), table);
  EXPECT_EQ(Bytes(image.begin() + 612, image.begin() + 628), Bytes(16, 0));
  EXPECT_EQ(image[512], 0xFF);  // untagged partitions keep their bytes
  ASSERT_EQ(vpe_get_partition_info(0, 5, 1, &info), 0);
  EXPECT_EQ(info.valid_partition_header, 0);
  EXPECT_EQ(vpe_partition_count(1), 0u);
  EXPECT_TRUE(Logged("vpe_partition_count: eeprom_index 1 >= eeprom_count 1"));
}

TEST_F(VpeTest, WithoutAClockLocksHoldUntilUnlocked) {
  const Bytes table = Table(2048, kLayout);
  Device(2048, table, table);
  defaults_ = table;
  buffer_.assign(vpe_buffer_size(1), 0);
  ASSERT_EQ(vpe_init(1, defaults_.data(), LogLine, Size, Read, Write, nullptr, TimeOut, nullptr,
                     buffer_.data()),
            0);
  std::uint8_t out[1];
  ASSERT_EQ(vpe_lock(0, 5, 0, 0), 0);
  EXPECT_EQ(vpe_read(0, 6, 0, 1, 0, out), 1);
  EXPECT_EQ(vpe_unlock(0, 5, 0), 0);
  EXPECT_EQ(vpe_read(0, 6, 0, 1, 0, out), 0);
}

TEST_F(VpeTest, APartitionBeyondSixteenBitOffsetsIsNotFormatted) {
  const Bytes table = Table(0x20000, {{65, true, 512, 0x10000}});
  Device(0x20000, table, table);
  ASSERT_EQ(Init({table}), 0);
  EXPECT_EQ(vpe_format_partition(0, 5, 0), 33);
  EXPECT_TRUE(
      Logged("vpe_format_partition: partition too large to format (65536 bytes, at "
             "most 65535)"))
      << Logs();
}

// The independent reader and writer, run as /usr/bin/python3.
std::string RunPython(const std::string& arguments) {
  const std::string command = std::string(TAVIK_PYTHON) + " " + VPE_IMAGE_PY + " " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  return ::pclose(pipe) == 0 ? out : "failed: " + out;
}

TEST_F(VpeTagTest, AnIndependentReaderReadsWhatTheLibraryWrote) {
  ASSERT_EQ(vpe_format_partition(0, 5, 2), 0);
  ASSERT_EQ(vpe_append_tag(0, 5, 2, 0x1234, 6), 0);
  ASSERT_EQ(vpe_append_tag(0, 5, 2, 7, 4), 0);
  const std::uint8_t data[] = {1, 2, 3, 250, 251};
  ASSERT_EQ(vpe_write_tag(0, 5, 2, 0x1234, 5, 3, data), 0);
  const std::string path = ::testing::TempDir() + "vpe-written.img";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Image().data()),
             static_cast<std::streamsize>(Image().size()));
  EXPECT_EQ(RunPython("dump " + path),
            "table location=7 size=2048 version=0.3\n"
            "partition 0 id=1 untagged offset=512 size=100\n"
            "partition 1 id=67 tagged offset=612 size=36 unformatted\n"
            "partition 2 id=65 tagged offset=648 size=200 used_tags=2\n"
            "tag 4660 size=8 offset=184 data=000000010203fafb\n"
            "tag 7 size=4 offset=172 data=00000000\n"
            "partition 3 id=2 tagged offset=848 size=35 unformatted\n");
}

TEST_F(VpeTest, TheLibraryOpensWhatAnIndependentWriterMade) {
  const std::string path = ::testing::TempDir() + "vpe-made.img";
  ASSERT_EQ(
      RunPython("make " + path + " 4096 600:300:65:t 1000:40:1:u tag=0x0501:68656c6c6f tag=9:00"),
      "");
  std::ifstream in(path, std::ios::binary);
  devices_.images.push_back(Bytes(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(devices_.images[0].size(), 4096u);
  // The default table differs: the device's own copies are taken.
  ASSERT_EQ(Init({Table(4096, {{3, false, 512, 16}})}), 0) << Logs();
  EXPECT_EQ(vpe_partition_count(0), 2u);
  vpe_partition_info info{};
  ASSERT_EQ(vpe_get_partition_info(0, 5, 0, &info), 0);
  EXPECT_EQ(info.partition_id, 65);
  EXPECT_EQ(info.used_tags, 2);
  EXPECT_EQ(info.available_tag_data_size, 300u - 32 - 32 - 8 - 4);
  std::uint8_t out[8] = {};
  ASSERT_EQ(vpe_read_tag(0, 5, 0, 0x0501, 5, 0, out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "hello");
  vpe_tag_info tag{};
  ASSERT_EQ(vpe_get_tag_info_num(0, 5, 0, 1, &tag), 0);
  EXPECT_EQ(tag.tag_id, 9);
  EXPECT_EQ(tag.size, 4);
  ASSERT_EQ(vpe_append_tag(0, 5, 0, 10, 4), 0);
}

}  // namespace
