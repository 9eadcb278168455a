#pragma once

#include <span>

namespace tavik::vorlan {

struct TimeZonePair {
  const char* key;
  const char* value;
};

// Region name to POSIX rule string (469 pairs), sorted by key in byte order.
std::span<const TimeZonePair> RegionToPosixTable();
// POSIX rule string to the region the service names for it (215 pairs), sorted
// by key in byte order.
std::span<const TimeZonePair> PosixToRegionTable();

}  // namespace tavik::vorlan
