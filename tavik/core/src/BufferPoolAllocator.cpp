#include "tavik/core/BufferPoolAllocator.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tavik/core/ForwardMemoryHandle.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"

namespace tavik::core {

class BufferPoolAllocator::BufferPoolAllocatorImpl {
 public:
  struct HandleRef;

  // The handle given to a caller: forwards to the record's buffer with the
  // length the caller asked for. It lives in its record's storage, and
  // deleting it gives the record back to the pool instead of freeing memory.
  class Handle : public ForwardMemoryHandle {
   public:
    Handle(IMemoryHandle* memory, unsigned length)
        : ForwardMemoryHandle(memory, false), length_(length) {}
    ~Handle() override = default;

    std::uint32_t GetLength() const override { return length_; }
    void Realloc(unsigned new_length) override {
      if (new_length > length_) {
        throw tavik::osa::Exception(std::string("Failed to increase the size of the buffer"));
      }
      length_ = new_length;
    }

    static void* operator new(std::size_t size, HandleRef* record);
    // Matches the placement form, for a constructor that throws.
    static void operator delete(void* storage, HandleRef* record);
    static void operator delete(void* storage);

   private:
    std::uint32_t length_;
  };

  struct HandleRef {
    // First member, so that a handle's address is its record's address.
    alignas(Handle) unsigned char storage[sizeof(Handle)];
    BufferPoolAllocatorImpl* pool = nullptr;
    IMemoryHandle* memory = nullptr;  // Owned by the pool; taken on first use.
    bool in_use = false;
  };

  BufferPoolAllocatorImpl(IMemoryAllocator* parent, unsigned count, unsigned buffer_size,
                          bool blocking)
      : parent(parent),
        props(parent->GetProps().Add(AllocatorProps::kFixedCapacity)),
        buffer_size(buffer_size),
        records(count),
        mutex("BufferPoolAllocator") {
    free.reserve(count);
    for (HandleRef& record : records) {
      std::memset(record.storage, 0, sizeof(record.storage));
      record.pool = this;
      free.push_back(&record);
    }
    free_count.store(count);
    if (blocking) {
      const auto units = static_cast<unsigned short>(count % 65536);
      semaphore = std::make_unique<tavik::osa::Semaphore>("BufferPoolAllocator", units, units);
    }
  }

  ~BufferPoolAllocatorImpl() {
    for (HandleRef& record : records) {
      delete record.memory;
    }
  }

  IMemoryHandle* TryAllocate(unsigned size) {
    if (size > buffer_size) {
      return nullptr;
    }
    if (semaphore) {
      semaphore->Lock(tavik::osa::Mutex::kInfinite);
    }
    // From here on a blocking pool holds one unit of the semaphore; every way
    // out without a handle gives it back, so that the semaphore keeps
    // counting exactly the free records.
    bool handed_out = false;
    struct UnitGuard {
      tavik::osa::Semaphore* semaphore;
      const bool& handed_out;
      ~UnitGuard() {
        if (semaphore != nullptr && !handed_out) {
          try {
            semaphore->Release();
          } catch (...) {
            // Cannot be at its maximum: this call holds a unit.
          }
        }
      }
    } unit_guard{semaphore.get(), handed_out};

    tavik::osa::MutexAutoLock lock(&mutex);
    if (free.empty()) {
      return nullptr;
    }
    HandleRef* record = free.back();
    if (record->memory == nullptr) {
      record->memory = parent->TryAllocate(buffer_size);
      if (record->memory == nullptr) {
        return nullptr;  // The record stays free.
      }
    }
    Handle* handle = new (record) Handle(record->memory, size);
    record->in_use = true;
    free.pop_back();
    free_count.store(free.size());
    handed_out = true;
    return handle;
  }

  void Return(HandleRef* record) {
    tavik::osa::MutexAutoLock lock(&mutex);
    record->in_use = false;
    free.push_back(record);
    free_count.store(free.size());
    if (semaphore) {
      semaphore->Release();
    }
  }

  IMemoryAllocator* const parent;
  const AllocatorProps props;
  const unsigned buffer_size;
  std::vector<HandleRef> records;          // Never resized.
  std::vector<HandleRef*> free;            // Guarded by mutex.
  std::atomic<std::size_t> free_count{0};  // Mirror of free.size() for the hint.
  tavik::osa::Mutex mutex;
  std::unique_ptr<tavik::osa::Semaphore> semaphore;  // Blocking pools only.
};

void* BufferPoolAllocator::BufferPoolAllocatorImpl::Handle::operator new(std::size_t,
                                                                         HandleRef* record) {
  return record->storage;
}

void BufferPoolAllocator::BufferPoolAllocatorImpl::Handle::operator delete(void*, HandleRef*) {}

void BufferPoolAllocator::BufferPoolAllocatorImpl::Handle::operator delete(void* storage) {
  auto* record = reinterpret_cast<HandleRef*>(storage);
  try {
    record->pool->Return(record);
  } catch (...) {
    // Deleting a handle never throws; the pool's mutex cannot fail here.
  }
}

BufferPoolAllocator::BufferPoolAllocator(IMemoryAllocator* parent, unsigned count,
                                         unsigned buffer_size, bool blocking)
    : impl_(std::make_unique<BufferPoolAllocatorImpl>(parent, count, buffer_size, blocking)) {}

BufferPoolAllocator::~BufferPoolAllocator() = default;

AllocatorProps BufferPoolAllocator::GetProps() const {
  return impl_->props;
}

IMemoryHandle* BufferPoolAllocator::TryAllocate(unsigned size) {
  return impl_->TryAllocate(size);
}

unsigned BufferPoolAllocator::GetMaximumAllocationSize() const {
  return impl_->free_count.load() == 0 ? 0 : impl_->buffer_size;
}

}  // namespace tavik::core
