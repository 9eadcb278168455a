#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace tavik::osa::detail {

// The traffic capture of a local-socket server: a libpcap file in which every
// record is one chunk of stream data presented as a UDP datagram over IPv6
// between the two given ports.
//
// Thread-safe: each record is written whole with one write, and switching the
// file waits for a record being written. Shared between a server and the
// connections it accepted, so that a connection outliving its server stays
// safe to use.
class PacketCapture {
 public:
  PacketCapture() = default;
  ~PacketCapture();
  PacketCapture(const PacketCapture&) = delete;
  PacketCapture& operator=(const PacketCapture&) = delete;

  // Closes a running capture and starts a new file at `path` with mode 0600.
  // The file is created afresh, never through a link; when that fails no
  // capture runs.
  void Start(const std::string& path);
  void Close();
  // Appends one record when a capture runs and `length` is positive.
  void Dump(uint16_t source_port, uint16_t destination_port, const void* data, int length);

 private:
  void CloseLocked();

  std::mutex mutex_;
  int fd_ = -1;  // Guarded by mutex_.
};

}  // namespace tavik::osa::detail
