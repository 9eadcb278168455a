#include "vmark/trackvault/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "Io.h"

namespace vmark::trackvault {
namespace {

namespace fs = boost::filesystem;

// One open descriptor of a data file.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

std::vector<Fd> OpenAll(const fs::path& dir, std::uint32_t n, int flags) {
  std::vector<Fd> fds;
  fds.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const fs::path p = dir / std::to_string(i);
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
      throw std::runtime_error("Error opening file " + p.string() + ": " + detail::ErrnoText());
    }
    fds.emplace_back(fd);
  }
  return fds;
}

void SeekTo(int fd, off_t offset) {
  if (::lseek(fd, offset, SEEK_SET) != offset) {
    throw std::runtime_error("lseek error: " + detail::ErrnoText());
  }
}

// Names of data files: unsigned decimal numbers of 32 bits.
bool IsDecimalName(const std::string& name) {
  if (name.empty() || name.size() > 10)
    return false;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::stoull(name) <= 0xffffffffULL;
}

std::uint32_t FirstChunkOf(const Block& b) {
  // The first chunk address follows the marker, reserved word and count.
  return detail::GetU32(b.image() + 12);
}

}  // namespace

class FileManager::Impl {
 public:
  Impl(const fs::path& data_path, std::uint32_t num_files, std::uint32_t blocks_per_file,
       FileManager& owner);
  ~Impl();

  template <class T>
  unsigned int Write(const T& record);
  template <class T>
  void Read(unsigned int chunk, T& record) const;
  bool IsValidIndex(unsigned int chunk) const;
  std::optional<unsigned int> LastChunkOnDisk() const;
  void Flush();

  OverwriteSignal overwrite_signal_;
  const std::uint32_t num_files_;
  const std::uint32_t blocks_per_file_;

 private:
  bool IsValid(const FBAddr& a) const {
    return a.file() < num_files_ && a.block() < blocks_per_file_;
  }
  FBAddr Invalid() const { return FBAddr(static_cast<std::uint8_t>(num_files_ + 1), 0); }
  FBAddr NextBlock(const FBAddr& a) const;
  FBAddr NextFreeBlock() const;
  off_t OffsetOf(const FBAddr& a) const { return static_cast<off_t>(a.block()) * Block::size; }

  void CheckDirectory() const;
  void Scan();
  BlockHeader ReadHeaderAt(const FBAddr& a) const;
  const TOCAddr* FindDiskBlockFor(std::uint32_t n) const;
  std::size_t FindBufBlockFor(std::uint32_t n) const;
  std::optional<ChunkAddr> FindCurBlockAddrFor(std::uint32_t n) const;
  void FinishCurrentBlock();
  void ThreadFunction();
  void CommitBufBlocksToDisk(std::unique_lock<std::mutex>& lock);
  void TrimOldestBlock();
  void WriteBlock(const FBAddr& slot, const Block& block);

  const fs::path data_path_;
  const std::uint32_t max_blocks_;
  std::vector<Fd> write_fds_;
  std::vector<Fd> read_fds_;

  mutable std::mutex read_mutex_;  // Serialises seek-and-read on read_fds_.

  mutable std::mutex toc_mutex_;
  std::vector<TOCAddr> disk_toc_;  // Guarded by toc_mutex_; changed by the writer only.
  std::uint32_t first_chunk_ = 0;  // Guarded by toc_mutex_.

  mutable std::mutex cur_mutex_;
  std::uint32_t block_marker_ = 0;    // Guarded by cur_mutex_.
  std::uint32_t last_chunk_ = 0;      // Guarded by cur_mutex_.
  Block current_{0};                  // Guarded by cur_mutex_.
  std::uint32_t cur_offset_ = 0;      // Guarded by cur_mutex_.
  std::vector<ChunkAddr> cur_addrs_;  // Guarded by cur_mutex_.

  mutable std::mutex buf_mutex_;
  std::condition_variable finished_cv_;  // A block was finished, or stop.
  std::condition_variable written_cv_;   // A block was written, or the writer ended.
  std::vector<Block> free_;              // Guarded by buf_mutex_.
  std::vector<Block> full_;              // Guarded by buf_mutex_.
  bool writer_died_ = false;             // Guarded by buf_mutex_.
  bool stopping_ = false;                // Guarded by buf_mutex_.

  boost::thread writer_;
};

