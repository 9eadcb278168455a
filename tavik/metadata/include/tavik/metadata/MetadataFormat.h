#pragma once

#include <cstdint>

#include "tavik/osa/TimeStruct.h"

namespace tavik::metadata {

// Package types of metadata messages and the payload of time packages.
class MetadataFormat {
 public:
  // Other values pass through the channel unchanged.
  enum ePackageTypes : std::int32_t {
    kNoPackage = 0,  // No message was received.
    kTimePackage = 2,
    kDrawingData = 4,
    kMotionData = 5,
  };

  static constexpr int kTimePackageSize = 12;

  virtual ~MetadataFormat();

  // Writes the 12-byte big-endian time package: seconds, microseconds, the
  // standard-time offset in minutes west of UTC (daylight minutes minus the
  // local offset east, both for `time` in the local zone) and the daylight
  // minutes. Returns 12, or -1 without writing when out_length < 12.
  int FormatTimePackage(const tavik::osa::TimeStruct& time, unsigned char* out,
                        int out_length) const;
};

}  // namespace tavik::metadata
