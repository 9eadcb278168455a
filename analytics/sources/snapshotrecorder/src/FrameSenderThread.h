#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PemberkProxy.h"
#include "SnapshotDevice.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/Thread.h"

namespace snapshotrecorder {

// The snapshot recorder's working thread ("Tessvar Snapshot frame sender"):
// polls the snapshot device for the newest frame, hands every new frame to
// the connected video sinks, forwards their overlay primitives, appends the
// frames to the video output file and, once the frame rate is measured,
// saves a YUV file source configuration of the recording. With a frame limit
// it stops by itself and then raises SIGUSR2 when asked to.
//
// Thread-safe: the setters, Connect and Disconnect take m_mutex, which Run
// holds while it delivers a frame; Run reads its settings at its start.
class FrameSenderThread : public analytics::Thread {
 public:
  FrameSenderThread();
  ~FrameSenderThread() override;

  void SetNumberOfFrames(int frames);
  void SetOutputFileNames(const std::string& fileName, const std::string& metadataFileName);
  void SetSendFinishSignalWhendDone(bool send);
  // The snapshot device's path, used the next time the device is opened.
  void SetFileName(const std::string& fileName);

  void Connect(analytics::IVideoSink* sink);
  void Disconnect(analytics::IVideoSink* sink);
  void UpdateFrameRate();
  void NotifyNewResolution(int width, int height);

 protected:
  int Run() override;
  int OnStopped() override;

 private:
  std::string m_fileName;
  std::string m_videoFileName;
  std::string m_metadataFileName;
  int m_numberOfFrames = 0;
  analytics::Mutex m_mutex{true};
  std::vector<analytics::IVideoSink*> m_sinks;
  std::unique_ptr<VideoSource> m_videoSource;
  bool m_sendFinishSignalWhenDone = false;
  bool m_sendFinishSignal = false;
};

}  // namespace snapshotrecorder