FileManager::Impl::Impl(const fs::path& data_path, std::uint32_t num_files,
                        std::uint32_t blocks_per_file, FileManager& /*owner*/)
    : num_files_(num_files),
      blocks_per_file_(blocks_per_file),
      data_path_(data_path),
      max_blocks_(num_files * blocks_per_file) {
  write_fds_ = OpenAll(data_path_, num_files_, O_WRONLY | O_CREAT);
  read_fds_ = OpenAll(data_path_, num_files_, O_RDONLY);
  if (max_blocks_ == 0)
    throw max_percent_disk_usage_error("MaxPercentDiskUsage too small.");
  CheckDirectory();
  Scan();
  for (std::uint32_t i = 0; i < numBufBlocks; ++i)
    free_.emplace_back(0);
  current_ = free_.front();
  full_.reserve(numBufBlocks);
  boost::thread::attributes attrs;
  attrs.set_stack_size(51200);
  writer_ = boost::thread(attrs, [this] { ThreadFunction(); });
}

FileManager::Impl::~Impl() {
  // A clean close loses nothing: the current block is written with the rest.
  try {
    Flush();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(buf_mutex_);
    stopping_ = true;
  }
  finished_cv_.notify_all();
  if (writer_.joinable())
    writer_.join();
}

FBAddr FileManager::Impl::NextBlock(const FBAddr& a) const {
  if (!IsValid(a))
    throw std::runtime_error("Invalid FB address.");
  if (a.block() + 1u < blocks_per_file_)
    return FBAddr(a.file(), static_cast<std::uint8_t>(a.block() + 1));
  if (a.file() + 1u < num_files_)
    return FBAddr(static_cast<std::uint8_t>(a.file() + 1), 0);
  return FBAddr(0, 0);
}

FBAddr FileManager::Impl::NextFreeBlock() const {
  std::lock_guard<std::mutex> lock(toc_mutex_);
  return disk_toc_.empty() ? FBAddr(0, 0) : NextBlock(disk_toc_.back());
}

void FileManager::Impl::CheckDirectory() const {
  for (fs::directory_iterator it(data_path_), end; it != end; ++it) {
    const fs::path p = it->path();
    if (!fs::is_regular_file(p)) {
      throw foreign_data_error("Foreign directory found on SD card: " + p.string());
    }
    if (!IsDecimalName(p.filename().string())) {
      throw foreign_data_error("Foreign file found on SD card: " + p.string());
    }
  }
}

BlockHeader FileManager::Impl::ReadHeaderAt(const FBAddr& a) const {
  std::lock_guard<std::mutex> lock(read_mutex_);
  const int fd = read_fds_[a.file()].get();
  SeekTo(fd, OffsetOf(a) + 4);
  BlockHeader header;
  header.read(fd);
  return header;
}

void FileManager::Impl::Scan() {
  FBAddr bad = Invalid();
  std::uint32_t expected = 0;
  std::size_t restart = 0;
  std::uint32_t newest_marker = 0;
  std::uint32_t first_of_first = 0;
  disk_toc_.reserve(max_blocks_);
  for (std::uint32_t i = 0; i < num_files_; ++i) {
    const int fd = read_fds_[i].get();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      throw std::runtime_error("read error: " + detail::ErrnoText());
    const std::uint64_t slots = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(st.st_size) / Block::size, blocks_per_file_);
    for (std::uint32_t j = 0; j < slots; ++j) {
      const FBAddr here(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
      const off_t base = OffsetOf(here);
      std::uint8_t word[4];
      SeekTo(fd, base + Block::size - 4);
      detail::ReadFully(fd, word, 4);
      const std::uint32_t trailing = detail::GetU32(word);
      SeekTo(fd, base);
      detail::ReadFully(fd, word, 4);
      const std::uint32_t leading = detail::GetU32(word);

      // A slot is bad when its write was cut short (markers differ) or its
      // header cannot describe a block. Only one run of bad slots is allowed:
      // the block being written when the store last stopped.
      bool sound = leading == trailing;
      std::exception_ptr header_error;
      BlockHeader header;
      if (sound) {
        try {
          header.read(fd);
          sound = header.isSound();
        } catch (...) {
          header_error = std::current_exception();
          sound = false;
        }
      }
      if (!sound) {
        if (IsValid(bad) && !(NextBlock(bad) == here)) {
          if (header_error)
            std::rethrow_exception(header_error);
          throw corrupt_data_error("Corrupt data.");
        }
        bad = here;
        continue;
      }

      const std::uint32_t first = header.addrs().front().chunk();
      if (first != expected) {
        if (restart != 0)
          throw corrupt_data_error("Corrupt data.");
        restart = disk_toc_.size();
        first_chunk_ = first;
      }
      if (disk_toc_.empty())
        first_of_first = first;
      if (restart == 0)
        newest_marker = leading;
      disk_toc_.emplace_back(here, header.addrs().back().chunk());
      expected = first + static_cast<std::uint32_t>(header.addrs().size());
    }
  }
  if (restart != 0) {
    // The older part of a wrapped ring must lead up to the newer part.
    if (first_of_first != disk_toc_.back().lastChunk() + 1)
      throw corrupt_data_error("Corrupt data.");
    std::rotate(disk_toc_.begin(), disk_toc_.begin() + static_cast<std::ptrdiff_t>(restart),
                disk_toc_.end());
  }
  if (!disk_toc_.empty()) {
    last_chunk_ = disk_toc_.back().lastChunk();
    // Markers count on across restarts, so that a write torn over an older
    // block never shows equal markers at both ends.
    block_marker_ = newest_marker + 1;
  }
}

