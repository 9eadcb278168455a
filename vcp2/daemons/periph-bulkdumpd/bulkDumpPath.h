#pragma once

// The path of a file of the dump directory named by a filename field of a
// bulk_dump command: the field must hold a NUL within its size and not start
// with it, and the name must not contain "/" nor be "." or "..", so that the
// path stays inside the directory. Nothing when the name is refused.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

inline std::optional<std::string> BulkDumpPath(const std::string& directory, const uint8_t* field,
                                               size_t size) {
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr || end == field) {
    return std::nullopt;
  }
  const std::string name(reinterpret_cast<const char*>(field),
                         static_cast<size_t>(static_cast<const uint8_t*>(end) - field));
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return directory + "/" + name;
}
