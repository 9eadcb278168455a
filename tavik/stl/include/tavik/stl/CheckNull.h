#pragma once

#include "tavik/osa/Exception.h"

namespace tavik::stl {

// Returns `pointer` unchanged; throws tavik::osa::Exception "Parameter <name>
// was NULL" when it is null. For checking arguments where they enter an
// object that keeps or uses them.
template <class T>
T* CheckNull(const char* name, T* pointer) {
  if (pointer == nullptr) {
    throw tavik::osa::Exception("Parameter %s was NULL", name);
  }
  return pointer;
}

}  // namespace tavik::stl
