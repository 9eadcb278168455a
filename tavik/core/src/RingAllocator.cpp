#include "tavik/core/RingAllocator.h"

#include <algorithm>
#include <list>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::core {

class RingAllocator::RingAllocatorImpl {
 public:
  class Handle;
  using BlockList = std::list<Handle*>;

  // One block of the storage; deleting it gives the block back to the ring.
  class Handle : public IMemoryHandle {
   public:
    Handle(RingAllocatorImpl* ring, std::uint32_t start, std::uint32_t length)
        : ring_(ring), start_(start), length_(length) {}
    ~Handle() override {
      try {
        ring_->Free(this);
      } catch (...) {
        // Deleting a handle never throws; the ring's mutex cannot fail here.
      }
    }

    bool IsAddressable() const override { return ring_->storage->IsAddressable(); }
    const unsigned char* GetPtr() const override {
      const unsigned char* base = ring_->storage->GetPtr();
      return base == nullptr ? nullptr : base + start_;
    }
    unsigned char* GetWritablePtr() override {
      unsigned char* base = ring_->storage->GetWritablePtr();
      return base == nullptr ? nullptr : base + start_;
    }
    bool IsContiguous() const override { return ring_->storage->IsContiguous(); }
    std::uint32_t GetPhysAddr() const override { return ring_->storage->GetPhysAddr() + start_; }
    std::uint32_t GetWritablePhysAddr() override {
      return ring_->storage->GetWritablePhysAddr() + start_;
    }
    std::uint32_t GetLength() const override { return length_; }
    void Realloc(unsigned new_length) override {
      tavik::osa::MutexAutoLock lock(&ring_->mutex);
      if (new_length > length_) {
        throw tavik::osa::Exception(std::string("Unable to expand memory block"));
      }
      length_ = new_length;
    }
    bool ReleaseWritablePtr() override { return ring_->storage->ReleaseWritablePtr(); }
    bool CleanCpuCache() const override { return ring_->storage->CleanCpuCache(); }

    std::uint32_t Start() const { return start_; }
    std::uint32_t NextAvailable() const { return start_ + length_; }

    BlockList::iterator position;  // This block's entry in the ring's list.

   private:
    RingAllocatorImpl* ring_;
    std::uint32_t start_;
    std::uint32_t length_;  // Guarded by the ring's mutex.
  };

  RingAllocatorImpl(IMemoryHandle* storage, bool owns)
      : storage(storage),
        owns(owns),
        props(AllocatorProps::kFixedCapacity |
              (storage->IsContiguous() ? AllocatorProps::kContiguous : 0) |
              (storage->IsAddressable() ? AllocatorProps::kAddressable : 0)),
        last(blocks.end()),
        next(blocks.end()),
        mutex("RingAllocatorMutex") {}

  ~RingAllocatorImpl() {
    if (owns) {
      delete storage;
    }
  }

  std::uint32_t SpaceAfterNewest() const {
    if (blocks.empty()) {
      return storage->GetLength();
    }
    const std::uint32_t limit = next == blocks.end() ? storage->GetLength() : (*next)->Start();
    return limit - (*last)->NextAvailable();
  }

  unsigned GetMaximumAllocationSize() {
    tavik::osa::MutexAutoLock lock(&mutex);
    const std::uint32_t after = SpaceAfterNewest();
    std::uint32_t wrap = 0;
    if (blocks.empty()) {
      wrap = storage->GetLength();
    } else if (next == blocks.end()) {
      wrap = blocks.front()->Start();
    }
    return std::max(after, wrap);
  }

  IMemoryHandle* TryAllocate(unsigned size) {
    tavik::osa::MutexAutoLock lock(&mutex);
    if (GetMaximumAllocationSize() < size) {
      return nullptr;
    }
    std::uint32_t position = 0;
    if (!blocks.empty()) {
      position = (*last)->NextAvailable();
      if (storage->GetLength() - position < size) {
        position = 0;
        next = blocks.begin();
      }
    }
    auto* handle = new Handle(this, position, size);
    handle->position = blocks.insert(next, handle);
    last = handle->position;
    return handle;
  }

  void Free(Handle* handle) {
    tavik::osa::MutexAutoLock lock(&mutex);
    const BlockList::iterator position = handle->position;
    if (position == last) {
      if (position == blocks.begin()) {
        // The ring had just wrapped: allocation continues behind the block
        // with the highest start.
        blocks.erase(position);
        next = blocks.end();
        last = blocks.empty() ? blocks.end() : std::prev(blocks.end());
      } else {
        last = std::prev(position);
        blocks.erase(position);
      }
    } else if (position == next) {
      next = blocks.erase(position);
    } else {
      blocks.erase(position);
    }
  }

  IMemoryHandle* const storage;
  const bool owns;
  const AllocatorProps props;
  // Outstanding blocks in increasing start order. Guarded by mutex, as are
  // last and next.
  BlockList blocks;
  // The newest block; end when there is none.
  BlockList::iterator last;
  // The block after the newest in ring order; end when none follows it before
  // the end of the storage. When blocks is not empty, next == ++last.
  BlockList::iterator next;
  // Recursive: TryAllocate asks GetMaximumAllocationSize while holding it.
  tavik::osa::Mutex mutex;
};

namespace {

IMemoryHandle* RequireStorage(IMemoryHandle* storage) {
  if (storage == nullptr) {
    throw tavik::osa::Exception(std::string("storage was NULL"));
  }
  return storage;
}

}  // namespace

RingAllocator::RingAllocator(IMemoryHandle* storage, bool owns_storage)
    : impl_(std::make_unique<RingAllocatorImpl>(RequireStorage(storage), owns_storage)) {}

RingAllocator::~RingAllocator() = default;

AllocatorProps RingAllocator::GetProps() const {
  return impl_->props;
}

IMemoryHandle* RingAllocator::TryAllocate(unsigned size) {
  return impl_->TryAllocate(size);
}

unsigned RingAllocator::GetMaximumAllocationSize() const {
  return impl_->GetMaximumAllocationSize();
}

}  // namespace tavik::core
