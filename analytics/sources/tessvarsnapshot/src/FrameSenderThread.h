#pragma once

#include <memory>
#include <string>

#include "CameraEventStatus.h"
#include "SnapshotFrameSender.h"

namespace tessvarsnapshot {

// The live snapshot source's working thread ("Tessvar Snapshot frame
// sender"): polls the snapshot device for the newest frame and hands every
// new frame, marked with the latest camera event of the image control
// peripherals, to the connected video sinks, forwarding their overlay
// primitives. It records nothing and runs until stopped; each run has its
// own peripheral connection.
//
// Thread-safe: the setters, Connect and Disconnect take m_mutex, which Run
// holds while it delivers a frame.
class FrameSenderThread : public SnapshotFrameSender {
 public:
  FrameSenderThread() = default;
  ~FrameSenderThread() override;

  // The first four characters become the type's code (first character in
  // the lowest byte); a shorter text is ignored. Stored only: the frames
  // carry the device's type.
  void SetMediaType(const std::string& mediaType);
  analytics::MediaType MediaType();

 protected:
  void OnRunStart() override;
  void OnNewFrame(analytics::MediaFrame& frame, const snapshot_buffer& buffer,
                  const VideoConfigHandler& handler) override;
  void OnRunEnd(bool finished) override;

 private:
  analytics::MediaType m_mediaType = analytics::kICYC422;
  // The run's peripheral connection, on the thread only.
  std::unique_ptr<CameraEventStatus> m_cameraEvents;
};

}  // namespace tessvarsnapshot
