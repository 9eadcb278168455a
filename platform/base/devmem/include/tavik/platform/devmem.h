#pragma once

// Access to the chip's physical memory windows (its register banks, and the
// contiguous-memory device), standing in for open() and mmap() of "/dev/mem"
// and "/dev/cmem".
//
// This backend is simulated: it never opens the machine's /dev/mem (chip
// register addresses written into a PC's physical memory would be unsafe).
// Every physical page that is mapped is served from process memory that lives
// until the process ends, so values written through one mapping are read back
// through any later mapping of the same address. The functions are
// thread-safe.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens a memory device by path ("/dev/mem" or "/dev/cmem"); flags as for
// open(2) (O_RDWR | O_SYNC). Returns a descriptor of this layer (not a file
// descriptor), or -1 with errno ENOENT for any other path.
int devmem_open(const char* path, int flags);

// Maps `length` bytes at physical address `physical` (page aligned) of an open
// device. Returns the address or MAP_FAILED (errno EBADF for a descriptor not
// open, EINVAL for a zero length or an unaligned address).
void* devmem_map(int fd, uint64_t physical, size_t length);

// Unmaps a mapping made by devmem_map; 0, or -1 with errno EINVAL for an
// address and length that were not mapped.
int devmem_unmap(void* address, size_t length);

// Closes a descriptor; 0, or -1 with errno EBADF.
int devmem_close(int fd);

// For tests: the u32 at a physical address (0 where nothing was written) and
// the number of mappings and descriptors still open.
uint32_t devmem_sim_read32(uint64_t physical);
size_t devmem_sim_open_mappings(void);
size_t devmem_sim_open_descriptors(void);

#ifdef __cplusplus
}
#endif
