#pragma once

#include <cstddef>
#include <cstdint>

#include "analytics/Metadata.h"
#include "analytics/TimeStamp.h"
#include "analytics/Types.h"

namespace analytics {

// One video frame from a source to its sinks, for the duration of one
// delivery. The pixel data is not owned. One thread at a time.
class MediaFrame {
 public:
  MediaFrame(unsigned long id, const TimeStamp& timeStamp, MediaType type);
  virtual ~MediaFrame();
  MediaFrame(const MediaFrame&) = delete;
  MediaFrame& operator=(const MediaFrame&) = delete;

  unsigned long Id() const { return m_id; }
  TimeStamp GetTimeStamp() const { return m_timeStamp; }
  MediaType GetMediaType() const { return m_mediaType; }
  size_t DataSize() const { return m_size; }
  void* Data() const { return m_data; }
  void Data(size_t size, void* data);
  CameraEventType GetCameraEvent() const { return m_cameraEvent; }
  void SetCameraEvent(CameraEventType event) { m_cameraEvent = event; }
  Metadata& GetMetadata() { return m_metadata; }

 private:
  std::uint32_t m_id;
  TimeStamp m_timeStamp;
  MediaType m_mediaType;
  Metadata m_metadata;
  CameraEventType m_cameraEvent = CAMERA_EVENT_UNKNOWN;
  std::uint32_t m_size = 0;
  void* m_data = nullptr;
};

}  // namespace analytics
