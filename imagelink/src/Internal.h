#pragma once

// Shared inside the library: the video settings lock, the OSD update flags,
// logging, link controls and create records.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "imagelink/video_settings.h"

class ImageLink;
struct _image_buffer;

namespace imagelink {

// The video settings lock: recursive, timed, process-wide.
std::recursive_timed_mutex& VideoLock();

// OSD update flags, one per stream, all set at load.
extern bool g_osd_update_required[IMAGELINK_STREAMS];

void Log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// How a stream interface gives a record back to its owner (the audio queue for
// stream 5, the video queue for the others); set by the owner's construction,
// so that the stream interfaces know no more of it.
extern int (*g_give_back)(ImageLink* owner, unsigned int stream, const _image_buffer* record);

// System_linkControl(link, command, words, size, 1).
void Control(uint32_t link, uint32_t command, std::vector<uint32_t> words);

// Pipeline type of a configuration by set type: 1 the stored, else the
// running (0 when it cannot be read).
int PipelineType(int set_type);

class Record {
 public:
  explicit Record(std::size_t size) : bytes_(size, 0) {}
  Record& U32(std::size_t offset, uint32_t value) {
    std::memcpy(bytes_.data() + offset, &value, 4);
    return *this;
  }
  Record& I32(std::size_t offset, int32_t value) { return U32(offset, static_cast<uint32_t>(value)); }
  Record& U16(std::size_t offset, uint16_t value) {
    std::memcpy(bytes_.data() + offset, &value, 2);
    return *this;
  }
  Record& Pointer(std::size_t offset, const void* value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
    return *this;
  }
  uint32_t Word(std::size_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

inline constexpr image_data_type kFormatH264 = IMAGELINK_FOURCC('H', '2', '6', '4');
inline constexpr image_data_type kFormatJpeg = IMAGELINK_FOURCC('J', 'P', 'E', 'G');
inline constexpr image_data_type kFormatMpg4 = IMAGELINK_FOURCC('M', 'P', 'G', '4');
inline constexpr image_data_type kFormatS420 = IMAGELINK_FOURCC('S', '4', '2', '0');
inline constexpr image_data_type kFormatUnkn = IMAGELINK_FOURCC('U', 'N', 'K', 'N');

}  // namespace imagelink
