// Block images read back from the card: the start-up scan, then every chunk
// the store then holds. The input is the start of a block image; the rest is
// zero and the trailing marker repeats the leading one, so that the scan
// takes the slot as completely written and reads its header.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "vmark/trackvault/FileManager.h"

namespace {

using vmark::trackvault::BlobRecord;
using vmark::trackvault::Block;
using vmark::trackvault::FileManager;

const std::string& DataDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/trackvault-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
      std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file keeps its size; only what the previous input wrote is zeroed.
  static std::size_t previous = Block::size;
  static std::vector<std::uint8_t> zeros(Block::size);
  const std::size_t n = std::min<std::size_t>(size, Block::size - 4);
  const std::string file = DataDir() + "/0";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0)
    std::abort();
  bool ok = ::pwrite(fd, zeros.data(), previous, 0) == static_cast<ssize_t>(previous) &&
            ::pwrite(fd, data, n, 0) == static_cast<ssize_t>(n);
  std::uint8_t marker[4] = {};
  std::memcpy(marker, data, std::min<std::size_t>(n, 4));
  ok = ok && ::pwrite(fd, marker, 4, Block::size - 4) == 4;
  ::close(fd);
  if (!ok)
    std::abort();
  previous = std::max<std::size_t>(n, 4);

  try {
    FileManager::Options ring;
    ring.numFiles = 1;
    ring.blocksPerFile = 2;
    FileManager fm(DataDir(), ring);
    const auto last = fm.lastChunkOnDisk();
    if (!last)
      return 0;
    std::uint32_t chunk = *last;
    for (int i = 0; i < 32 && fm.isValidIndex(chunk); ++i, --chunk) {
      try {
        BlobRecord r;
        fm.read(chunk, r);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
