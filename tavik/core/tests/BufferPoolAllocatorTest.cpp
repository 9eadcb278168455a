#include "tavik/core/BufferPoolAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tavik/core/ContigMemAllocator.h"
#include "tavik/core/StandardHeapAllocator.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using namespace std::chrono_literals;

// A heap allocator that counts its allocations and can be told to give
// nothing or to throw.
class CountingAllocator : public IMemoryAllocator {
 public:
  enum class Mode { kGive, kNull, kThrow };

  AllocatorProps GetProps() const override { return heap_.GetProps(); }
  IMemoryHandle* TryAllocate(unsigned size) override {
    ++calls;
    switch (mode.load()) {
      case Mode::kNull:
        return nullptr;
      case Mode::kThrow:
        throw tavik::osa::Exception(std::string("parent failed"));
      case Mode::kGive:
        break;
    }
    return heap_.TryAllocate(size);
  }

  std::atomic<int> calls{0};
  std::atomic<Mode> mode{Mode::kGive};

 private:
  StandardHeapAllocator heap_{0};
};

// Waits for the future at most `limit`; a pool that blocks for good would
// otherwise hang the test, so the process ends with a failure instead.
template <typename T>
T GetWithin(std::future<T>& future, std::chrono::seconds limit) {
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still blocked after " << limit.count() << " s";
    std::_Exit(1);
  }
  return future.get();
}

TEST(BufferPoolAllocatorTest, HandsOutEachBufferOnceAndReusesTheLastReturned) {
  CountingAllocator parent;
  BufferPoolAllocator pool(&parent, 3, 100, false);
  EXPECT_EQ(pool.GetMaximumAllocationSize(), 100u);
  std::unique_ptr<IMemoryHandle> a(pool.TryAllocate(100));
  std::unique_ptr<IMemoryHandle> b(pool.TryAllocate(100));
  std::unique_ptr<IMemoryHandle> c(pool.TryAllocate(100));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(std::set<const unsigned char*>({a->GetPtr(), b->GetPtr(), c->GetPtr()}).size(), 3u);
  EXPECT_EQ(pool.TryAllocate(100), nullptr);
  EXPECT_EQ(pool.GetMaximumAllocationSize(), 0u);
  const unsigned char* returned = b->GetPtr();
  b.reset();
  EXPECT_EQ(pool.GetMaximumAllocationSize(), 100u);
  std::unique_ptr<IMemoryHandle> again(pool.TryAllocate(50));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetPtr(), returned);
  EXPECT_EQ(parent.calls, 3);
}

TEST(BufferPoolAllocatorTest, HandlesCanOnlyShrink) {
  StandardHeapAllocator heap(0);
  BufferPoolAllocator pool(&heap, 3, 100, false);
  EXPECT_EQ(pool.TryAllocate(101), nullptr);
  std::unique_ptr<IMemoryHandle> handle(pool.TryAllocate(10));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetLength(), 10u);
  EXPECT_TRUE(handle->IsAddressable());
  EXPECT_EQ(handle->GetWritablePtr(), handle->GetPtr());
  handle->Realloc(5);
  EXPECT_EQ(handle->GetLength(), 5u);
  try {
    handle->Realloc(6);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to increase the size of the buffer");
  }
  EXPECT_EQ(handle->GetLength(), 5u);
}

TEST(BufferPoolAllocatorTest, AsksTheParentOncePerRecord) {
  CountingAllocator parent;
  BufferPoolAllocator pool(&parent, 4, 64, true);
  for (int i = 0; i < 1000; ++i) {
    delete pool.Allocate(64);
  }
  EXPECT_EQ(parent.calls, 1);
}

TEST(BufferPoolAllocatorTest, AddsFixedCapacityToTheParentsProperties) {
  StandardHeapAllocator heap(0);
  ContigMemAllocator contig;
  EXPECT_EQ(BufferPoolAllocator(&heap, 1, 8, false).GetProps().GetMask(), 5);
  EXPECT_EQ(BufferPoolAllocator(&contig, 1, 8, true).GetProps().GetMask(), 7);
}

TEST(BufferPoolAllocatorTest, BlockingPoolWaitsForAReturnedBuffer) {
  StandardHeapAllocator heap(0);
  BufferPoolAllocator pool(&heap, 1, 16, true);
  std::unique_ptr<IMemoryHandle> held(pool.TryAllocate(16));
  ASSERT_NE(held, nullptr);
  const unsigned char* buffer = held->GetPtr();
  std::atomic<bool> returned{false};
  auto waiter = std::async(std::launch::async, [&] {
    IMemoryHandle* handle = pool.TryAllocate(16);
    returned = true;
    return handle;
  });
  // No fixed time can prove a wait; this only gives the waiter the chance to
  // return early if it does not block.
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(returned);
  held.reset();
  std::unique_ptr<IMemoryHandle> taken(GetWithin(waiter, 30s));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->GetPtr(), buffer);
}

TEST(BufferPoolAllocatorTest, NoBufferFromTheParentKeepsTheRecordFree) {
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    CountingAllocator parent;
    BufferPoolAllocator pool(&parent, 1, 32, blocking);
    parent.mode = CountingAllocator::Mode::kNull;
    EXPECT_EQ(pool.TryAllocate(32), nullptr);
    parent.mode = CountingAllocator::Mode::kThrow;
    EXPECT_THROW(pool.TryAllocate(32), tavik::osa::Exception);
    // A blocking pool gave its unit back each time: the one buffer is still
    // free and the next call must not wait.
    parent.mode = CountingAllocator::Mode::kGive;
    auto attempt = std::async(std::launch::async, [&] { return pool.TryAllocate(32); });
    std::unique_ptr<IMemoryHandle> handle(GetWithin(attempt, 30s));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(parent.calls, 3);
    handle.reset();
    // And it still counts exactly one buffer.
    auto second = std::async(std::launch::async, [&] { return pool.TryAllocate(32); });
    handle.reset(GetWithin(second, 30s));
    ASSERT_NE(handle, nullptr);
  }
}

TEST(BufferPoolAllocatorTest, ConcurrentUsersNeverShareABuffer) {
  StandardHeapAllocator heap(0);
  constexpr int kBuffers = 4;
  BufferPoolAllocator pool(&heap, kBuffers, 8, true);
  std::mutex mutex;
  std::set<const unsigned char*> live;
  std::atomic<bool> shared{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::unique_ptr<IMemoryHandle> handle(pool.TryAllocate(8));
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!live.insert(handle->GetPtr()).second) {
            shared = true;
          }
        }
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(handle->GetPtr());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(shared);
  // Every buffer came back.
  std::vector<std::unique_ptr<IMemoryHandle>> all;
  for (int i = 0; i < kBuffers; ++i) {
    all.emplace_back(pool.TryAllocate(8));
    ASSERT_NE(all.back(), nullptr);
  }
  EXPECT_EQ(pool.GetMaximumAllocationSize(), 0u);
}

}  // namespace
}  // namespace tavik::core