const TOCAddr* FileManager::Impl::FindDiskBlockFor(std::uint32_t n) const {
  if (disk_toc_.empty() || !isBetween(first_chunk_, disk_toc_.back().lastChunk() + 1, n))
    return nullptr;
  // Entries are oldest first; their distances from the first chunk grow.
  const std::uint32_t d = n - first_chunk_;
  auto it = std::lower_bound(
      disk_toc_.begin(), disk_toc_.end(), d,
      [this](const TOCAddr& a, std::uint32_t dist) { return a.lastChunk() - first_chunk_ < dist; });
  return it == disk_toc_.end() ? nullptr : &*it;
}

std::size_t FileManager::Impl::FindBufBlockFor(std::uint32_t n) const {
  for (std::size_t i = 0; i < full_.size(); ++i) {
    if (isBetween(FirstChunkOf(full_[i]), full_[i].lastChunk() + 1, n))
      return i;
  }
  return full_.size();
}

std::optional<ChunkAddr> FileManager::Impl::FindCurBlockAddrFor(std::uint32_t n) const {
  if (cur_addrs_.empty())
    return std::nullopt;
  // Chunk numbers within a block are consecutive.
  const std::uint32_t i = n - cur_addrs_.front().chunk();
  if (i >= cur_addrs_.size())
    return std::nullopt;
  return cur_addrs_[i];
}

template <class T>
unsigned int FileManager::Impl::Write(const T& record) {
  std::unique_lock<std::mutex> lock(cur_mutex_);
  const std::uint64_t header = 8 + 8 * (static_cast<std::uint64_t>(cur_addrs_.size()) + 1);
  const std::uint64_t bytes = record.numBytes();
  if (header > BlockHeader::max_size || cur_offset_ + 8 + header + bytes > Block::size) {
    // Even an empty block, with a header of one address, must hold it.
    if (16 + 8 + bytes > Block::size)
      throw max_chunk_size_error("Chunk too big for block size.");
    FinishCurrentBlock();
  }
  const std::uint32_t written = record.write(current_.buffer() + Block::data_offset + cur_offset_);
  cur_addrs_.emplace_back(last_chunk_ + 1, cur_offset_);
  cur_offset_ += written;
  return ++last_chunk_;
}

// Called with cur_mutex_ held and at least one chunk in the current block.
void FileManager::Impl::FinishCurrentBlock() {
  BlockHeader header;
  header.addrs() = cur_addrs_;
  current_.setLastChunk(cur_addrs_.back().chunk());
  current_.finish(header, cur_offset_, block_marker_);
  {
    std::lock_guard<std::mutex> lock(buf_mutex_);
    if (writer_died_)
      throw fatal_write_error("Disk writer thread died");
    if (free_.size() == 1)
      throw max_buffer_size_error("Too many buffered blocks.");
    full_.push_back(current_);
    free_.erase(free_.begin());
    ++block_marker_;
    current_ = free_.front();
    cur_offset_ = 0;
    cur_addrs_.clear();
  }
  finished_cv_.notify_one();
}

