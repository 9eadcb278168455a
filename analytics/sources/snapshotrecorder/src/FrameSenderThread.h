#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SnapshotDevice.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/Thread.h"

namespace analytics::userdata {
class Primitives;
}
namespace tavik::metadata {
class MetadataSender;
}

namespace snapshotrecorder {

// Sends the overlay primitives the engines attach to frames to the streaming
// side as drawing packages on the metadata channel (the first user-data path
// of the analytics settings); an unchanged list is not sent again.
// Used by the frame sender thread; its mutex guards it all the same.
class PemberkProxy {
 public:
  static constexpr int kBufferSize = 4096;

  PemberkProxy();
  ~PemberkProxy();
  PemberkProxy(const PemberkProxy&) = delete;
  PemberkProxy& operator=(const PemberkProxy&) = delete;

  // False for a null list or one that does not fit kBufferSize bytes.
  bool InsertPrimitives(analytics::userdata::Primitives* primitives);
  // Sends one empty package unless the last one sent was empty.
  bool Clear();
  bool SendPrimitives(unsigned char* buffer, int len);

 private:
  std::unique_ptr<unsigned char[]> m_buffer;
  std::unique_ptr<unsigned char[]> m_oldBuffer;
  int m_bytesSent = 0;         // Guarded by m_mutex.
  unsigned char m_lastCmd = 255;  // Guarded by m_mutex.
  analytics::Mutex m_mutex{true};
  std::unique_ptr<tavik::metadata::MetadataSender> m_sender;
};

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
