#include "vmark/trackvault/Blob.h"

#include <cstring>

#include "Io.h"
#include "vmark/trackvault/Errors.h"

namespace vmark::trackvault {

Blob::Blob(const Blob& other)
    : mpData(other.mpData), mLength(other.mLength), mBuffer(other.mBuffer) {
  if (other.mpData != nullptr && !other.mBuffer.empty() && other.mpData == other.mBuffer.data()) {
    mpData = mBuffer.data();
  }
}

Blob& Blob::operator=(Blob other) noexcept {
  swap(other);
  return *this;
}

void Blob::swap(Blob& other) noexcept {
  // A swapped vector keeps its storage, so owned pointers stay with their bytes.
  std::swap(mpData, other.mpData);
  std::swap(mLength, other.mLength);
  mBuffer.swap(other.mBuffer);
}

void Blob::own(std::uint32_t length) {
  mBuffer.resize(length);
  mLength = length;
  mpData = mBuffer.data();
}

std::uint32_t Blob::write(void* out) const {
  auto* p = static_cast<std::uint8_t*>(out);
  detail::PutU32(p, mLength);
  if (mLength == 0)
    return 4;
  if (mpData == nullptr)
    throw std::length_error("mLength > 0, but mpData == 0");
  std::memcpy(p + 4, mpData, mLength);
  return 4 + mLength;
}

std::uint32_t Blob::read(const void* in, std::uint32_t budget) {
  const auto* p = static_cast<const std::uint8_t*>(in);
  detail::Spend(budget, 4);
  const std::uint32_t length = detail::GetU32(p);
  if (length == 0) {
    mLength = 0;
    return 4;
  }
  detail::Spend(budget, length);
  own(length);
  std::memcpy(mBuffer.data(), p + 4, length);
  return 4 + length;
}

std::uint32_t Blob::read(int fd, std::uint32_t budget) {
  detail::Spend(budget, 4);
  const std::uint32_t length = detail::ReadU32(fd);
  if (length == 0) {
    mLength = 0;
    return 4;
  }
  detail::Spend(budget, length);
  std::vector<std::uint8_t> bytes(length);
  detail::ReadFully(fd, bytes.data(), length);
  mBuffer.swap(bytes);
  mLength = length;
  mpData = mBuffer.data();
  return 4 + length;
}

std::uint32_t BlobRecord::numBytes() const {
  std::uint32_t n = 4;
  for (const Blob& b : *this)
    n += b.numBytes();
  return n;
}

std::uint32_t BlobRecord::write(void* out) const {
  auto* p = static_cast<std::uint8_t*>(out);
  detail::PutU32(p, static_cast<std::uint32_t>(size()));
  std::uint32_t n = 4;
  for (const Blob& b : *this)
    n += b.write(p + n);
  return n;
}

std::uint32_t BlobRecord::read(const void* in, std::uint32_t budget) {
  const auto* p = static_cast<const std::uint8_t*>(in);
  detail::Spend(budget, 4);
  const std::uint32_t keep = keptCount(detail::GetU32(p));
  // Every blob takes at least its length word.
  if (keep > budget / 4)
    throw corrupt_data_error("Corrupt data");
  resize(keep);
  std::uint32_t n = 4;
  for (Blob& b : *this) {
    const std::uint32_t used = b.read(p + n, budget);
    budget -= used;
    n += used;
  }
  return n;
}

std::uint32_t BlobRecord::read(int fd, std::uint32_t budget) {
  detail::Spend(budget, 4);
  const std::uint32_t keep = keptCount(detail::ReadU32(fd));
  if (keep > budget / 4)
    throw corrupt_data_error("Corrupt data");
  resize(keep);
  std::uint32_t n = 4;
  for (Blob& b : *this) {
    const std::uint32_t used = b.read(fd, budget);
    budget -= used;
    n += used;
  }
  return n;
}

}  // namespace vmark::trackvault