template <class T>
void FileManager::Impl::Read(unsigned int n, T& record) const {
  std::unique_lock<std::mutex> toc_lock(toc_mutex_);
  if (const TOCAddr* a = FindDiskBlockFor(n)) {
    std::lock_guard<std::mutex> lock(read_mutex_);
    const int fd = read_fds_[a->file()].get();
    const off_t base = OffsetOf(*a);
    SeekTo(fd, base + 4);
    BlockHeader header;
    header.read(fd);
    if (!header.isSound())
      throw corrupt_data_error("Corrupt data");
    const std::uint32_t first = header.addrs().front().chunk();
    if (!isBetween(first, header.addrs().back().chunk() + 1, n)) {
      throw std::runtime_error("No chunk found at index.");
    }
    const ChunkAddr& c = header.addrs()[n - first];
    SeekTo(fd, base + 4 + header.numBytes() + c.offset());
    record.read(fd, Block::size - 8 - header.numBytes() - c.offset());
    return;
  }
  std::unique_lock<std::mutex> cur_lock(cur_mutex_);
  std::unique_lock<std::mutex> buf_lock(buf_mutex_);
  toc_lock.unlock();
  const std::size_t i = FindBufBlockFor(n);
  if (i < full_.size()) {
    BlockHeader header;
    const std::uint8_t* image = full_[i].image();
    header.read(image + 4);
    const std::uint32_t first = header.addrs().front().chunk();
    const ChunkAddr& c = header.addrs()[n - first];
    record.read(image + 4 + header.numBytes() + c.offset(),
                Block::size - 8 - header.numBytes() - c.offset());
    return;
  }
  buf_lock.unlock();
  const auto c = FindCurBlockAddrFor(n);
  if (!c)
    throw std::runtime_error("No chunk found at index.");
  record.read(current_.buffer() + Block::data_offset + c->offset(), cur_offset_ - c->offset());
}

bool FileManager::Impl::IsValidIndex(unsigned int n) const {
  std::lock_guard<std::mutex> toc_lock(toc_mutex_);
  std::lock_guard<std::mutex> cur_lock(cur_mutex_);
  std::lock_guard<std::mutex> buf_lock(buf_mutex_);
  return FindDiskBlockFor(n) != nullptr || FindBufBlockFor(n) < full_.size() ||
         FindCurBlockAddrFor(n).has_value();
}

std::optional<unsigned int> FileManager::Impl::LastChunkOnDisk() const {
  std::lock_guard<std::mutex> lock(toc_mutex_);
  if (disk_toc_.empty())
    return std::nullopt;
  return disk_toc_.back().lastChunk();
}

void FileManager::Impl::Flush() {
  {
    std::unique_lock<std::mutex> lock(cur_mutex_);
    while (!cur_addrs_.empty()) {
      try {
        FinishCurrentBlock();
      } catch (const max_buffer_size_error&) {
        // Wait for a buffer without blocking readers of the current block.
        lock.unlock();
        {
          std::unique_lock<std::mutex> buf_lock(buf_mutex_);
          written_cv_.wait(buf_lock, [this] { return free_.size() > 1 || writer_died_; });
        }
        lock.lock();
      }
    }
  }
  std::unique_lock<std::mutex> buf_lock(buf_mutex_);
  written_cv_.wait(buf_lock, [this] { return full_.empty() || writer_died_; });
  if (!full_.empty())
    throw fatal_write_error("Disk writer thread died");
}

void FileManager::Impl::ThreadFunction() {
  std::unique_lock<std::mutex> lock(buf_mutex_);
  try {
    for (;;) {
      finished_cv_.wait(lock, [this] { return stopping_ || !full_.empty(); });
      CommitBufBlocksToDisk(lock);
      if (stopping_)
        break;
    }
  } catch (...) {
    // The writer ends; appends learn of it as "Disk writer thread died".
  }
  if (!lock.owns_lock())
    lock.lock();
  writer_died_ = true;
  written_cv_.notify_all();
}

void FileManager::Impl::CommitBufBlocksToDisk(std::unique_lock<std::mutex>& lock) {
  while (!full_.empty()) {
    const Block block = full_.front();
    lock.unlock();
    try {
      // Trim whenever the slot to write still holds a block on disk, so that
      // no block is overwritten unannounced, even after the ring grew.
      for (;;) {
        const FBAddr slot = NextFreeBlock();
        bool held;
        {
          std::lock_guard<std::mutex> toc_lock(toc_mutex_);
          held = !disk_toc_.empty() &&
                 (disk_toc_.size() >= max_blocks_ ||
                  std::find(disk_toc_.begin(), disk_toc_.end(), slot) != disk_toc_.end());
        }
        if (!held)
          break;
        TrimOldestBlock();
      }
      const FBAddr slot = NextFreeBlock();
      WriteBlock(slot, block);
      std::lock_guard<std::mutex> toc_lock(toc_mutex_);
      if (disk_toc_.empty())
        first_chunk_ = FirstChunkOf(block);
      disk_toc_.emplace_back(slot, block.lastChunk());
    } catch (...) {
      lock.lock();
      throw;
    }
    lock.lock();
    free_.push_back(full_.front());
    full_.erase(full_.begin());
    written_cv_.notify_all();
  }
}

