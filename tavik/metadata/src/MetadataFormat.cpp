#include "tavik/metadata/MetadataFormat.h"

#include <ctime>

namespace tavik::metadata {

namespace {

void PutBigEndian32(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

void PutBigEndian16(unsigned char* out, std::uint16_t value) {
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value);
}

}  // namespace

MetadataFormat::~MetadataFormat() = default;

int MetadataFormat::FormatTimePackage(const tavik::osa::TimeStruct& time, unsigned char* out,
                                      int out_length) const {
  if (out_length < kTimePackageSize) {
    return -1;
  }
  tzset();
  const time_t seconds = static_cast<time_t>(time.GetSeconds());
  struct tm local = {};
  localtime_r(&seconds, &local);
  const int daylight_minutes = local.tm_isdst > 0 ? 60 * local.tm_isdst : 0;
  const long offset_east_minutes = local.tm_gmtoff / 60;  // Truncates toward zero.
  const long standard_west_minutes = daylight_minutes - offset_east_minutes;
  PutBigEndian32(out, time.GetSeconds());
  PutBigEndian32(out + 4, time.GetMicroseconds());
  PutBigEndian16(out + 8,
                 static_cast<std::uint16_t>(static_cast<std::int16_t>(standard_west_minutes)));
  PutBigEndian16(out + 10, static_cast<std::uint16_t>(daylight_minutes));
  return kTimePackageSize;
}

}  // namespace tavik::metadata
