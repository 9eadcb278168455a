#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SnapshotDevice.h"
#include "SnapshotNamespace.h"
#include "analytics/Interface.h"
#include "analytics/MediaFrame.h"
#include "analytics/Mutex.h"
#include "analytics/Thread.h"

namespace SNAPSHOT_NAMESPACE {

// The working thread of a snapshot media source ("Tessvar Snapshot frame
// sender"): polls the snapshot device for the newest frame, hands every new
// frame to the connected video sinks and forwards their overlay primitives.
// What a source does besides, per run and per frame, it does in the hooks,
// which run on this thread.
//
// Thread-safe: the setters, Connect and Disconnect take m_mutex, which Run
// holds while it delivers a frame. A derived class calls Stop() in its own
// destructor, since a running Run calls its hooks.
class SnapshotFrameSender : public analytics::Thread {
 public:
  SnapshotFrameSender();
  ~SnapshotFrameSender() override;
  SnapshotFrameSender(const SnapshotFrameSender&) = delete;
  SnapshotFrameSender& operator=(const SnapshotFrameSender&) = delete;

  // The snapshot device's path, used the next time the device is opened.
  void SetFileName(const std::string& fileName);

  void Connect(analytics::IVideoSink* sink);
  void Disconnect(analytics::IVideoSink* sink);
  void UpdateFrameRate();
  void NotifyNewResolution(int width, int height);

 protected:
  int Run() override;

  // Before the device is mapped at the start of a run.
  virtual void BeforeRun() {}
  // Once the device is mapped: the run goes on.
  virtual void OnRunStart() {}
  // After the sinks learnt a new configuration of the device.
  virtual void OnConfiguration(const VideoConfigHandler&) {}
  // A new frame, before the sinks get it.
  virtual void OnNewFrame(analytics::MediaFrame&, const snapshot_buffer&,
                          const VideoConfigHandler&) {}
  // After the sinks had the frame; false ends the run.
  virtual bool AfterFrame(const snapshot_buffer&) { return true; }
  // At the end of a run that started; `finished` when AfterFrame ended it.
  virtual void OnRunEnd(bool) {}

  // The image data type of the device's frames.
  int DeviceMediaType() { return m_videoSource->MediaType(); }

  analytics::Mutex m_mutex{true};

 private:
  std::string m_fileName;
  std::vector<analytics::IVideoSink*> m_sinks;
  std::unique_ptr<VideoSource> m_videoSource;
};

}  // namespace SNAPSHOT_NAMESPACE
