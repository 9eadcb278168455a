#pragma once

#include <new>

#include "analytics/Interface.h"
#include "analytics/ReferenceCounting.h"

namespace analytics {

// The body of a plug-in library's CreateFactory: a new factory each call,
// handed out through its first interface with the caller's only reference.
// 53 for a null address, 55 when an exception escapes.
template <typename Factory>
RESULT CreateFactoryOf(IFactory** factory) {
  if (factory == nullptr) {
    return F_INVALID_ARGS;
  }
  try {
    AutoRef<Factory> object(new Factory());
    void* result = nullptr;
    const RESULT code = object->QueryInterface(Interface::Guid(), &result);
    if (code == A_OK) {
      *factory = static_cast<IFactory*>(result);
    }
    return code;
  } catch (...) {
    return F_MEMORY;
  }
}

}  // namespace analytics

// Defines the exported, unmangled CreateFactory of a plug-in library.
#define SCENA_EXPORT_FACTORY(Factory)                                                   \
  extern "C" __attribute__((visibility("default"))) ::analytics::RESULT CreateFactory( \
      ::analytics::IFactory** factory) {                                               \
    return ::analytics::CreateFactoryOf<Factory>(factory);                             \
  }
