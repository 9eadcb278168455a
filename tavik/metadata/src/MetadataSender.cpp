#include "tavik/metadata/MetadataSender.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace tavik::metadata {

namespace {

// The high half of a sender's identity: distinct for every sender of the
// process (the low half is the process id).
std::uint64_t NextSourceId() {
  static std::atomic<std::uint32_t> count{0};
  const std::uint32_t serial = ++count;
  return (std::uint64_t{serial} << 32) | static_cast<std::uint32_t>(getpid());
}

}  // namespace

MetadataSender::MetadataSender(const std::string& path)
    : channel_(path, false), source_id_(NextSourceId()) {}

MetadataSender::~MetadataSender() = default;

int MetadataSender::SendMetadata(ePackageTypes type, const tavik::osa::TimeStruct& time,
                                 unsigned char* data, unsigned short length, unsigned tag) {
  MetadataComm::tMetadataChunkHeader header = {};
  header.sourceId = source_id_;
  header.packageType = type;
  header.totalLength = length;
  header.offset = 0;
  header.tag = tag;
  header.seconds = time.GetSeconds();
  header.microseconds = time.GetMicroseconds();
  header.reserved = 0;
  if (length == 0) {
    return channel_.SendMetadataChunk(header, data, 0);
  }
  const unsigned max_chunk = channel_.GetMaxChunkSize();
  unsigned offset = 0;
  int result = 0;
  while (offset < length) {
    const auto chunk = static_cast<unsigned short>(std::min(max_chunk, length - offset));
    header.offset = static_cast<std::uint16_t>(offset);
    result = channel_.SendMetadataChunk(header, data + offset, chunk);
    if (result < 0) {
      break;
    }
    offset += static_cast<unsigned>(result);
  }
  return result;
}

int MetadataSender::SendTimePackage(const tavik::osa::TimeStruct& time, unsigned tag) {
  unsigned char package[kTimePackageSize];
  FormatTimePackage(time, package, sizeof(package));
  return SendMetadata(kTimePackage, time, package, sizeof(package), tag);
}

}  // namespace tavik::metadata