void FileManager::Impl::TrimOldestBlock() {
  TOCAddr oldest;
  {
    std::lock_guard<std::mutex> lock(toc_mutex_);
    oldest = disk_toc_.front();
  }
  const BlockHeader header = ReadHeaderAt(oldest);
  if (!header.isSound())
    throw corrupt_data_error("Corrupt data");
  overwrite_signal_(header.addrs().front().chunk(), header.addrs().back().chunk() + 1);
  std::lock_guard<std::mutex> lock(toc_mutex_);
  first_chunk_ = disk_toc_.front().lastChunk() + 1;
  disk_toc_.erase(disk_toc_.begin());
}

void FileManager::Impl::WriteBlock(const FBAddr& slot, const Block& block) {
  if (!IsValid(slot))
    throw std::runtime_error("Invalid FB write address.");
  const int fd = write_fds_[slot.file()].get();
  SeekTo(fd, OffsetOf(slot));
  const ssize_t n = ::write(fd, block.image(), Block::size);
  if (n != static_cast<ssize_t>(Block::size))
    throw std::runtime_error("write error: " + detail::ErrnoText());
  if (::fsync(fd) < 0)
    throw std::runtime_error("fsync error: " + detail::ErrnoText());
}

// --- FileManager ---

namespace {
fs::path Prepared(const fs::path& data_path) {
  fs::create_directories(data_path);
  return data_path;
}
}  // namespace

FileManager::FileManager(const fs::path& data_path, unsigned int max_percent_disk_usage) {
  const fs::path path = Prepared(data_path);
  const std::uint64_t capacity = fs::space(path).capacity;
  if (capacity == 0)
    throw std::runtime_error("Cannot get disk capacity for path: " + path.string());
  impl_ = std::make_unique<Impl>(path, initNumFiles(capacity, max_percent_disk_usage),
                                 static_cast<std::uint32_t>(fileSize / Block::size), *this);
}

FileManager::FileManager(const fs::path& data_path, const Options& options) {
  if (options.numFiles > maxNumFiles || options.blocksPerFile == 0 ||
      options.blocksPerFile > fileSize / Block::size) {
    throw std::invalid_argument("Invalid block store size.");
  }
  impl_ =
      std::make_unique<Impl>(Prepared(data_path), options.numFiles, options.blocksPerFile, *this);
}

FileManager::~FileManager() = default;

std::uint32_t FileManager::initNumFiles(std::uint64_t capacity, unsigned int percent) {
  const std::uint64_t n = (capacity * percent / 100) >> 30;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, maxNumFiles));
}

bool FileManager::isBetween(std::uint32_t first, std::uint32_t end, std::uint32_t n) {
  if (first < end)
    return first <= n && n < end;
  if (first > end)
    return n >= first || n < end;
  return false;
}

std::uint32_t FileManager::numFiles() const {
  return impl_->num_files_;
}
std::uint32_t FileManager::blocksPerFile() const {
  return impl_->blocks_per_file_;
}

template <class T>
unsigned int FileManager::write(const T& record) {
  return impl_->Write(record);
}

template <class T>
void FileManager::read(unsigned int chunk, T& record) const {
  impl_->Read(chunk, record);
}

bool FileManager::isValidIndex(unsigned int chunk) const {
  return impl_->IsValidIndex(chunk);
}
std::optional<unsigned int> FileManager::lastChunkOnDisk() const {
  return impl_->LastChunkOnDisk();
}
void FileManager::flush() {
  impl_->Flush();
}

boost::signals2::connection FileManager::connectToOverwriteSignal(
    const OverwriteSignal::slot_type& slot) {
  return impl_->overwrite_signal_.connect(slot);
}

template unsigned int FileManager::write<Blob>(const Blob&);
template unsigned int FileManager::write<BlobRecord>(const BlobRecord&);
template void FileManager::read<Blob>(unsigned int, Blob&) const;
template void FileManager::read<BlobRecord>(unsigned int, BlobRecord&) const;

}  // namespace vmark::trackvault
