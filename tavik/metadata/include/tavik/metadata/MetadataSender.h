#pragma once

#include <cstdint>
#include <string>

#include "tavik/metadata/MetadataComm.h"
#include "tavik/metadata/MetadataFormat.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::metadata {

// Cuts messages into chunks and sends them to the receiver bound at the path.
// Each sender has an identity of its own (the process id in the low half, a
// per-process count in the high half), so that a receiver tells the messages
// of several senders apart. Thread-safe.
class MetadataSender : public MetadataFormat {
 public:
  explicit MetadataSender(const std::string& path);
  ~MetadataSender() override;

  // Sends the message; returns the result of the last chunk sent (its
  // payload length, so the message length for a message of one chunk) or the
  // first negative result (see MetadataComm). A message of length 0 is one
  // chunk without payload.
  int SendMetadata(ePackageTypes type, const tavik::osa::TimeStruct& time, unsigned char* data,
                   unsigned short length, unsigned tag);
  // A time package of `time`, sent as kTimePackage with the same time and tag.
  int SendTimePackage(const tavik::osa::TimeStruct& time, unsigned tag);

  std::uint64_t GetSourceId() const { return source_id_; }

 private:
  MetadataComm channel_;
  std::uint64_t source_id_;
};

}  // namespace tavik::metadata
