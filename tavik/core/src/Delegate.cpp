#include "tavik/core/Delegate.h"

namespace tavik::core {

DelegateBase::~DelegateBase() = default;

bool DelegateBase::Matches(void* /*target*/) const {
  return false;
}

IVoidDelegate0::~IVoidDelegate0() = default;

}  // namespace tavik::core
