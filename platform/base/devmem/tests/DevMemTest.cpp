#include "tavik/platform/devmem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(DevMemTest, WrittenRegistersSurviveUnmapAndReadBack) {
  const int fd = devmem_open("/dev/mem", O_RDWR | O_SYNC);
  ASSERT_GE(fd, 0);
  void* p = devmem_map(fd, 0x4c000000, 4096);
  ASSERT_NE(p, MAP_FAILED);
  auto* regs = static_cast<volatile uint32_t*>(p);
  regs[0x54 / 4] = 0x00FEFE20;
  regs[0x120 / 4] = 0x305;
  EXPECT_EQ(devmem_unmap(p, 4096), 0);
  EXPECT_EQ(devmem_close(fd), 0);
  EXPECT_EQ(devmem_sim_read32(0x4c000054), 0x00FEFE20u);
  EXPECT_EQ(devmem_sim_read32(0x4c000120), 0x305u);
  EXPECT_EQ(devmem_sim_read32(0x4c000100), 0u);

  const int again = devmem_open("/dev/mem", O_RDWR);
  auto* view = static_cast<uint32_t*>(devmem_map(again, 0x4c000000, 4096));
  ASSERT_NE(static_cast<void*>(view), MAP_FAILED);
  EXPECT_EQ(view[0x54 / 4], 0x00FEFE20u);
  // A wider window over the same base keeps what was written.
  EXPECT_EQ(devmem_unmap(view, 4096), 0);
  auto* wide = static_cast<uint32_t*>(devmem_map(again, 0x4c000000, 3 * 4096));
  ASSERT_NE(static_cast<void*>(wide), MAP_FAILED);
  EXPECT_EQ(wide[0x120 / 4], 0x305u);
  wide[(2 * 4096 + 8) / 4] = 7;
  EXPECT_EQ(devmem_sim_read32(0x4c002008), 7u);
  EXPECT_EQ(devmem_unmap(wide, 3 * 4096), 0);
  EXPECT_EQ(devmem_close(again), 0);
  EXPECT_EQ(devmem_sim_open_mappings(), 0u);
  EXPECT_EQ(devmem_sim_open_descriptors(), 0u);
}

TEST(DevMemTest, RefusesWhatTheDeviceWouldRefuse) {
  errno = 0;
  EXPECT_EQ(devmem_open("/etc/passwd", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(devmem_open(nullptr, O_RDWR), -1);
  EXPECT_EQ(devmem_map(12345, 0x48100000, 4096), MAP_FAILED);
  EXPECT_EQ(errno, EBADF);
  const int fd = devmem_open("/dev/cmem", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(devmem_map(fd, 0x48100004, 4096), MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(devmem_map(fd, 0x48100000, 0), MAP_FAILED);
  int local = 0;
  EXPECT_EQ(devmem_unmap(&local, 4), -1);
  EXPECT_EQ(devmem_close(fd), 0);
  EXPECT_EQ(devmem_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
