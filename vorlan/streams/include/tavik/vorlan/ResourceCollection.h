#pragma once

#include <cstdint>
#include <string>

namespace tavik::vorlan {

// What a stream set, a service or a consumer takes from the video platform:
// utilisation percentages and contiguous memory in bytes. A plain value.
class ResourceCollection {
 public:
  static const ResourceCollection EMPTY;

  ResourceCollection() = default;

  // Each of the five percentages is at most 100 (a NaN fails); cmem is not
  // tested.
  bool IsValid() const;
  // "ipipe = v dsp = v bw = v cpu = v coproc = v" (six significant digits).
  std::string GetDebugString() const;

  float cpu = 0;
  float ipipe = 0;
  float bw = 0;
  float coproc = 0;
  int32_t cmem = 0;
  float dsp = 0;
};

}  // namespace tavik::vorlan
