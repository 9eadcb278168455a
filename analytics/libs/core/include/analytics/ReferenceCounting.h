#pragma once

#include <cassert>
#include <cstdint>
#include <new>

#include "analytics/Guid.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/Types.h"

namespace analytics {

class MultiThreadModel {
 public:
  typedef Mutex ThreadModelMutex;
};

// First base of every object class: the reference count, guarded by the
// object's own mutex. The count starts at 1 (the creator's reference).
template <typename ThreadModel>
class ReferenceCountingImpl : public ThreadModel {
 public:
  ReferenceCountingImpl() : m_refCount(1), m_rcMutex(true) {}
  ReferenceCountingImpl(const ReferenceCountingImpl&) = delete;
  ReferenceCountingImpl& operator=(const ReferenceCountingImpl&) = delete;

  virtual ULONG InternalAddRef() {
    AutoLock<typename ThreadModel::ThreadModelMutex> lock(m_rcMutex, true);
    return ++m_refCount;
  }

  // The release that reaches 0 parks the count at 256 before destroying the
  // object, so an AddRef/Release pair its destructor takes cannot destroy it
  // a second time.
  virtual ULONG InternalRelease() {
    {
      AutoLock<typename ThreadModel::ThreadModelMutex> lock(m_rcMutex, true);
      const ULONG count = --m_refCount;
      if (count != 0) {
        return count;
      }
      m_refCount = 256;
    }
    delete this;
    return 0;
  }

  // The current count (for tests and diagnostics).
  ULONG RefCount() {
    AutoLock<typename ThreadModel::ThreadModelMutex> lock(m_rcMutex, true);
    return m_refCount;
  }

 protected:
  virtual ~ReferenceCountingImpl() = default;

 private:
  ULONG m_refCount;
  typename ThreadModel::ThreadModelMutex m_rcMutex;
};

typedef RESULT (*_VA_CREATORARGFUNC)(void* object, const Guid& iid, void** result,
                                     std::uint32_t value);

// One row of an object class's interface table: the interface, where its
// part lies in the object, and pFunc 1 (a row) or 0 (the end).
struct INT_GUID_MAP_ENTRY {
  const Guid iid;
  std::uint32_t offset;
  _VA_CREATORARGFUNC pFunc;
};

namespace detail {

inline _VA_CREATORARGFUNC EntryRow() { return reinterpret_cast<_VA_CREATORARGFUNC>(1); }

// Offset of the base-class part `Base` inside `Derived`, measured on a
// suitably aligned stand-in address; no object is touched.
template <typename Base, typename Derived>
std::uint32_t OffsetOfBase() {
  alignas(Derived) static unsigned char probe[sizeof(Derived)];
  Derived* derived = reinterpret_cast<Derived*>(probe);
  Base* base = derived;
  return static_cast<std::uint32_t>(reinterpret_cast<unsigned char*>(base) - probe);
}

// QueryInterface over an interface table.
inline RESULT QueryInterfaceFromTable(void* object, const INT_GUID_MAP_ENTRY* entries,
                                      const Guid& iid, void** result) {
  if (entries == nullptr || entries[0].pFunc == nullptr) {
    return F_NOT_IMPLEMENTED;
  }
  const Guid root = Interface::Guid();
  for (const INT_GUID_MAP_ENTRY* entry = entries; entry->pFunc != nullptr; ++entry) {
    if (iid == root || iid == entry->iid) {
      auto* found =
          reinterpret_cast<Interface*>(static_cast<unsigned char*>(object) + entry->offset);
      found->AddRef();
      *result = found;
      return A_OK;
    }
  }
  return F_NOT_IMPLEMENTED;
}

}  // namespace detail

// Holds one reference to an interface pointer.
template <typename T>
class AutoRef {
 public:
  // Adopts `pointer`; adds a reference only when `addRef`.
  AutoRef(T* pointer = nullptr, bool addRef = false) : m_pPtr(nullptr) {  // NOLINT
    RawPtrAssign(pointer, addRef);
  }
  AutoRef(const AutoRef& other) : m_pPtr(nullptr) { RawPtrAssign(other.m_pPtr, true); }
  AutoRef& operator=(const AutoRef& other) {
    if (this != &other) {
      RawPtrAssign(other.m_pPtr, true);
    }
    return *this;
  }
  ~AutoRef() { RawPtrRelease(); }

  // Releases the held pointer, then adopts `pointer` without adding a reference.
  AutoRef& operator=(T* pointer) {
    RawPtrAssign(pointer, false);
    return *this;
  }
  T* operator->() const {
    assert(m_pPtr != nullptr);
    return m_pPtr;
  }
  T& operator*() const {
    assert(m_pPtr != nullptr);
    return *m_pPtr;
  }
  bool IsEmpty() const { return m_pPtr == nullptr; }
  void Clear() { RawPtrRelease(); }
  T*& Raw() { return m_pPtr; }
  T* Raw() const { return m_pPtr; }

 private:
  void RawPtrRelease() {
    if (m_pPtr != nullptr) {
      T* old = m_pPtr;
      m_pPtr = nullptr;
      old->Release();
    }
  }
  void RawPtrAssign(T* pointer, bool addRef) {
    RawPtrRelease();
    if (pointer != nullptr && addRef) {
      pointer->AddRef();
    }
    m_pPtr = pointer;
  }

  T* m_pPtr;
};

}  // namespace analytics

// The interface table of an object class, listing its interfaces in the order
// of its base classes:
//   SCENA_BEGIN_INTERFACE_MAP(Engine)
//     SCENA_INTERFACE_ENTRY(analytics::IPlugin)
//     SCENA_INTERFACE_ENTRY(analytics::IVideoSink)
//   SCENA_END_INTERFACE_MAP()
// It also gives the class its QueryInterface, AddRef and Release.
#define SCENA_BEGIN_INTERFACE_MAP(Class)                                                   \
 public:                                                                                   \
  typedef Class _MapClass;                                                                 \
  ::analytics::RESULT QueryInterface(const ::analytics::Guid& iid, void** object) override { \
    return ::analytics::detail::QueryInterfaceFromTable(static_cast<void*>(this), _GetEntries(), \
                                                        iid, object);                     \
  }                                                                                        \
  ::analytics::ULONG AddRef() override { return this->InternalAddRef(); }                  \
  ::analytics::ULONG Release() override { return this->InternalRelease(); }                \
  static const ::analytics::INT_GUID_MAP_ENTRY* _GetEntries() {                            \
    static const ::analytics::INT_GUID_MAP_ENTRY entries[] = {
#define SCENA_INTERFACE_ENTRY(I) \
  {I::Guid(), ::analytics::detail::OffsetOfBase<I, _MapClass>(), ::analytics::detail::EntryRow()},
#define SCENA_END_INTERFACE_MAP()                \
  { ::analytics::Guid(), 0, nullptr }            \
  }                                              \
  ;                                              \
  return entries;                                \
  }
