#pragma once

// Crafts block images in the stored format, to lay torn, damaged or
// wrapped blocks into a data directory for the store to find.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Block.h"

namespace vmark::trackvault::testing {

inline void PutU32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v) {
  std::memcpy(image.data() + at, &v, 4);
}

inline std::uint32_t GetU32(const std::vector<std::uint8_t>& image, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, image.data() + at, 4);
  return v;
}

// A complete block image: `marker` at both ends, then the chunks numbered
// from `first_chunk` on, each the flat encoding of a one-blob record holding
// the given bytes.
inline std::vector<std::uint8_t> BlockImage(std::uint32_t marker, std::uint32_t first_chunk,
                                            const std::vector<std::string>& records) {
  std::vector<std::uint8_t> image(Block::size, 0);
  const std::uint32_t n = static_cast<std::uint32_t>(records.size());
  const std::size_t data = 4 + 8 + 8 * n;
  PutU32(image, 0, marker);
  PutU32(image, 4, 0);
  PutU32(image, 8, n);
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    PutU32(image, 12 + 8 * i, first_chunk + i);
    PutU32(image, 16 + 8 * i, offset);
    const Blob b(records[i].data(), static_cast<std::uint32_t>(records[i].size()));
    offset += b.write(image.data() + data + offset);
  }
  PutU32(image, Block::size - 4, marker);
  return image;
}

// Writes `image` into slot `slot` of data file `file` under `dir`.
inline void WriteSlot(const std::filesystem::path& dir, unsigned file, unsigned slot,
                      const std::vector<std::uint8_t>& image) {
  std::filesystem::create_directories(dir);
  const std::string path = (dir / std::to_string(file)).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + path);
  const off_t at = static_cast<off_t>(slot) * Block::size;
  const ssize_t n = ::pwrite(fd, image.data(), image.size(), at);
  ::close(fd);
  if (n != static_cast<ssize_t>(image.size()))
    throw std::runtime_error("cannot write " + path);
}

// Reads `n` bytes at `offset` of slot `slot` of data file `file`.
inline std::vector<std::uint8_t> ReadSlot(const std::filesystem::path& dir, unsigned file,
                                          unsigned slot, std::size_t offset = 0,
                                          std::size_t n = Block::size) {
  const std::string path = (dir / std::to_string(file)).string();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> bytes(n);
  const ssize_t r = ::pread(fd, bytes.data(), n, static_cast<off_t>(slot) * Block::size + offset);
  ::close(fd);
  if (r != static_cast<ssize_t>(n))
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

// A fresh directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trackvault-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vmark::trackvault::testing
