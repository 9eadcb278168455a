#pragma once

#include <pthread.h>

namespace analytics {

using MutexAttrHandle = pthread_mutexattr_t;
using MutexHandle = pthread_mutex_t;

// A POSIX mutex attribute object. Operations return the POSIX result.
class MutexAttribute {
 public:
  explicit MutexAttribute(bool init);
  // Initialises the attribute and sets the POSIX mutex type.
  explicit MutexAttribute(int type);
  ~MutexAttribute();
  MutexAttribute(const MutexAttribute&) = delete;
  MutexAttribute& operator=(const MutexAttribute&) = delete;

  int Init();
  int Destroy();
  int SetType(int type);
  int GetType(int& type);
  MutexAttrHandle* Handle() { return &m_handle; }

 private:
  MutexAttrHandle m_handle;
  bool m_initialised = false;
};

// A POSIX mutex; Mutex(true) is an ordinary non-recursive mutex. Operations
// return the POSIX result and never throw.
class Mutex {
 public:
  explicit Mutex(bool init);
  explicit Mutex(int type);
  explicit Mutex(MutexAttribute& attribute);
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  int Init();
  int Init(int type);
  int Init(MutexAttribute& attribute);
  int Lock();
  int Unlock();
  int TryLock();
  int Destroy();
  MutexHandle* Handle() { return &m_handle; }

 private:
  MutexHandle m_handle;
  bool m_initialised = false;
};

// Scoped lock: unlocks on destruction when it holds the lock.
template <typename T>
class AutoLock {
 public:
  AutoLock(T& lock, bool initLock) : m_lock(lock), m_locked(false) {
    if (initLock) {
      Lock();
    }
  }
  ~AutoLock() {
    if (m_locked) {
      m_lock.Unlock();
    }
  }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

  int Lock() {
    const int result = m_lock.Lock();
    m_locked = result == 0;
    return result;
  }
  int Unlock() {
    const int result = m_lock.Unlock();
    m_locked = result != 0;
    return result;
  }
  int TryLock() {
    const int result = m_lock.TryLock();
    m_locked = result == 0;
    return result;
  }
  bool Locked() const { return m_locked; }

 private:
  T& m_lock;
  bool m_locked;
};

}  // namespace analytics
