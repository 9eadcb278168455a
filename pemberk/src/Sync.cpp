#include "tavik/pemberk/Sync.h"

#include <pthread.h>
#include <time.h>

#include <map>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::pemberk {
namespace {

// One per name for the whole process. Its waits run on the monotonic clock,
// like the framework's other timed waits, so setting the wall clock neither
// shortens nor stretches them.
struct SyncStruct {
  std::string name;
  pthread_mutex_t mutex;
  pthread_cond_t condition;
};

class SyncFactory {
 public:
  ~SyncFactory() {
    osa::MutexAutoLock lock(&mutex_);
    for (auto& [name, sync] : structs_) {
      pthread_cond_destroy(&sync->condition);
      pthread_mutex_destroy(&sync->mutex);
      delete sync;
    }
    structs_.clear();
  }

  SyncStruct* Get(const std::string& name) {
    osa::MutexAutoLock lock(&mutex_);
    const auto it = structs_.find(name);
    if (it != structs_.end()) {
      return it->second;
    }
    auto sync = std::make_unique<SyncStruct>();
    sync->name = name;
    if (pthread_mutex_init(&sync->mutex, nullptr) != 0) {
      throw osa::LockException("Error Init0", osa::LockException::kLockInvalid);
    }
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) {
      pthread_mutex_destroy(&sync->mutex);
      throw osa::LockException("Error Init1", osa::LockException::kLockInvalid);
    }
    const bool made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                      pthread_cond_init(&sync->condition, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!made) {
      pthread_mutex_destroy(&sync->mutex);
      throw osa::LockException("Error Init3", osa::LockException::kLockInvalid);
    }
    SyncStruct* result = sync.release();
    structs_.emplace(name, result);
    return result;
  }

 private:
  osa::Mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, SyncStruct*> structs_;
};

SyncFactory& Factory() {
  static SyncFactory factory;
  return factory;
}

// Made while the library loads, before any thread may ask for it.
[[maybe_unused]] SyncFactory& s_factory = Factory();

}  // namespace

class Sync::SyncImpl {
 public:
  virtual ~SyncImpl() = default;
  SyncStruct* sync = nullptr;
};

Sync::Sync(const std::string& name) : impl_(std::make_unique<SyncImpl>()) {
  impl_->sync = Factory().Get(name);
}

Sync::~Sync() = default;

int Sync::waitOnSyncEvent(int milliseconds) {
  SyncStruct* sync = impl_->sync;
  if (sync == nullptr) {
    return -1;
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long ms = milliseconds < 0 ? 0 : milliseconds;
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
  }
  pthread_mutex_lock(&sync->mutex);
  const int result = pthread_cond_timedwait(&sync->condition, &sync->mutex, &deadline);
  pthread_mutex_unlock(&sync->mutex);
  return result;
}

int Sync::broadcastSyncEvent() {
  SyncStruct* sync = impl_->sync;
  return sync == nullptr ? 0 : pthread_cond_broadcast(&sync->condition);
}

}  // namespace tavik::pemberk
