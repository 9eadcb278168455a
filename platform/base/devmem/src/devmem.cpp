#include "tavik/platform/devmem.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr uint64_t kPage = 4096;

// The simulated physical memory: pages created on first mapping. A mapping is
// a contiguous copy window kept coherent with its pages: mapped windows are
// handed out directly from one contiguous block per mapping range, so the
// pages of overlapping mappings are shared by giving every mapping the block
// that first covered its base (mappings of the chip's windows never straddle).
struct Block {
  uint64_t base = 0;
  std::size_t length = 0;
  std::unique_ptr<uint8_t[]> bytes;
};

struct State {
  std::mutex mutex;
  // Guarded by mutex.
  std::map<uint64_t, Block> blocks;  // by base
  std::map<void*, std::size_t> mappings;
  std::set<int> descriptors;
  int next_descriptor = 1000;
};

State& Get() {
  static State* state = new State;  // lives to the end of the process
  return *state;
}

// The block that holds [physical, physical + length), grown or created as
// needed. Guarded by the state's mutex.
Block& Cover(State& s, uint64_t physical, std::size_t length) {
  auto it = s.blocks.upper_bound(physical);
  if (it != s.blocks.begin()) {
    auto prev = std::prev(it);
    if (physical < prev->second.base + prev->second.length) {
      Block& b = prev->second;
      const uint64_t end = physical + length;
      if (end > b.base + b.length) {
        // Grow in place: a larger block with the old content at the start.
        // Only done while nothing maps it, so no pointer becomes stale.
        auto bigger = std::make_unique<uint8_t[]>(end - b.base);
        std::memcpy(bigger.get(), b.bytes.get(), b.length);
        std::memset(bigger.get() + b.length, 0, end - b.base - b.length);
        b.bytes = std::move(bigger);
        b.length = end - b.base;
      }
      return b;
    }
  }
  Block b;
  b.base = physical;
  b.length = length;
  b.bytes = std::make_unique<uint8_t[]>(length);
  std::memset(b.bytes.get(), 0, length);
  return s.blocks.emplace(physical, std::move(b)).first->second;
}

bool Mapped(State& s, const Block& b) {
  for (const auto& [address, length] : s.mappings) {
    auto* p = static_cast<uint8_t*>(address);
    if (p >= b.bytes.get() && p < b.bytes.get() + b.length)
      return true;
  }
  return false;
}

}  // namespace

extern "C" {

int devmem_open(const char* path, int /*flags*/) {
  if (path == nullptr ||
      (std::strcmp(path, "/dev/mem") != 0 && std::strcmp(path, "/dev/cmem") != 0)) {
    errno = ENOENT;
    return -1;
  }
  State& s = Get();
  std::lock_guard lock(s.mutex);
  const int fd = s.next_descriptor++;
  s.descriptors.insert(fd);
  return fd;
}

void* devmem_map(int fd, uint64_t physical, size_t length) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  if (s.descriptors.count(fd) == 0) {
    errno = EBADF;
    return MAP_FAILED;
  }
  if (length == 0 || physical % kPage != 0 || physical + length < physical) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // A mapped block cannot grow (its address is in use): a wider mapping of a
  // block in use is refused rather than handing out a stale window.
  auto it = s.blocks.upper_bound(physical);
  if (it != s.blocks.begin()) {
    const Block& b = std::prev(it)->second;
    if (physical < b.base + b.length && physical + length > b.base + b.length && Mapped(s, b)) {
      errno = EINVAL;
      return MAP_FAILED;
    }
  }
  Block& b = Cover(s, physical, length);
  void* address = b.bytes.get() + (physical - b.base);
  s.mappings[address] = std::max(s.mappings[address], length);
  return address;
}

int devmem_unmap(void* address, size_t length) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  auto it = s.mappings.find(address);
  if (it == s.mappings.end() || length == 0 || length > it->second) {
    errno = EINVAL;
    return -1;
  }
  s.mappings.erase(it);
  return 0;
}

int devmem_close(int fd) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  if (s.descriptors.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

uint32_t devmem_sim_read32(uint64_t physical) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.upper_bound(physical);
  if (it == s.blocks.begin())
    return 0;
  const Block& b = std::prev(it)->second;
  if (physical + 4 > b.base + b.length)
    return 0;
  uint32_t value;
  std::memcpy(&value, b.bytes.get() + (physical - b.base), 4);
  return value;
}

size_t devmem_sim_open_mappings(void) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  return s.mappings.size();
}

size_t devmem_sim_open_descriptors(void) {
  State& s = Get();
  std::lock_guard lock(s.mutex);
  return s.descriptors.size();
}

}  // extern "C"
