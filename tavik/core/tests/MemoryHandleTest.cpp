#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "tavik/core/AllocationException.h"
#include "tavik/core/AllocatorException.h"
#include "tavik/core/AllocatorProps.h"
#include "tavik/core/BasicMemoryHandle.h"
#include "tavik/core/ForwardMemoryHandle.h"
#include "tavik/core/IMemoryAllocator.h"
#include "tavik/core/StandardHeapAllocator.h"
#include "tavik/core/StandardHeapMemoryHandle.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using testing::ExceptionText;

TEST(MemoryHandleTest, PropsSupportRequiredAndForbiddenBits) {
  const AllocatorProps props(6);
  const struct {
    int required;
    int forbidden;
    bool expected;
  } kCases[] = {
      {4, 0, true}, {1, 0, false}, {4, 2, false}, {4, 1, true},
      {6, 1, true}, {7, 0, false}, {0, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.required << "/" << c.forbidden);
    EXPECT_EQ(props.Supports(c.required, c.forbidden), c.expected);
    if (c.forbidden == 0) {
      EXPECT_EQ(props.Supports(c.required), c.expected);
    }
  }
  const AllocatorProps added = props.Add(AllocatorProps::kFixedCapacity);
  EXPECT_EQ(added.GetMask(), 7);
  EXPECT_EQ(props.GetMask(), 6);
}

TEST(MemoryHandleTest, HeapAllocatorClearsWhenAskedAndReportsItsKind) {
  constexpr unsigned kSize = 4096;
  // Leave a dirty block behind that the clearing allocation may get again.
  void* dirty = std::malloc(kSize);
  std::memset(dirty, 0xA5, kSize);
  std::free(dirty);
  StandardHeapAllocator clearing(StandardHeapAllocator::kClearMemory);
  std::unique_ptr<IMemoryHandle> handle(clearing.TryAllocate(kSize));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->GetLength(), kSize);
  for (unsigned i = 0; i < kSize; ++i) {
    ASSERT_EQ(handle->GetPtr()[i], 0) << i;
  }
  StandardHeapAllocator plain(0);
  for (const StandardHeapAllocator* allocator : {&clearing, &plain}) {
    EXPECT_EQ(allocator->GetProps().GetMask(), AllocatorProps::kAddressable);
    EXPECT_EQ(allocator->GetMaximumAllocationSize(), 0u);
  }
}

TEST(MemoryHandleTest, HeapHandleHasOnlyACpuPointer) {
  StandardHeapAllocator allocator(0);
  std::unique_ptr<IMemoryHandle> handle(allocator.Allocate(16));
  EXPECT_TRUE(handle->IsAddressable());
  EXPECT_EQ(handle->GetPtr(), handle->GetWritablePtr());
  EXPECT_FALSE(handle->IsContiguous());
  EXPECT_EQ(handle->GetPhysAddr(), 0u);
  EXPECT_EQ(handle->GetWritablePhysAddr(), 0u);
  EXPECT_FALSE(handle->ReleaseWritablePtr());
  EXPECT_FALSE(handle->CleanCpuCache());
}

TEST(MemoryHandleTest, HeapHandleReallocKeepsBytes) {
  std::unique_ptr<IMemoryHandle> handle(StandardHeapMemoryHandle::Allocate(4, false));
  std::memcpy(handle->GetWritablePtr(), "abcd", 4);
  handle->Realloc(100000);
  EXPECT_EQ(handle->GetLength(), 100000u);
  EXPECT_EQ(std::memcmp(handle->GetPtr(), "abcd", 4), 0);
  handle->Realloc(2);
  EXPECT_EQ(handle->GetLength(), 2u);
  EXPECT_EQ(std::memcmp(handle->GetPtr(), "ab", 2), 0);
  const unsigned char* before = handle->GetPtr();
  EXPECT_EQ(ExceptionText([&] { handle->Realloc(0); }), "Tried to realloc to zero size");
  EXPECT_EQ(handle->GetLength(), 2u);
  EXPECT_EQ(handle->GetPtr(), before);
}

// With the address space limited, the heap refuses large blocks whatever the
// machine's overcommit policy; runs in a child process.
bool HeapRefusesHugeBlocks() {
  const rlimit limit = {512u << 20, 512u << 20};
  setrlimit(RLIMIT_AS, &limit);
  constexpr unsigned kHuge = 1u << 30;
  bool ok = ExceptionText([] { delete StandardHeapMemoryHandle::Allocate(kHuge, true); }) ==
            "Insufficient space";
  try {
    delete StandardHeapMemoryHandle::Allocate(kHuge, false);
    ok = false;
  } catch (const AllocatorException&) {
  }
  std::unique_ptr<IMemoryHandle> handle(StandardHeapMemoryHandle::Allocate(8, false));
  std::memcpy(handle->GetWritablePtr(), "12345678", 8);
  ok = ok && ExceptionText([&] { handle->Realloc(kHuge); }) == "realloc failed";
  return ok && handle->GetLength() == 8u && std::memcmp(handle->GetPtr(), "12345678", 8) == 0;
}

