#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::vorlan::onvif::eventing {

// Asks the local time daemon, over its control protocol (mode 6, opcode 2
// "read variables"), when the clock was last synchronised: first the
// association of the system peer ("peer"), then that peer's reference time
// ("reftime").
//
// Stateless; any thread. Each exchange opens, uses and closes one UDP socket.
class TimeDaemonQuery {
 public:
  static constexpr std::size_t kHeaderSize = 12;
  // What one receive takes; at most 500 data bytes fit behind the header.
  static constexpr std::size_t kReceiveSize = 512;
  // NTP seconds of 1970-01-01T00:00:00Z.
  static constexpr std::uint64_t kEraOffset = 2208988800u;

  // A read-variables request: the 12-byte header (big-endian fields, status
  // and offset 0, count = the name's length) and the name padded with zero
  // bytes to a multiple of four.
  static std::vector<unsigned char> BuildRequest(std::uint16_t sequence, std::uint16_t association,
                                                 const std::string& name);

  // The data of an accepted reply after `name` and `marker` ("=" or "=0x"),
  // up to the end of the counted data. Accepted only when the reply starts
  // with 0x16 0x82, carries `sequence`, counts at least the name's length
  // plus 2 and no more than the bytes received behind the header, and its
  // data starts with `name` followed by `marker`.
  static std::optional<std::string> ParseReply(const unsigned char* reply, std::size_t received,
                                               std::uint16_t sequence, const std::string& name,
                                               const std::string& marker);
  // The decimal number at the start of `text` (up to the first non-digit);
  // nothing for no digits, 0, or a number beyond 16 bits.
  static std::optional<std::uint16_t> ParseAssociation(const std::string& text);
  // The hexadecimal number at the start of `text` (up to the first
  // non-hexadecimal character, so a fraction after "." is dropped) as Unix
  // seconds, modulo 2^32; nothing for no digits, more than 64 bits, or a
  // time not after 1969-12-31T23:59:59Z.
  static std::optional<std::uint32_t> ParseReferenceTime(const std::string& text);

  // The whole query against 127.0.0.1:`port`, each request waiting at most
  // `timeout_ms` for its reply: the Unix seconds of the last
  // synchronisation, or nothing on any failure.
  static std::optional<std::uint32_t> LastSynchronisation(int port, int timeout_ms = 2000);
};

}  // namespace tavik::vorlan::onvif::eventing
