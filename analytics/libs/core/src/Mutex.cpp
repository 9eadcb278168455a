#include "analytics/Mutex.h"

namespace analytics {

MutexAttribute::MutexAttribute(bool init) {
  if (init) {
    Init();
  }
}

MutexAttribute::MutexAttribute(int type) {
  if (Init() == 0) {
    SetType(type);
  }
}

MutexAttribute::~MutexAttribute() { Destroy(); }

int MutexAttribute::Init() {
  if (m_initialised) {
    return 0;
  }
  const int result = pthread_mutexattr_init(&m_handle);
  m_initialised = result == 0;
  return result;
}

int MutexAttribute::Destroy() {
  if (!m_initialised) {
    return 0;
  }
  m_initialised = false;
  return pthread_mutexattr_destroy(&m_handle);
}

int MutexAttribute::SetType(int type) { return pthread_mutexattr_settype(&m_handle, type); }

int MutexAttribute::GetType(int& type) { return pthread_mutexattr_gettype(&m_handle, &type); }

Mutex::Mutex(bool init) {
  if (init) {
    Init();
  }
}

Mutex::Mutex(int type) { Init(type); }

Mutex::Mutex(MutexAttribute& attribute) { Init(attribute); }

Mutex::~Mutex() { Destroy(); }

int Mutex::Init() {
  if (m_initialised) {
    return 0;
  }
  const int result = pthread_mutex_init(&m_handle, nullptr);
  m_initialised = result == 0;
  return result;
}

int Mutex::Init(int type) {
  MutexAttribute attribute(type);
  return Init(attribute);
}

int Mutex::Init(MutexAttribute& attribute) {
  if (m_initialised) {
    return 0;
  }
  const int result = pthread_mutex_init(&m_handle, attribute.Handle());
  m_initialised = result == 0;
  return result;
}

int Mutex::Lock() { return pthread_mutex_lock(&m_handle); }

int Mutex::Unlock() { return pthread_mutex_unlock(&m_handle); }

int Mutex::TryLock() { return pthread_mutex_trylock(&m_handle); }

int Mutex::Destroy() {
  if (!m_initialised) {
    return 0;
  }
  m_initialised = false;
  return pthread_mutex_destroy(&m_handle);
}

}  // namespace analytics
