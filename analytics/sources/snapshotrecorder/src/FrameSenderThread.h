#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "SnapshotFrameSender.h"
#include "analytics/TimeStamp.h"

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
class FrameSenderThread : public SnapshotFrameSender {
 public:
  FrameSenderThread();
  ~FrameSenderThread() override;

  void SetNumberOfFrames(int frames);
  void SetOutputFileNames(const std::string& fileName, const std::string& metadataFileName);
  void SetSendFinishSignalWhendDone(bool send);

 protected:
  int OnStopped() override;

  void BeforeRun() override;
  void OnRunStart() override;
  void OnConfiguration(const VideoConfigHandler& handler) override;
  void OnNewFrame(analytics::MediaFrame& frame, const snapshot_buffer& buffer,
                  const VideoConfigHandler& handler) override;
  bool AfterFrame(const snapshot_buffer& buffer) override;
  void OnRunEnd(bool finished) override;

 private:
  std::string m_videoFileName;
  std::string m_metadataFileName;
  int m_numberOfFrames = 0;
  bool m_sendFinishSignalWhenDone = false;
  bool m_sendFinishSignal = false;
  // The state of a run, on the thread only.
  std::string m_runVideoFileName;
  std::string m_runMetadataFileName;
  int m_runNumberOfFrames = 0;
  std::unique_ptr<YuvFileDoc> m_doc;
  std::FILE* m_videoFile = nullptr;
  int m_frames = 0;
  bool m_frameRateCalculated = false;
  analytics::TimeStamp m_firstCapture;
};

}  // namespace snapshotrecorder
