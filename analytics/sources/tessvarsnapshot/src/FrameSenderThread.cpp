#include "FrameSenderThread.h"

#include <cstdint>

namespace tessvarsnapshot {

FrameSenderThread::~FrameSenderThread() { Stop(); }

void FrameSenderThread::SetMediaType(const std::string& mediaType) {
  if (mediaType.size() < 4) {
    return;
  }
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) {
    code = (code << 8) | static_cast<unsigned char>(mediaType[static_cast<size_t>(i)]);
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_mediaType = static_cast<analytics::MediaType>(code);
}

analytics::MediaType FrameSenderThread::MediaType() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return m_mediaType;
}

void FrameSenderThread::OnRunStart() {
  // Connects to the peripheral router and subscribes for this run.
  m_cameraEvents = std::make_unique<CameraEventStatus>();
}

void FrameSenderThread::OnNewFrame(analytics::MediaFrame& frame, const snapshot_buffer&,
                                   const VideoConfigHandler&) {
  frame.SetCameraEvent(m_cameraEvents->GetCameraEvent());
}

void FrameSenderThread::OnRunEnd(bool) {
  // Unsubscribes and disconnects before anything else goes.
  m_cameraEvents.reset();
}

}  // namespace tessvarsnapshot
