#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SnapshotDevice.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/Thread.h"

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
class FrameSenderThread : public analytics::Thread {
 public:
  FrameSenderThread();
  ~FrameSenderThread() override;

  // The first four characters become the type's code (first character in
  // the lowest byte); a shorter text is ignored. Stored only: the frames
  // carry the device's type.
  void SetMediaType(const std::string& mediaType);
  // The snapshot device's path, used the next time the device is opened.
  void SetFileName(const std::string& fileName);
  analytics::MediaType MediaType();

  void Connect(analytics::IVideoSink* sink);
  void Disconnect(analytics::IVideoSink* sink);
  void UpdateFrameRate();
  void NotifyNewResolution(int width, int height);

 protected:
  int Run() override;

 private:
  analytics::MediaType m_mediaType = analytics::kICYC422;
  std::string m_fileName;
  analytics::Mutex m_mutex{true};
  std::vector<analytics::IVideoSink*> m_sinks;
  std::unique_ptr<VideoSource> m_videoSource;
};

}  // namespace tessvarsnapshot
