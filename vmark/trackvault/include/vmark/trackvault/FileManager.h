#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Block.h"
#include "vmark/trackvault/Errors.h"

namespace vmark::trackvault {

// The block store: keeps the records of every track of a store as numbered
// chunks in 4 MiB blocks of the data files "0" … "N-1" of one directory, and
// reads any of them back by its chunk number.
//
// Appends copy the record into the current block; a full block waits (at most
// three) for the disk-writer thread, which writes each into the next slot with
// one write and an fsync. Once every slot is in use the oldest block is
// reused: its chunk range [first, end) is announced through the overwrite
// signal first. Chunk numbers grow by one per record and wrap at 2^32; ranges
// compare circularly (isBetween). Start-up rebuilds the list of blocks from
// the data files alone and rejects foreign or inconsistent content.
//
// Thread-safe. The overwrite signal runs on the disk-writer thread with no
// lock of the store held; its slots may read chunks (the block is still
// readable during the call). The destructor writes the current block when it
// holds chunks and every waiting block before it returns.
class FileManager {
 public:
  using OverwriteSignal = boost::signals2::signal<void(unsigned int, unsigned int)>;

  static constexpr std::uint64_t fileSize = 1073741824;
  static constexpr std::uint32_t numBufBlocks = 4;
  // Slots are addressed by an 8-bit file number, and number of files + 1
  // must stay out of range.
  static constexpr std::uint32_t maxNumFiles = 254;

  // An explicit ring size, in place of the sizing from the card's capacity.
  struct Options {
    std::uint32_t numFiles = 1;
    std::uint32_t blocksPerFile = fileSize / Block::size;
  };

  // Sizes the ring from the capacity of the file system holding `data_path`.
  // Throws std::runtime_error (capacity, opening, reading), foreign_data_error,
  // corrupt_data_error and max_percent_disk_usage_error; a failed start-up
  // leaves no descriptor open and writes nothing.
  FileManager(const boost::filesystem::path& data_path, unsigned int max_percent_disk_usage);
  FileManager(const boost::filesystem::path& data_path, const Options& options);
  virtual ~FileManager();
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // The number of whole 1 GiB files in `percent` of `capacity` bytes, capped
  // at maxNumFiles.
  static std::uint32_t initNumFiles(std::uint64_t capacity, unsigned int percent);
  // Circular half-open range test: first <= n < end, wrapping past 2^32 - 1
  // when first > end; never true when first == end.
  static bool isBetween(std::uint32_t first, std::uint32_t end, std::uint32_t n);

  std::uint32_t numFiles() const;
  std::uint32_t blocksPerFile() const;

  // Stores the record and returns its chunk number. Throws
  // max_chunk_size_error "Chunk too big for block size.", max_buffer_size_error
  // "Too many buffered blocks." (retry later), fatal_write_error "Disk writer
  // thread died", std::length_error for a blob without data. A failed append
  // stores nothing and uses no chunk number. T is Blob or BlobRecord.
  template <class T>
  unsigned int write(const T& record);

  // Reads the record stored under `chunk`. Throws std::runtime_error "No chunk
  // found at index." when it is not held, corrupt_data_error when the card
  // holds damaged data, "lseek error: "/"read error: " on failing reads.
  template <class T>
  void read(unsigned int chunk, T& record) const;

  // Whether `chunk` is held on disk, in a waiting block or in the current one.
  bool isValidIndex(unsigned int chunk) const;

  // The newest chunk number that is written and synced, if any block is.
  std::optional<unsigned int> lastChunkOnDisk() const;

  // Finishes the current block when it holds chunks and waits until every
  // finished block is on disk. Throws fatal_write_error when the writer died.
  void flush();

  boost::signals2::connection connectToOverwriteSignal(const OverwriteSignal::slot_type& slot);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

extern template unsigned int FileManager::write<Blob>(const Blob&);
extern template unsigned int FileManager::write<BlobRecord>(const BlobRecord&);
extern template void FileManager::read<Blob>(unsigned int, Blob&) const;
extern template void FileManager::read<BlobRecord>(unsigned int, BlobRecord&) const;

}  // namespace vmark::trackvault
