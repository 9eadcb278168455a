#pragma once

#include <memory>

#include "SnapshotNamespace.h"
#include "analytics/Mutex.h"

namespace analytics::userdata {
class Primitives;
}
namespace tavik::metadata {
class MetadataSender;
}

namespace SNAPSHOT_NAMESPACE {

// Sends the overlay primitives the engines attach to frames to the streaming
// side as drawing packages on the metadata channel (the first user-data path
// of the analytics settings); an unchanged list is not sent again.
// Used by the frame sender thread; its mutex guards it all the same.
class PemberkProxy {
 public:
  static constexpr int kBufferSize = 4096;

  PemberkProxy();
  ~PemberkProxy();
  PemberkProxy(const PemberkProxy&) = delete;
  PemberkProxy& operator=(const PemberkProxy&) = delete;

  // False for a null list or one that does not fit kBufferSize bytes.
  bool InsertPrimitives(analytics::userdata::Primitives* primitives);
  // Sends one empty package unless the last one sent was empty.
  bool Clear();
  bool SendPrimitives(unsigned char* buffer, int len);

 private:
  std::unique_ptr<unsigned char[]> m_buffer;
  std::unique_ptr<unsigned char[]> m_oldBuffer;
  int m_bytesSent = 0;            // Guarded by m_mutex.
  unsigned char m_lastCmd = 255;  // Guarded by m_mutex.
  analytics::Mutex m_mutex{true};
  std::unique_ptr<tavik::metadata::MetadataSender> m_sender;
};

}  // namespace SNAPSHOT_NAMESPACE
