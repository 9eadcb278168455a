#pragma once

#include <stdexcept>
#include <string>

// Errors of the recording store. Callers that react to the kind catch these;
// everything else is a plain standard exception whose what() is the message.
namespace vmark::trackvault {

#define VMARK_TRACKVAULT_ERROR(name)                                     \
  class name : public std::runtime_error {                               \
   public:                                                               \
    explicit name(const std::string& what) : std::runtime_error(what) {} \
    ~name() override = default;                                          \
  }

// Data read back from the card is inconsistent.
VMARK_TRACKVAULT_ERROR(corrupt_data_error);
// The data directory holds something the store did not write.
VMARK_TRACKVAULT_ERROR(foreign_data_error);
// The allowed share of the card holds no whole data file.
VMARK_TRACKVAULT_ERROR(max_percent_disk_usage_error);
// A record does not fit even an empty block.
VMARK_TRACKVAULT_ERROR(max_chunk_size_error);
// Every block buffer waits for the disk; retry later.
VMARK_TRACKVAULT_ERROR(max_buffer_size_error);
// A writer thread has ended; nothing more can be stored.
VMARK_TRACKVAULT_ERROR(fatal_write_error);
// The recording or track has been erased.
VMARK_TRACKVAULT_ERROR(erased);

#undef VMARK_TRACKVAULT_ERROR

}  // namespace vmark::trackvault
