#include "tavik/core/AllocatorException.h"

namespace tavik::core {

AllocatorException::AllocatorException(const std::string& message)
    : tavik::osa::Exception(message) {}

AllocatorException::~AllocatorException() = default;

}  // namespace tavik::core
