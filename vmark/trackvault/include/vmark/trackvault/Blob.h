#pragma once

#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace vmark::trackvault {

// Reads of stored encodings take a byte budget: the bytes that may still
// belong to the record. A length or count that runs past it throws
// corrupt_data_error "Corrupt data" before anything is allocated, so damaged
// data never asks for gigabytes.
inline constexpr std::uint32_t kNoByteLimit = std::numeric_limits<std::uint32_t>::max();

// One opaque byte string.
//
// Built from a pointer and a length the bytes stay the caller's and must
// outlive every write of the blob. Every read that meets a length above 0
// makes the blob own its bytes. A copy of an owning blob points into its own
// copy of the bytes; a copy of a borrowing blob borrows the same bytes.
// A value type: not thread-safe.
class Blob {
 public:
  Blob() = default;
  Blob(const void* data, std::uint32_t length)
      : mpData(static_cast<const std::uint8_t*>(data)), mLength(length) {}
  Blob(const Blob& other);
  Blob& operator=(Blob other) noexcept;
  virtual ~Blob() = default;

  void swap(Blob& other) noexcept;

  const std::uint8_t* data() const { return mpData; }
  std::uint32_t size() const { return mLength; }

  // Bytes of the flat encoding: the length word, then the bytes.
  std::uint32_t numBytes() const { return mLength == 0 || mpData == nullptr ? 4 : 4 + mLength; }

  // Flat encoding into `out`; returns the bytes written. Throws
  // std::length_error "mLength > 0, but mpData == 0" (after the length word).
  std::uint32_t write(void* out) const;
  // Flat decoding from `in`; returns the bytes consumed.
  std::uint32_t read(const void* in, std::uint32_t budget = kNoByteLimit);
  // Decoding from the descriptor's current position. Throws std::runtime_error
  // "read error: " + strerror(errno) on a short read.
  std::uint32_t read(int fd, std::uint32_t budget = kNoByteLimit);

  template <class Archive>
  void save(Archive& ar, const unsigned int /*version*/) const {
    ar << mLength;
    if (mLength > 0) {
      if (mpData == nullptr)
        throw std::length_error("mLength > 0, but mpData == 0");
      ar << boost::serialization::make_binary_object(const_cast<std::uint8_t*>(mpData), mLength);
    }
  }
  template <class Archive>
  void load(Archive& ar, const unsigned int /*version*/) {
    std::uint32_t length = 0;
    ar >> length;
    if (length == 0) {
      mLength = 0;
      return;
    }
    // Grown piece by piece, so that a damaged length ends at the end of the
    // archive instead of allocating what it claims.
    constexpr std::uint32_t kPiece = 1u << 20;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t done = 0; done < length;) {
      const std::uint32_t n = std::min(kPiece, length - done);
      bytes.resize(done + n);
      ar >> boost::serialization::make_binary_object(bytes.data() + done, n);
      done += n;
    }
    mBuffer.swap(bytes);
    mLength = length;
    mpData = mBuffer.data();
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

 private:
  void own(std::uint32_t length);

  const std::uint8_t* mpData = nullptr;
  std::uint32_t mLength = 0;
  std::vector<std::uint8_t> mBuffer;
};

// One record of a track: an ordered list of blobs (say a fixed-size header and
// a payload). A read limit of 0 or more makes every read keep at most that
// many leading blobs; a negative one reads them all.
class BlobRecord : public std::vector<Blob> {
 public:
  BlobRecord() = default;
  explicit BlobRecord(std::int32_t read_limit) : mReadLimit(read_limit) {}

  std::int32_t readLimit() const { return mReadLimit; }
  void setReadLimit(std::int32_t limit) { mReadLimit = limit; }

  // 4 plus the blobs' numBytes(); the read limit plays no part.
  std::uint32_t numBytes() const;
  std::uint32_t write(void* out) const;
  std::uint32_t read(const void* in, std::uint32_t budget = kNoByteLimit);
  std::uint32_t read(int fd, std::uint32_t budget = kNoByteLimit);

  template <class Archive>
  void save(Archive& ar, const unsigned int /*version*/) const {
    const std::uint32_t count = static_cast<std::uint32_t>(size());
    ar << count;
    for (const Blob& b : *this)
      ar << b;
  }
  template <class Archive>
  void load(Archive& ar, const unsigned int /*version*/) {
    std::uint32_t count = 0;
    ar >> count;
    const std::uint32_t keep = keptCount(count);
    clear();
    // Grown one blob at a time: a damaged count ends at the end of the archive.
    for (std::uint32_t i = 0; i < keep; ++i) {
      emplace_back();
      ar >> back();
    }
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

 private:
  std::uint32_t keptCount(std::uint32_t stored) const {
    return mReadLimit >= 0 && static_cast<std::uint32_t>(mReadLimit) < stored
               ? static_cast<std::uint32_t>(mReadLimit)
               : stored;
  }

  std::int32_t mReadLimit = -1;
};

}  // namespace vmark::trackvault
