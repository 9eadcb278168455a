#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The stored format of the block store: where chunks lie in their blocks, the
// block header and the in-memory block. Every integer of a block image is an
// unsigned 32-bit little-endian value; fields follow each other unpadded.
//
// Block image (Block::size bytes at block number x Block::size of its file):
//   0              leading marker
//   4              header: reserved word 0, count n, n chunk addresses
//   12 + 8n        data area: the chunks' flat encodings back to back, then zeros
//   size - 4       trailing marker, equal to the leading one when complete
namespace vmark::trackvault {

// Where a chunk lies in its block: its chunk number and its offset from the
// start of the data area. An offset of Block::size or more means no chunk.
class ChunkAddr {
 public:
  ChunkAddr() = default;
  ChunkAddr(std::uint32_t chunk, std::uint32_t offset) : mChunk(chunk), mOffset(offset) {}
  virtual ~ChunkAddr() = default;

  std::uint32_t chunk() const { return mChunk; }
  std::uint32_t offset() const { return mOffset; }

  std::uint32_t write(void* out) const;
  std::uint32_t read(const void* in);
  std::uint32_t read(int fd);

  bool operator==(const ChunkAddr& o) const { return mChunk == o.mChunk && mOffset == o.mOffset; }

 private:
  std::uint32_t mChunk = 0;
  std::uint32_t mOffset = 0;
};

// A block slot: the data file named by the file number in decimal and the
// slot at block number x Block::size in it. Never stored.
class FBAddr {
 public:
  FBAddr() = default;
  FBAddr(std::uint8_t file, std::uint8_t block) : mFile(file), mBlock(block) {}
  virtual ~FBAddr() = default;

  std::uint8_t file() const { return mFile; }
  std::uint8_t block() const { return mBlock; }
  bool operator==(const FBAddr& o) const { return mFile == o.mFile && mBlock == o.mBlock; }

 private:
  std::uint8_t mFile = 0;
  std::uint8_t mBlock = 0;
};

// A block on disk: its slot and the chunk number of its last chunk.
class TOCAddr : public FBAddr {
 public:
  TOCAddr() = default;
  TOCAddr(const FBAddr& slot, std::uint32_t last_chunk) : FBAddr(slot), mLastChunk(last_chunk) {}
  ~TOCAddr() override = default;

  std::uint32_t lastChunk() const { return mLastChunk; }

 private:
  std::uint32_t mLastChunk = 0;
};

// The chunk list of one block, in chunk-number order.
class BlockHeader {
 public:
  // Largest encoded size of the header of a finished block, and the largest
  // count accepted when a header is read.
  static constexpr std::uint32_t max_size = 5620;

  std::uint32_t reserved() const { return mReserved; }
  void setReserved(std::uint32_t r) { mReserved = r; }
  std::vector<ChunkAddr>& addrs() { return mAddrs; }
  const std::vector<ChunkAddr>& addrs() const { return mAddrs; }

  std::uint32_t numBytes() const { return 8 + 8 * static_cast<std::uint32_t>(mAddrs.size()); }

  std::uint32_t write(void* out) const;
  // Both reads throw corrupt_data_error "Corrupt data" when the count exceeds
  // max_size; the descriptor form throws "read error: " on a short read.
  std::uint32_t read(const void* in);
  std::uint32_t read(int fd);

  // Whether the header can describe a block read back from storage: at least
  // one chunk, consecutive chunk numbers, increasing offsets inside the data
  // area. Only such headers may drive reads.
  bool isSound() const;

 private:
  std::uint32_t mReserved = 0;
  std::vector<ChunkAddr> mAddrs;
};

// One block in memory. Copies share one buffer of buffer_size bytes, freed
// with the last copy. The data area is filled at data_offset; when the block
// is finished its header is written right-aligned in front of it, so that the
// image starts at imageOffset() = 5620 - header size.
class Block {
 public:
  static constexpr std::uint32_t size = 4194304;
  static constexpr std::uint32_t data_offset = BlockHeader::max_size + 4;  // 5624
  static constexpr std::uint32_t buffer_size = size + data_offset;

  explicit Block(std::uint32_t last_chunk);
  virtual ~Block() = default;

  std::uint32_t lastChunk() const { return mLastChunk; }
  void setLastChunk(std::uint32_t n) { mLastChunk = n; }
  std::uint8_t* buffer() const { return mBuffer.get(); }
  std::uint32_t imageOffset() const { return mImageOffset; }
  const std::uint8_t* image() const { return mBuffer.get() + mImageOffset; }
  bool sharesBufferWith(const Block& o) const { return mBuffer == o.mBuffer; }

  // Finishes the block: header right-aligned before the data area, zero fill
  // after `used` data bytes, `marker` at both ends of the image.
  void finish(const BlockHeader& header, std::uint32_t used, std::uint32_t marker);

 private:
  std::uint32_t mLastChunk;
  std::shared_ptr<std::uint8_t[]> mBuffer;
  std::uint32_t mImageOffset = 0;
};

}  // namespace vmark::trackvault
