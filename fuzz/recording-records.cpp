// Records read back from the SD card: the track-info text and the two-part
// record with its header, as the catalogue parses them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "tavik/pemberk/RecordingManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavik::pemberk::RecordingManager;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> info;
  try {
    RecordingManager::deserializeTrackInfo(text, info);
    std::string again;
    RecordingManager::serializeTrackInfo(info, again);
  } catch (const std::exception&) {
  }
  // The first byte splits the input into header and payload parts.
  if (size > 0) {
    const std::size_t split = data[0] % (size);
    vmark::trackvault::BlobRecord record;
    record.emplace_back(data + 1, static_cast<std::uint32_t>(split));
    record.emplace_back(data + 1 + split, static_cast<std::uint32_t>(size - 1 - split));
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    RecordingManager::RecordHeader header;
    try {
      if (RecordingManager::getPlaybackInfo(record, payload, length, header)) {
        (void)header.getTimestamp();
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
