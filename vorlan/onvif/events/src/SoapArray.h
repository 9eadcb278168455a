#pragma once

#include <new>

#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif::eventing {

// Appends one zero-filled entry to a runtime array in `ctx`'s memory.
template <class Entry>
Entry* GrowSoapArray(const SoapContext& ctx, Entry*& array, int& size) {
  auto* grown =
      static_cast<Entry*>(ctx.Realloc(array, size * sizeof(Entry), (size + 1) * sizeof(Entry)));
  if (grown == nullptr)
    throw std::bad_alloc();
  array = grown;
  return &array[size++];
}

}  // namespace tavik::vorlan::onvif::eventing
