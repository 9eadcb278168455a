#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

// The common parts of the VMS user data: the header and time stamp section
// of a user data block, the run-length coding every block travels in, and
// the H.264 SEI unit that carries the coded blocks of a video NAL unit.
//
// A block is a four-letter tag, a length word and sections (type word, body
// length, body), all big-endian. Coded, the length word becomes 512 plus the
// length of the coded body, and zero runs become pairs 00 n.
//
// One owner: the injector's sending thread.
class CastrelUserDataImpl {
 public:
  // Coded output of one NAL unit or audio packet stays within this many bytes.
  static constexpr std::size_t kCodedBudget = 32768;
  static constexpr std::uint32_t kTimestampSection = 0x280;
  static constexpr std::uint32_t kTextSection = 0x5D2;
  static constexpr std::uint32_t kMotionSection = 0x2F8;
  static constexpr std::uint32_t kDrawingSection = 0x5B4;
  static constexpr std::uint32_t kTokenSection = 0x28A;

  explicit CastrelUserDataImpl(core::Logger* logger);
  virtual ~CastrelUserDataImpl();

  // `block` becomes the header "VNTO" with a zero length word and the time
  // stamp section of `time`.
  void InitUserData(std::vector<unsigned char>& block, const timeval& time);
  // Appends the 20-byte time stamp section: seconds, microseconds, the time
  // zone's bias and the daylight minutes in force.
  void AddTimestampData(std::vector<unsigned char>& block, const timeval& time);
  // Recomputes the time-zone values when the second of `time` differs from
  // the last one, re-reading the zone rules so a zone change shows.
  void UpdateTimezoneInfo(const timeval& time);

  // Appends the coded block to `out` (with 00 00 01 B2 first when
  // `startCode`, for audio). False, with `out` as it was, when the coded
  // output would pass kCodedBudget counted from the start of `out`.
  bool AddRleDataSection(const std::vector<unsigned char>& block, std::vector<unsigned char>& out,
                         bool startCode) const;
  // `nal` becomes the SEI unit (user data unregistered) of `payload`.
  void CreateUserDataNALUnit(const std::vector<unsigned char>& payload,
                             std::vector<unsigned char>& nal) const;

  // Appends a section header (type and body length).
  static void AddSectionHeader(std::vector<unsigned char>& block, std::uint32_t type,
                               std::uint32_t length);
  static void AppendBe32(std::vector<unsigned char>& out, std::uint32_t value);

  std::int16_t timezoneBias() const { return timezone_bias_; }
  std::uint16_t daylightMinutes() const { return daylight_minutes_; }

 private:
  core::Logger* logger_;
  bool timezone_valid_ = false;
  timeval timezone_time_{};
  std::int16_t timezone_bias_ = 0;
  std::uint16_t daylight_minutes_ = 0;
};

}  // namespace tavik::pemberk
