#pragma once

#include <map>
#include <string>

#include "tavik/metadata/MetadataComm.h"
#include "tavik/metadata/MetadataFormat.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::core {
class Logger;
}

namespace tavik::metadata {

// Reassembles the messages of several senders into buffers that the owner
// lends it. A complete message is handed over together with its buffer, which
// the owner lends again with AddReceiveBuffer when done. A partial message
// stays in its buffer between calls, so polling with a time-out of 0
// assembles a message over several calls.
//
// One owner thread: AddReceiveBuffer, GiveBackReceiveBuffer and
// GetMetadataBuffer are not synchronised with each other. The owner takes its
// buffers back (GiveBackReceiveBuffer(nullptr) until null) before destroying
// the receiver.
class MetadataReceiver {
 public:
  struct tRecBufStruct {
    unsigned char* buffer;
    unsigned short capacity;
    // The message in the buffer; offset counts the bytes received so far and
    // sourceId 0 marks the buffer free.
    MetadataComm::tMetadataChunkHeader header;
  };

  // Binds the path at once (an empty path means MetadataComm::kIpcDevName).
  explicit MetadataReceiver(const std::string& path);
  virtual ~MetadataReceiver();
  MetadataReceiver(const MetadataReceiver&) = delete;
  MetadataReceiver& operator=(const MetadataReceiver&) = delete;

  // Lends a buffer; lending one already lent resets it to free.
  void AddReceiveBuffer(unsigned char* buffer, unsigned short capacity);
  // Takes the buffer (the lowest address for null) out of the set and
  // returns it; null when there is none.
  unsigned char* GiveBackReceiveBuffer(unsigned char* buffer);
  // Receives chunks until a message is complete: returns its length and
  // hands out its buffer in `data`, with its type, time and tag. Returns 0
  // with type kNoPackage when nothing arrived within the time-out, -3 when no
  // buffer is lent ("No Buffers available"), and the channel's negative
  // results. Chunks that cannot be placed or carry an invalid time are
  // dropped with a warning and the call goes on receiving; bad datagrams
  // never make it throw.
  int GetMetadataBuffer(MetadataFormat::ePackageTypes& type, tavik::osa::TimeStruct& time,
                        unsigned char*& data, unsigned& tag, unsigned timeout_sec);

 private:
  MetadataComm channel_;
  std::map<unsigned char*, tRecBufStruct> buffers_;
  tavik::core::Logger* logger_;
};

}  // namespace tavik::metadata
