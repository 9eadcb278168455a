#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/ContigMemAllocator.h"
#include "tavik/core/ContigMemHandle.h"
#include "tavik/osa/ContigMemAlloc.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using tavik::osa::ContigMemAlloc;

using testing::ExceptionText;

TEST(ContigMemTest, AllocatorReportsMissingSupport) {
  ASSERT_FALSE(ContigMemAlloc::IsSupported());
  ContigMemAllocator allocator;
  EXPECT_EQ(allocator.GetProps().GetMask(), 6);
  EXPECT_EQ(allocator.GetMaximumAllocationSize(), 0u);
  EXPECT_EQ(ExceptionText([&] { delete allocator.TryAllocate(16); }),
            "ContigMemAlloc not supported on this platform");
  ContigMemAllocator flagged(true);
  EXPECT_EQ(ExceptionText([&] { delete flagged.Allocate(16); }),
            "ContigMemAlloc not supported on this platform");
}

TEST(ContigMemTest, HandleResizesWithinItsCapacity) {
  ContigMemHandle handle(256, 64);
  EXPECT_EQ(handle.GetLength(), 64u);
  handle.Realloc(32);
  EXPECT_EQ(handle.GetLength(), 32u);
  handle.Realloc(64);
  EXPECT_EQ(handle.GetLength(), 64u);
  EXPECT_EQ(ExceptionText([&] { handle.Realloc(65); }),
            "ContigMemHandle: failed to resize to65 (capacity is 64)");
  EXPECT_EQ(handle.GetLength(), 64u);
}

TEST(ContigMemTest, CleanHandleNeedsNoDriver) {
  // On this platform any use of the driver throws, so these prove that a
  // clean handle neither maps nor cleans.
  ContigMemHandle handle(256, 64);
  EXPECT_TRUE(handle.IsAddressable());
  EXPECT_TRUE(handle.IsContiguous());
  EXPECT_FALSE(handle.CleanCpuCache());
  EXPECT_FALSE(handle.ReleaseWritablePtr());
  EXPECT_EQ(handle.GetPhysAddr(), 256u);
  EXPECT_EQ(handle.GetWritablePhysAddr(), 256u);
  EXPECT_THROW(handle.GetPtr(), tavik::osa::Exception);
}

// A driver that maps blocks of the process heap and records what it is asked.
class HeapDriver : public ContigMemAlloc::Driver {
 public:
  unsigned Allocate(unsigned size, bool flag) override {
    blocks.push_back(std::vector<unsigned char>(size));
    last_flag = flag;
    return static_cast<unsigned>(blocks.size()) * 0x1000;
  }
  void Free(unsigned phys_addr) override { freed.push_back(phys_addr); }
  void* MapAddress(unsigned phys_addr, unsigned) override {
    ++maps;
    return blocks.at(phys_addr / 0x1000 - 1).data();
  }
  void UnmapAddress(void*, unsigned) override { ++unmaps; }
  void CleanCpuCache() override { ++cleans; }

  std::vector<std::vector<unsigned char>> blocks;
  std::vector<unsigned> freed;
  bool last_flag = false;
  int maps = 0;
  int unmaps = 0;
  int cleans = 0;
};

class ContigMemDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_shared<HeapDriver>();
    ContigMemAlloc::SetDriver(driver_);
  }
  void TearDown() override { ContigMemAlloc::SetDriver(nullptr); }

  std::shared_ptr<HeapDriver> driver_;
};

TEST_F(ContigMemDriverTest, MapsOnceAndCleansWhileWritten) {
  driver_->blocks.resize(1, std::vector<unsigned char>(64));
  {
    ContigMemHandle handle(0x1000, 64);
    unsigned char* data = handle.GetWritablePtr();
    EXPECT_EQ(data, driver_->blocks[0].data());
    EXPECT_EQ(handle.GetPtr(), data);
    EXPECT_EQ(driver_->maps, 1);
    // The dirty mark stays while the writable pointer is out.
    EXPECT_TRUE(handle.CleanCpuCache());
    EXPECT_TRUE(handle.CleanCpuCache());
    EXPECT_EQ(handle.GetPhysAddr(), 0x1000u);
    EXPECT_EQ(driver_->cleans, 3);
    EXPECT_TRUE(handle.ReleaseWritablePtr());
    EXPECT_FALSE(handle.ReleaseWritablePtr());
    EXPECT_TRUE(handle.CleanCpuCache());
    EXPECT_FALSE(handle.CleanCpuCache());
    EXPECT_EQ(handle.GetWritablePhysAddr(), 0x1000u);
    EXPECT_EQ(driver_->cleans, 4);
  }
  EXPECT_EQ(driver_->unmaps, 1);
  EXPECT_TRUE(driver_->freed.empty());  // Not owned.
}

TEST_F(ContigMemDriverTest, AllocatorHandlesOwnTheirBlocks) {
  ContigMemAllocator allocator(true);
  std::unique_ptr<IMemoryHandle> handle(allocator.Allocate(128));
  EXPECT_TRUE(driver_->last_flag);
  EXPECT_EQ(handle->GetLength(), 128u);
  EXPECT_EQ(handle->GetPhysAddr(), 0x1000u);
  EXPECT_EQ(driver_->maps, 0);
  handle->GetWritablePtr()[127] = 7;
  EXPECT_EQ(driver_->blocks[0][127], 7);
  handle.reset();
  EXPECT_EQ(driver_->unmaps, 1);
  EXPECT_EQ(driver_->freed, std::vector<unsigned>{0x1000u});
  // Unmapped handles are freed without unmapping.
  delete allocator.Allocate(8);
  EXPECT_EQ(driver_->unmaps, 1);
  EXPECT_EQ(driver_->freed, (std::vector<unsigned>{0x1000u, 0x2000u}));
}

}  // namespace
}  // namespace tavik::core
