#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavik::metadata {

// One end of the metadata channel: a local datagram socket at a path in the
// file system, carrying chunks of at most 65504 bytes behind a 32-byte header.
//
// A receiving end binds the path at construction and removes it when it ends;
// it replaces only a socket left at the path, never another kind of file. A
// sending end opens an unbound socket at its first send and never blocks:
// a receiver that falls behind loses chunks.
//
// Results: the payload length (>= 0); 0 for nothing received within the
// time-out; -1 for a failed send, wait or receive, a datagram shorter than a
// header or a receive on a sending end; -2 when the payload does not fit the
// destination (the header is valid and the payload stays in the I/O buffer
// until the next receive); -4 when the socket cannot be opened or bound, or
// nothing is bound at the path.
//
// Time-outs are seconds; kNoTimeout waits without limit.
//
// Thread-safe: one recursive mutex serialises every operation on the I/O
// buffer; LockIoBuf/ReleaseIoBuf hold it across a receive and a read.
class MetadataComm {
 public:
  // 32 bytes in the host's byte order; both ends run on one host.
  struct tMetadataChunkHeader {
    std::uint64_t sourceId;  // Sender identity; never 0.
    std::int32_t packageType;
    std::uint16_t totalLength;  // Length of the whole message.
    std::uint16_t offset;       // Position of this chunk's payload in the message.
    std::uint32_t tag;
    std::uint32_t seconds;
    std::uint32_t microseconds;
    std::uint32_t reserved;  // Sent as 0; ignored.
  };

  static constexpr const char* kIpcDevName = "/var/run/metadata.sock";
  static constexpr unsigned kNoTimeout = 0xFFFFFFFFu;
  static constexpr unsigned kHeaderSize = 32;
  static constexpr unsigned kMaxDatagram = 65536;

  // An empty path means kIpcDevName.
  MetadataComm(const std::string& path, bool receiver);
  virtual ~MetadataComm();
  MetadataComm(const MetadataComm&) = delete;
  MetadataComm& operator=(const MetadataComm&) = delete;

  // 65504.
  unsigned GetMaxChunkSize() const;
  // Sends header and payload as one datagram without blocking; returns the
  // length, -4 when nothing is bound at the path, -1 for any other failure
  // ("errno = <n>" logged). Throws tavik::osa::Exception "SendMetadataChunk
  // too big" for a payload over 65504 bytes.
  int SendMetadataChunk(const tMetadataChunkHeader& header, unsigned char* data,
                        unsigned short length);
  // Waits for one datagram (receiving end only) and reads it as
  // ReadMetadataChunk does; `length` is its payload length.
  int ReceiveMetadataChunk(tMetadataChunkHeader& header, unsigned char* dst,
                           unsigned short dst_length, unsigned short& length, unsigned timeout_sec);
  // Reads the last datagram received: header, then the payload into dst.
  int ReadMetadataChunk(tMetadataChunkHeader& header, unsigned char* dst,
                        unsigned short dst_length) const;
  // Waits until the socket is writable: 1 writable, 0 time-out, -1 failure,
  // -4 no socket.
  int WaitForSend(unsigned timeout_sec);

  void LockIoBuf();
  void ReleaseIoBuf();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

static_assert(sizeof(MetadataComm::tMetadataChunkHeader) == MetadataComm::kHeaderSize);

}  // namespace tavik::metadata
