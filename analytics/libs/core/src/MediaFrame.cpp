#include "analytics/MediaFrame.h"

namespace analytics {

MediaFrame::MediaFrame(unsigned long id, const TimeStamp& timeStamp, MediaType type)
    : m_id(static_cast<std::uint32_t>(id)),
      m_timeStamp(timeStamp),
      m_mediaType(type),
      m_metadata(std::string(), timeStamp) {}

MediaFrame::~MediaFrame() = default;

void MediaFrame::Data(size_t size, void* data) {
  m_size = static_cast<std::uint32_t>(size);
  m_data = data;
}

}  // namespace analytics
