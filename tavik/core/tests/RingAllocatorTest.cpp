#include "tavik/core/RingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tavik/core/BasicMemoryHandle.h"
#include "tavik/core/StandardHeapMemoryHandle.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

class RingAllocatorTest : public ::testing::Test {
 protected:
  RingAllocatorTest() : ring_(new BasicMemoryHandle(memory_, 1000), true) {}

  // Offset of a block in the storage.
  unsigned Start(const std::unique_ptr<IMemoryHandle>& handle) const {
    return static_cast<unsigned>(handle->GetPtr() - memory_);
  }
  std::unique_ptr<IMemoryHandle> Allocate(unsigned size) {
    return std::unique_ptr<IMemoryHandle>(ring_.TryAllocate(size));
  }

  unsigned char memory_[1000] = {};
  RingAllocator ring_;
};

TEST_F(RingAllocatorTest, WrapsWhenTheTailIsTooSmall) {
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 1000u);
  auto first = Allocate(400);
  auto second = Allocate(400);
  EXPECT_EQ(Start(first), 0u);
  EXPECT_EQ(Start(second), 400u);
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 200u);
  EXPECT_EQ(Allocate(300), nullptr);
  first.reset();
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 400u);
  auto wrapped = Allocate(300);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(Start(wrapped), 0u);
  // Behind the wrapped block only the gap up to the block at 400 is left.
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 100u);

  // Deleting the newest block right after the wrap: allocation continues
  // behind the block with the highest start.
  wrapped.reset();
  auto small = Allocate(200);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(Start(small), 800u);
  small.reset();
  auto large = Allocate(300);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(Start(large), 0u);
}

TEST_F(RingAllocatorTest, ShrinkingTheNewestBlockFreesItsTail) {
  auto block = Allocate(600);
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 400u);
  block->Realloc(100);
  EXPECT_EQ(block->GetLength(), 100u);
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 900u);
  auto next = Allocate(900);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Start(next), 100u);
  try {
    block->Realloc(101);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to expand memory block");
  }
}

TEST_F(RingAllocatorTest, BlocksForwardToTheStorage) {
  auto block = Allocate(10);
  auto other = Allocate(20);
  EXPECT_TRUE(other->IsAddressable());
  EXPECT_FALSE(other->IsContiguous());
  EXPECT_EQ(other->GetWritablePtr(), memory_ + 10);
  EXPECT_EQ(ring_.GetProps().GetMask(),
            AllocatorProps::kFixedCapacity | AllocatorProps::kAddressable);
}

TEST(RingAllocatorPropsTest, FollowStorageAndOwnership) {
  RingAllocator physical(new BasicMemoryHandle(0x8000, 100), true);
  EXPECT_EQ(physical.GetProps().GetMask(),
            AllocatorProps::kFixedCapacity | AllocatorProps::kContiguous);
  std::unique_ptr<IMemoryHandle> block(physical.TryAllocate(30));
  std::unique_ptr<IMemoryHandle> second(physical.TryAllocate(30));
  EXPECT_EQ(second->GetPhysAddr(), 0x8000u + 30);
  EXPECT_EQ(second->GetPtr(), nullptr);
  second.reset();
  block.reset();

  // Storage not owned stays usable after the ring is gone.
  StandardHeapMemoryHandle storage(64u);
  { RingAllocator ring(&storage, false); }
  EXPECT_EQ(storage.GetLength(), 64u);

  try {
    RingAllocator none(nullptr, true);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "storage was NULL");
  }
}

TEST_F(RingAllocatorTest, BlocksNeverOverlapWhateverTheOrderOfRelease) {
  std::mt19937 random(42);
  std::vector<std::unique_ptr<IMemoryHandle>> live;
  int granted = 0;
  for (int step = 0; step < 20000; ++step) {
    if (!live.empty() && random() % 2 == 0) {
      live.erase(live.begin() + static_cast<long>(random() % live.size()));
    } else {
      const unsigned size = 1 + random() % 300;
      const unsigned maximum = ring_.GetMaximumAllocationSize();
      std::unique_ptr<IMemoryHandle> block(ring_.TryAllocate(size));
      ASSERT_EQ(block != nullptr, size <= maximum) << "step " << step;
      if (block) {
        ++granted;
        live.push_back(std::move(block));
      }
    }
    std::vector<std::pair<unsigned, unsigned>> spans;
    for (const auto& block : live) {
      spans.emplace_back(Start(block), Start(block) + block->GetLength());
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      ASSERT_LE(spans[i].second, 1000u) << "step " << step;
      if (i > 0) {
        ASSERT_LE(spans[i - 1].second, spans[i].first) << "step " << step;
      }
    }
  }
  EXPECT_GT(granted, 1000);
  live.clear();
  EXPECT_EQ(ring_.GetMaximumAllocationSize(), 1000u);
}

}  // namespace
}  // namespace tavik::core
