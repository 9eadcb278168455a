// Reads arbitrary bytes as a bulk_dump filename field (the first byte picks
// the field size, 21 or 22). An accepted name yields a path directly inside
// the dump directory: one more "/" than the directory and never "." or "..".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulkDumpPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::size_t field = (data[0] & 1) != 0 ? 22 : 21;
  if (size - 1 < field) {
    return 0;
  }
  const std::string dir = "/tmp/dump";
  const auto path = BulkDumpPath(dir, data + 1, field);
  if (!path) {
    return 0;
  }
  const std::string name = path->substr(dir.size() + 1);
  if (path->compare(0, dir.size() + 1, dir + "/") != 0 || name.empty() ||
      name.find('/') != std::string::npos || name == "." || name == ".." ||
      name.find('\0') != std::string::npos || name.size() >= field) {
    std::abort();
  }
  return 0;
}
