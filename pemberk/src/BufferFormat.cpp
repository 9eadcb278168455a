#include "tavik/pemberk/BufferFormat.h"

#include <map>
#include <string>
#include <utility>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

// std::string orders by char_traits<char>::compare, which compares bytes as
// unsigned values and the shorter text first: the byte-wise order names need.
class BufferFormat::BufferFormatImpl {
 public:
  std::uint32_t code = 0;
  std::map<std::string, std::int32_t> properties;
};

BufferFormat::BufferFormat() : impl_(std::make_unique<BufferFormatImpl>()) {}
BufferFormat::BufferFormat(const BufferFormat& other)
    : impl_(std::make_unique<BufferFormatImpl>(*other.impl_)) {}
BufferFormat& BufferFormat::operator=(BufferFormat other) {
  swap(other);
  return *this;
}
BufferFormat::~BufferFormat() = default;

void BufferFormat::swap(BufferFormat& other) noexcept {
  impl_.swap(other.impl_);
}

std::uint32_t BufferFormat::GetFormat() const {
  return impl_->code;
}
void BufferFormat::SetFormat(std::uint32_t format) {
  impl_->code = format;
}

void BufferFormat::Set(const char* name, std::int32_t value) {
  impl_->properties[name] = value;
}

bool BufferFormat::Get(const char* name, int& value) const {
  const auto it = impl_->properties.find(name);
  if (it == impl_->properties.end()) {
    return false;
  }
  value = it->second;
  return true;
}

int BufferFormat::GetInt(const char* name) const {
  const auto it = impl_->properties.find(name);
  if (it == impl_->properties.end()) {
    throw osa::Exception(std::string("Missing format property ") + name);
  }
  return it->second;
}

bool BufferFormat::operator==(const BufferFormat& other) const {
  return impl_->code == other.impl_->code && impl_->properties == other.impl_->properties;
}

bool BufferFormat::IsCompatibleWith(const BufferFormat& other) const {
  for (const auto& [name, value] : impl_->properties) {
    const auto it = other.impl_->properties.find(name);
    if (it == other.impl_->properties.end() || it->second != value) {
      return false;
    }
  }
  return true;
}

}  // namespace tavik::pemberk
