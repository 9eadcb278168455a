#include "PacketCapture.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace tavik::osa::detail {

namespace {

constexpr std::size_t kFrameHeaderSize = 62;

void PutLe32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}

void PutBe16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// UDP over IPv6 checksum with both addresses zero.
uint16_t UdpChecksum(uint16_t source_port, uint16_t destination_port, const unsigned char* data,
                     std::size_t length) {
  const uint32_t udp_length = static_cast<uint32_t>(length + 8);
  uint64_t sum = 0;
  sum += (udp_length >> 16) + (udp_length & 0xFFFF);  // pseudo header length
  sum += 17;                                          // next header
  sum += source_port;
  sum += destination_port;
  sum += udp_length & 0xFFFF;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    sum += (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
  }
  if (length % 2 != 0) {
    sum += static_cast<uint32_t>(data[length - 1]) << 8;
  }
  while (sum >> 16) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  const uint16_t result = static_cast<uint16_t>(~sum & 0xFFFF);
  return result == 0 ? 0xFFFF : result;
}

}  // namespace

PacketCapture::~PacketCapture() {
  Close();
}

void PacketCapture::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void PacketCapture::CloseLocked() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void PacketCapture::Start(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  // /tmp is shared with every user: never follow a planted link and never
  // write into a file that somebody else created.
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  std::vector<unsigned char> header;
  PutLe32(header, 0xA1B2C3D4);
  header.push_back(2);  // version 2.4, little-endian
  header.push_back(0);
  header.push_back(4);
  header.push_back(0);
  PutLe32(header, 0);      // time-zone offset
  PutLe32(header, 0);      // timestamp accuracy
  PutLe32(header, 65535);  // snapshot length
  PutLe32(header, 1);      // Ethernet
  const ssize_t n = write(fd, header.data(), header.size());
  (void)n;  // capture write errors are ignored
  fd_ = fd;
}

void PacketCapture::Dump(uint16_t source_port, uint16_t destination_port, const void* data,
                         int length) {
  if (length < 1) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) {
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto size = static_cast<std::size_t>(length);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::vector<unsigned char> record;
  record.reserve(16 + kFrameHeaderSize + size);
  PutLe32(record, static_cast<uint32_t>(now.tv_sec));
  PutLe32(record, static_cast<uint32_t>(now.tv_nsec / 1000));
  PutLe32(record, static_cast<uint32_t>(size + kFrameHeaderSize));
  PutLe32(record, static_cast<uint32_t>(size + kFrameHeaderSize));
  record.insert(record.end(), 12, 0);  // Ethernet addresses
  PutBe16(record, 0x86DD);
  record.push_back(0x60);
  record.insert(record.end(), 3, 0);
  PutBe16(record, static_cast<uint16_t>(size + 8));
  record.push_back(17);
  record.push_back(64);
  record.insert(record.end(), 32, 0);  // source and destination ::
  PutBe16(record, source_port);
  PutBe16(record, destination_port);
  PutBe16(record, static_cast<uint16_t>(size + 8));
  PutBe16(record, UdpChecksum(source_port, destination_port, bytes, size));
  record.insert(record.end(), bytes, bytes + size);
  // One write per record keeps records whole between connections.
  const ssize_t n = write(fd_, record.data(), record.size());
  (void)n;
}

}  // namespace tavik::osa::detail