TEST(MemoryHandleDeathTest, HeapHandleReportsExhaustedHeap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(HeapRefusesHugeBlocks() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryHandleTest, HeapHandleTakesOwnershipOfAMallocBlock) {
  void* block = std::malloc(10);
  std::unique_ptr<IMemoryHandle> handle(new StandardHeapMemoryHandle(block, 10));
  EXPECT_EQ(handle->GetPtr(), block);
  EXPECT_EQ(handle->GetLength(), 10u);
  std::unique_ptr<IMemoryHandle> sized(new StandardHeapMemoryHandle(32u));
  EXPECT_TRUE(sized->IsAddressable());
  EXPECT_EQ(sized->GetLength(), 32u);
}

TEST(MemoryHandleTest, BasicHandleShrinksButNeverGrows) {
  unsigned char memory[100];
  BasicMemoryHandle handle(memory, 100);
  EXPECT_EQ(handle.GetPtr(), memory);
  EXPECT_FALSE(handle.IsContiguous());
  handle.Realloc(60);
  EXPECT_EQ(handle.GetLength(), 60u);
  handle.Realloc(60);
  EXPECT_EQ(ExceptionText([&] { handle.Realloc(100); }),
            "BasicMemoryHandle::Realloc(): Failed to expand buffer");
  EXPECT_EQ(handle.GetLength(), 60u);
}

TEST(MemoryHandleTest, BasicHandleKinds) {
  unsigned char memory[8];
  const BasicMemoryHandle physical(0x1000, 64);
  EXPECT_FALSE(physical.IsAddressable());
  EXPECT_TRUE(physical.IsContiguous());
  EXPECT_EQ(physical.GetPtr(), nullptr);
  EXPECT_EQ(physical.GetPhysAddr(), 0x1000u);
  BasicMemoryHandle both(memory, 0x2000, 8);
  EXPECT_TRUE(both.IsAddressable());
  EXPECT_TRUE(both.IsContiguous());
  EXPECT_EQ(both.GetWritablePtr(), memory);
  EXPECT_EQ(both.GetWritablePhysAddr(), 0x2000u);
  EXPECT_FALSE(both.ReleaseWritablePtr());
  EXPECT_FALSE(both.CleanCpuCache());
}

TEST(MemoryHandleTest, BasicHandleRejectsMissingAddresses) {
  unsigned char memory[8];
  EXPECT_EQ(ExceptionText([] { BasicMemoryHandle(nullptr, 8u); }), "pData was NULL");
  // The pointer is checked before the physical address.
  EXPECT_EQ(ExceptionText([] { BasicMemoryHandle(nullptr, 0u, 8u); }), "pData was NULL");
  EXPECT_EQ(ExceptionText([&] { BasicMemoryHandle(memory, 0u, 8u); }), "physAddr was 0");
  EXPECT_EQ(ExceptionText([] { BasicMemoryHandle(0u, 8u); }), "physAddr was 0");
}

// Counts its destructions and answers every slot distinctly.
class ProbeHandle : public IMemoryHandle {
 public:
  explicit ProbeHandle(int* destroyed) : destroyed_(destroyed) {}
  ~ProbeHandle() override { ++*destroyed_; }
  bool IsAddressable() const override { return true; }
  const unsigned char* GetPtr() const override { return memory_; }
  unsigned char* GetWritablePtr() override { return memory_ + 1; }
  bool IsContiguous() const override { return true; }
  std::uint32_t GetPhysAddr() const override { return 0x100; }
  std::uint32_t GetWritablePhysAddr() override { return 0x200; }
  std::uint32_t GetLength() const override { return length_; }
  void Realloc(unsigned new_length) override { length_ = new_length; }
  bool ReleaseWritablePtr() override { return true; }
  bool CleanCpuCache() const override { return true; }

 private:
  int* destroyed_;
  unsigned char memory_[4] = {};
  unsigned length_ = 4;
};

TEST(MemoryHandleTest, ForwardHandleForwardsEverySlot) {
  int destroyed = 0;
  ProbeHandle inner(&destroyed);
  {
    ForwardMemoryHandle forward(&inner, false);
    EXPECT_TRUE(forward.IsAddressable());
    EXPECT_EQ(forward.GetPtr(), inner.GetPtr());
    EXPECT_EQ(forward.GetWritablePtr(), inner.GetWritablePtr());
    EXPECT_TRUE(forward.IsContiguous());
    EXPECT_EQ(forward.GetPhysAddr(), 0x100u);
    EXPECT_EQ(forward.GetWritablePhysAddr(), 0x200u);
    forward.Realloc(3);
    EXPECT_EQ(forward.GetLength(), 3u);
    EXPECT_TRUE(forward.ReleaseWritablePtr());
    EXPECT_TRUE(forward.CleanCpuCache());
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(inner.GetLength(), 3u);
}

TEST(MemoryHandleTest, ForwardHandleDeletesOnlyWhatItOwns) {
  int destroyed = 0;
  delete new ForwardMemoryHandle(new ProbeHandle(&destroyed), true);
  EXPECT_EQ(destroyed, 1);
}

class NullAllocator : public IMemoryAllocator {
 public:
  AllocatorProps GetProps() const override { return AllocatorProps(0); }
  IMemoryHandle* TryAllocate(unsigned) override { return nullptr; }
};

TEST(MemoryHandleTest, AllocateTurnsNullIntoAnException) {
  NullAllocator allocator;
  EXPECT_EQ(ExceptionText([&] { allocator.Allocate(1); }), "Allocation failed!");
}

TEST(MemoryHandleTest, AllocationExceptionKeepsItsSizeWhenCopied) {
  const AllocationException sized(123);
  EXPECT_STREQ(sized.what(), "Out Of Memory");
  AllocationException copy(sized);
  EXPECT_EQ(copy.GetAllocSize(), 123u);
  AllocationException assigned("other", 5);
  assigned = sized;
  EXPECT_EQ(assigned.GetAllocSize(), 123u);
  EXPECT_STREQ(assigned.what(), "Out Of Memory");
  const AllocationException custom("no room", 9);
  EXPECT_STREQ(custom.what(), "no room");
  EXPECT_EQ(custom.GetAllocSize(), 9u);
}

}  // namespace
}  // namespace tavik::core
