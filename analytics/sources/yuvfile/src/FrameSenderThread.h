#pragma once

#include <string>
#include <vector>

#include "YuvConverters.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/Thread.h"
#include "analytics/WindowBlankingRegions.h"

// Plays a file of raw frames to the connected video sinks: one frame per
// interval of the frame rate, converted to "S420", stamped with the wall
// clock or from a configured start time; a given number of passes, then
// SIGUSR2 in the own process when asked for. Window-blanking regions are
// announced at a frame number of every pass.
//
// Thread-safe: the setters, Connect and Disconnect take m_mutex, which Run
// holds while it delivers a frame (so a sink must not connect or disconnect
// from OnMediaFrame). Run takes its settings at its start; later changes
// apply to the next run. Sinks are called on the thread "YUVfile_frame_sender".
class FrameSenderThread : public analytics::Thread {
 public:
  FrameSenderThread();
  ~FrameSenderThread() override;

  // A larger area grows the buffers at the next run's start.
  void SetResolution(int width, int height);
  void SetFrameRate(int frameRate);
  // The file's format as four characters; shorter text makes it unplayable.
  void SetMediaType(const std::string& mediaType);
  void SetFileName(const std::string& fileName);
  // "%Y-%m-%d %H:%M:%S" local time; "" for the wall clock.
  void SetStartTime(const std::string& startTime);
  // Passes through the file; 0 or less plays it endlessly.
  void SetRepeat(int repeat);
  void SetSendFinishSignalWhendDone(bool send);
  void SetWindowBlankingRegions(const WindowBlankingRegions& regions, int startFrameNo,
                                int endFrameNo);

  // Holds one reference on a connected sink and tells it the size and the
  // rate in thousandths of a frame per second.
  void Connect(analytics::IVideoSink* sink);
  void Disconnect(analytics::IVideoSink* sink);

 protected:
  int Run() override;
  int OnStopped() override;

 private:
  int m_width = 0;
  int m_height = 0;
  int m_frameRate = 30;
  int m_repeat = 0;
  analytics::MediaType m_mediaType = analytics::kYCC420SP;
  std::string m_fileName;
  std::string m_startTime;
  bool m_sendFinishSignalWhenDone = true;
  analytics::Mutex m_mutex{true};
  // Both only touched by Run (at its start under m_mutex), so a size change
  // during a run never moves what the run reads into.
  std::vector<char> m_buffer;
  std::vector<char> m_convertedBuffer;
  size_t m_bufferSize;
  std::vector<analytics::IVideoSink*> m_sinks;
  analytics::YCC420SP_Converter m_yuvConverter = nullptr;
  bool m_mediaTypeSupported = false;
  bool m_sendFinishSignal = false;
  WindowBlankingRegions m_wbRegions{};
  int m_wbRegionsStartFrame = 0;
  int m_wbRegionsEndFrame = 0;
};
