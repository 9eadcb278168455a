#include "vmark/trackvault/Block.h"

#include <cstring>

#include "Io.h"
#include "vmark/trackvault/Errors.h"

namespace vmark::trackvault {

std::uint32_t ChunkAddr::write(void* out) const {
  auto* p = static_cast<std::uint8_t*>(out);
  detail::PutU32(p, mChunk);
  detail::PutU32(p + 4, mOffset);
  return 8;
}

std::uint32_t ChunkAddr::read(const void* in) {
  const auto* p = static_cast<const std::uint8_t*>(in);
  mChunk = detail::GetU32(p);
  mOffset = detail::GetU32(p + 4);
  return 8;
}

std::uint32_t ChunkAddr::read(int fd) {
  mChunk = detail::ReadU32(fd);
  mOffset = detail::ReadU32(fd);
  return 8;
}

std::uint32_t BlockHeader::write(void* out) const {
  auto* p = static_cast<std::uint8_t*>(out);
  detail::PutU32(p, mReserved);
  detail::PutU32(p + 4, static_cast<std::uint32_t>(mAddrs.size()));
  std::uint32_t n = 8;
  for (const ChunkAddr& a : mAddrs)
    n += a.write(p + n);
  return n;
}

std::uint32_t BlockHeader::read(const void* in) {
  const auto* p = static_cast<const std::uint8_t*>(in);
  mReserved = detail::GetU32(p);
  const std::uint32_t count = detail::GetU32(p + 4);
  if (count > max_size)
    throw corrupt_data_error("Corrupt data");
  mAddrs.resize(count);
  std::uint32_t n = 8;
  for (ChunkAddr& a : mAddrs)
    n += a.read(p + n);
  return n;
}

std::uint32_t BlockHeader::read(int fd) {
  std::uint8_t head[8];
  detail::ReadFully(fd, head, sizeof head);
  mReserved = detail::GetU32(head);
  const std::uint32_t count = detail::GetU32(head + 4);
  if (count > max_size)
    throw corrupt_data_error("Corrupt data");
  // One read for the whole address list: a header is read for every disk read.
  std::vector<std::uint8_t> bytes(8 * static_cast<std::size_t>(count));
  detail::ReadFully(fd, bytes.data(), bytes.size());
  mAddrs.resize(count);
  for (std::uint32_t i = 0; i < count; ++i)
    mAddrs[i].read(bytes.data() + 8 * i);
  return 8 + 8 * count;
}

bool BlockHeader::isSound() const {
  if (mAddrs.empty())
    return false;
  // Leading marker, header and trailing marker leave this much for the data.
  const std::uint32_t area = Block::size - 8 - numBytes();
  for (std::size_t i = 0; i < mAddrs.size(); ++i) {
    if (mAddrs[i].offset() >= area)
      return false;
    if (i > 0) {
      if (mAddrs[i].chunk() != mAddrs[i - 1].chunk() + 1)
        return false;
      if (mAddrs[i].offset() <= mAddrs[i - 1].offset())
        return false;
    }
  }
  return true;
}

Block::Block(std::uint32_t last_chunk)
    : mLastChunk(last_chunk),
      mBuffer(std::make_shared_for_overwrite<std::uint8_t[]>(buffer_size)) {}

void Block::finish(const BlockHeader& header, std::uint32_t used, std::uint32_t marker) {
  const std::uint32_t h = header.numBytes();
  std::uint8_t* buf = mBuffer.get();
  header.write(buf + data_offset - h);
  const std::uint32_t image = data_offset - 4 - h;
  if (used + 8 + h < size)
    std::memset(buf + data_offset + used, 0, image + size - (data_offset + used));
  detail::PutU32(buf + image, marker);
  detail::PutU32(buf + image + size - 4, marker);
  mImageOffset = image;
}

}  // namespace vmark::trackvault
