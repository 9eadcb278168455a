#include "tavik/pemberk/Buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/BasicMemoryHandle.h"
#include "tavik/pemberk/IBufferData.h"

namespace tavik::pemberk {
namespace {

using testing::CountingHandle;
using testing::ExceptionText;

constexpr std::uint32_t kN = 100;
constexpr const char* kOutside =
    "Tried to create a SubBuffer that extends beyond the current buffer";

TEST(BufferTest, NewBufferViewsTheWholeHandle) {
  std::atomic<int> destroyed{0};
  Buffer buffer(new CountingHandle(kN, &destroyed));
  EXPECT_EQ(buffer.GetLength(), kN);
  EXPECT_TRUE(buffer.IsWritable());
  EXPECT_EQ(buffer.GetTimestamp(), osa::TimeStruct());
  EXPECT_EQ(buffer.GetFormat().GetFormat(), 0u);
  EXPECT_EQ(buffer.GetData(), buffer.GetDataForWrite());
}

TEST(BufferTest, DuplicatesAreReadOnlyWhileBothLive) {
  std::atomic<int> destroyed{0};
  auto* first = new Buffer(new CountingHandle(kN, &destroyed));
  first->GetMetadata().SetValue("seq", 7);
  Buffer* copy = first->Duplicate();
  EXPECT_EQ(copy->GetData(), first->GetData());
  EXPECT_EQ(copy->GetMetadata().GetInt("seq"), 7);
  for (Buffer* b : {first, copy}) {
    EXPECT_FALSE(b->IsWritable());
    EXPECT_EQ(ExceptionText([&] { b->GetDataForWrite(); }),
              "Tried to write to a read-only buffer!");
  }
  delete copy;
  EXPECT_TRUE(first->IsWritable());
  EXPECT_EQ(destroyed, 0);
  delete first;
  EXPECT_EQ(destroyed, 1);
}

TEST(BufferTest, SubBufferBounds) {
  std::atomic<int> destroyed{0};
  Buffer buffer(new CountingHandle(kN, &destroyed));
  const struct {
    std::uint32_t offset;
    std::uint32_t length;
    bool ok;
  } kCases[] = {
      {0, kN, true},      {2, kN - 2, true},       {2, kN - 1, false},      {kN, 0, true},
      {kN + 1, 0, false}, {1, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 2, false}, {kN / 2, kN / 2, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    if (c.ok) {
      std::unique_ptr<Buffer> sub(buffer.CreateSubBuffer(c.offset, c.length));
      EXPECT_EQ(sub->GetLength(), c.length);
      EXPECT_EQ(sub->GetData(), buffer.GetData() + c.offset);
    } else {
      EXPECT_EQ(ExceptionText([&] { delete buffer.CreateSubBuffer(c.offset, c.length); }),
                kOutside);
    }
  }
  std::unique_ptr<Buffer> empty(buffer.CreateSubBuffer(kN));
  EXPECT_EQ(empty->GetLength(), 0u);
  EXPECT_EQ(ExceptionText([&] { delete buffer.CreateSubBuffer(kN + 1); }), kOutside);
  empty.reset();
  EXPECT_TRUE(buffer.IsWritable());
}

TEST(BufferTest, SubBufferOfSubBufferAddsOffsetsAndSharesTheMemory) {
  std::atomic<int> destroyed{0};
  auto* parent = new Buffer(new CountingHandle(kN, &destroyed));
  std::unique_ptr<Buffer> sub(parent->CreateSubBuffer(10));
  std::unique_ptr<Buffer> subsub(sub->CreateSubBuffer(5, 20));
  EXPECT_EQ(subsub->GetData(), parent->GetData() + 15);
  EXPECT_FALSE(parent->IsWritable());
  delete parent;
  sub.reset();
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(subsub->IsWritable());
  subsub.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(BufferTest, ResizeStaysInsideTheMemory) {
  std::atomic<int> destroyed{0};
  Buffer buffer(new CountingHandle(kN, &destroyed));
  buffer.Resize(0);
  EXPECT_EQ(buffer.GetLength(), 0u);
  buffer.Resize(kN);
  EXPECT_EQ(buffer.GetLength(), kN);
  EXPECT_EQ(ExceptionText([&] { buffer.Resize(kN + 1); }),
            "Tried to increase the size of an allocated buffer");
  EXPECT_EQ(buffer.GetLength(), kN);

  std::unique_ptr<Buffer> sub(buffer.CreateSubBuffer(10, 10));
  sub->Resize(kN - 10);  // grows up to the end of the handle
  EXPECT_EQ(ExceptionText([&] { sub->Resize(kN - 9); }),
            "Tried to increase the size of an allocated buffer");
  EXPECT_EQ(sub->GetLength(), kN - 10);
}

class ProducerData : public IBufferData {
 public:
  ProducerData(unsigned phys, unsigned length, int* returned)
      : IBufferData(phys, length), returned_(returned) {}
  ~ProducerData() override { ++*returned_; }

 private:
  int* returned_;
};

TEST(BufferTest, PhysicalOnlyMemoryHasNoPointer) {
  int returned = 0;
  {
    Buffer buffer(new ProducerData(0x1000, kN, &returned));
    EXPECT_EQ(ExceptionText([&] { buffer.GetData(); }), "Could not get a pointer to this buffer");
    std::unique_ptr<Buffer> sub(buffer.CreateSubBuffer(16));
    EXPECT_EQ(sub->GetPhysAddrForRead(), 0x1010u);
    EXPECT_EQ(ExceptionText([&] { sub->GetPhysAddrForWrite(); }),
              "Tried to write to a read-only buffer!");
    EXPECT_TRUE(buffer.IsContiguous());
    EXPECT_FALSE(buffer.IsAddressable());
  }
  EXPECT_EQ(returned, 1);

  unsigned char bytes[8] = {};
  Buffer heap(new core::BasicMemoryHandle(bytes, sizeof bytes));
  EXPECT_EQ(ExceptionText([&] { heap.GetPhysAddrForRead(); }),
            "Could not take the physical address of this buffer");
}

TEST(BufferTest, HandleIsDestroyedWhenConstructionFails) {
  std::atomic<int> destroyed{0};
  EXPECT_EQ(ExceptionText([&] { Buffer b(new CountingHandle(kN, &destroyed, true)); }),
            "length unavailable");
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(
      ExceptionText([&] { Buffer b(new CountingHandle(kN, &destroyed, true), BufferFormat()); }),
      "length unavailable");
  EXPECT_EQ(destroyed, 2);
}

TEST(BufferTest, HandleIsDestroyedOnceWhenCopiesDieOnManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> destroyed{0};
    auto* root = new Buffer(new CountingHandle(kN, &destroyed));
    std::vector<Buffer*> copies;
    for (int i = 0; i < kThreads; ++i) {
      copies.push_back(i % 2 == 0 ? root->Duplicate() : root->CreateSubBuffer(i, 10));
    }
    delete root;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (Buffer* copy : copies) {
      threads.emplace_back([copy, &go] {
        while (!go) {
          std::this_thread::yield();
        }
        // More copies made and dropped on this thread while others drop theirs.
        std::unique_ptr<Buffer> more(copy->Duplicate());
        std::unique_ptr<Buffer> part(copy->CreateSubBuffer(1));
        delete copy;
      });
    }
    go = true;
    for (auto& t : threads) {
      t.join();
    }
    ASSERT_EQ(destroyed, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace tavik::pemberk
