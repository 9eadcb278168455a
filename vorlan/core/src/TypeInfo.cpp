#include "tavik/vorlan/TypeInfo.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tavik::vorlan {

std::string TypeInfo::ToString() const {
  if (info_ == nullptr)
    return std::string();
  const char* raw = info_->name();
  // Some ABIs mark names that must be compared by address with a leading '*'.
  if (*raw == '*')
    ++raw;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled)
    return demangled.get();
  return raw;
}

}  // namespace tavik::vorlan
