#include "tavik/metadata/MetadataReceiver.h"

#include "tavik/core/Logger.h"

namespace tavik::metadata {

namespace {

using Header = MetadataComm::tMetadataChunkHeader;

bool ContinuesMessage(const Header& message, const Header& chunk) {
  return message.packageType == chunk.packageType && message.totalLength == chunk.totalLength &&
         message.tag == chunk.tag && message.seconds == chunk.seconds &&
         message.microseconds == chunk.microseconds && message.offset == chunk.offset;
}

bool IsFree(const MetadataReceiver::tRecBufStruct& record) {
  return record.header.sourceId == 0;
}

void MakeFree(MetadataReceiver::tRecBufStruct& record) {
  record.header = Header{};
}

// Holds the channel's I/O buffer from the receive of a header to the copy of
// its payload.
class IoBufferLock {
 public:
  explicit IoBufferLock(MetadataComm& channel) : channel_(channel) { channel_.LockIoBuf(); }
  ~IoBufferLock() {
    try {
      channel_.ReleaseIoBuf();
    } catch (...) {
      // Released by the thread that took it; cannot fail.
    }
  }
  IoBufferLock(const IoBufferLock&) = delete;
  IoBufferLock& operator=(const IoBufferLock&) = delete;

 private:
  MetadataComm& channel_;
};

}  // namespace

MetadataReceiver::MetadataReceiver(const std::string& path)
    : channel_(path, true), logger_(tavik::core::Logger::GetLogger("Metadata")) {}

MetadataReceiver::~MetadataReceiver() = default;

void MetadataReceiver::AddReceiveBuffer(unsigned char* buffer, unsigned short capacity) {
  tRecBufStruct& record = buffers_[buffer];
  record.buffer = buffer;
  record.capacity = capacity;
  MakeFree(record);
}

unsigned char* MetadataReceiver::GiveBackReceiveBuffer(unsigned char* buffer) {
  auto it = buffer == nullptr ? buffers_.begin() : buffers_.find(buffer);
  if (it == buffers_.end()) {
    return nullptr;
  }
  unsigned char* given = it->first;
  buffers_.erase(it);
  return given;
}

int MetadataReceiver::GetMetadataBuffer(MetadataFormat::ePackageTypes& type,
                                        tavik::osa::TimeStruct& time, unsigned char*& data,
                                        unsigned& tag, unsigned timeout_sec) {
  type = MetadataFormat::kNoPackage;
  Header chunk = {};
  int result = 0;
  for (;;) {
    IoBufferLock lock(channel_);
    chunk = Header{};
    unsigned short payload = 0;
    const int received = channel_.ReceiveMetadataChunk(chunk, nullptr, 0, payload, timeout_sec);
    if (received != -2) {
      result = received;
      break;
    }
    if (buffers_.empty()) {
      logger_->Warning("No Buffers available");
      result = -3;
      break;
    }
    if (unsigned{chunk.offset} + payload > chunk.totalLength || chunk.sourceId == 0) {
      // A chunk that claims bytes beyond the end of its message (or comes
      // without an identity) cannot be placed.
      logger_->Warning("Inconsistent metadata messages");
      continue;
    }
    if (chunk.microseconds >= 1000000) {
      // No time can be made of it; with whole seconds below 1,000,000
      // microseconds every 32-bit second count is in range.
      logger_->Warning("Metadata chunk with an invalid time");
      continue;
    }

    tRecBufStruct* candidate = nullptr;
    bool dropped = false;
    for (auto& [address, record] : buffers_) {
      if (IsFree(record)) {
        candidate = &record;
        continue;
      }
      if (record.header.sourceId != chunk.sourceId) {
        continue;
      }
      if (ContinuesMessage(record.header, chunk)) {
        candidate = &record;
      } else {
        MakeFree(record);
        if (chunk.offset == 0) {
          logger_->Warning("Didn't finish old message before getting a new one");
          // The sender's own buffer takes its new message rather than
          // another sender's message in progress.
          if (candidate == nullptr) {
            candidate = &record;
          }
        } else {
          logger_->Warning("Inconsistent metadata messages");
          dropped = true;
        }
      }
      break;
    }
    if (dropped) {
      continue;
    }
    if (candidate == nullptr) {
      if (chunk.offset != 0) {
        continue;
      }
      logger_->Warning("No unused buffers, reclaiming one");
      candidate = &buffers_.begin()->second;
      MakeFree(*candidate);
    }
    if (IsFree(*candidate)) {
      if (chunk.offset != 0) {
        continue;  // Continues no message in progress.
      }
      candidate->header = chunk;
      candidate->header.offset = 0;
    }

    const unsigned received_so_far = candidate->header.offset;
    Header copy_header;
    const int copied = channel_.ReadMetadataChunk(
        copy_header, candidate->buffer + received_so_far,
        static_cast<unsigned short>(candidate->capacity - received_so_far));
    if (copied < 0) {
      MakeFree(*candidate);
      logger_->Warning("Error return from ReadMetadaChunk %d", copied);
      continue;
    }
    candidate->header.offset = static_cast<std::uint16_t>(received_so_far + copied);
    if (candidate->header.offset == candidate->header.totalLength) {
      data = candidate->buffer;
      result = candidate->header.totalLength;
      buffers_.erase(candidate->buffer);
      break;
    }
  }
  if (result >= 0) {
    time = tavik::osa::TimeStruct(chunk.seconds, chunk.microseconds);
    tag = chunk.tag;
    type = static_cast<MetadataFormat::ePackageTypes>(chunk.packageType);
  }
  return result;
}

}  // namespace tavik::metadata
