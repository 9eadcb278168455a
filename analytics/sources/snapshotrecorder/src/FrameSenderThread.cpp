#include "FrameSenderThread.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analytics/MediaFrame.h"
#include "analytics/Settings.h"
#include "analytics/TimeStamp.h"
#include "analytics/userdata/Primitives.h"
#include "tavik/metadata/MetadataSender.h"
#include "tavik/osa/TimeStruct.h"

namespace snapshotrecorder {
namespace {

std::string ImageDataTypeName(std::uint32_t type) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    name += static_cast<char>((type >> (8 * i)) & 0xFF);
  }
  return name;
}

void SendFinishSignal() { ::kill(::getpid(), SIGUSR2); }

}  // namespace

FrameSenderThread::FrameSenderThread()
    : analytics::Thread("Tessvar Snapshot frame sender"),
      m_videoSource(std::make_unique<VideoSource>()) {}

FrameSenderThread::~FrameSenderThread() {
  std::printf("FrameSenderThread::~FrameSenderThread(void) throw()\n");
  Stop();
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->Release();
  }
}

void FrameSenderThread::SetNumberOfFrames(int frames) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_numberOfFrames = frames;
}

void FrameSenderThread::SetOutputFileNames(const std::string& fileName,
                                           const std::string& metadataFileName) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_videoFileName = fileName;
  m_metadataFileName = metadataFileName;
}

void FrameSenderThread::SetSendFinishSignalWhendDone(bool send) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_sendFinishSignalWhenDone = send;
}

void FrameSenderThread::SetFileName(const std::string& fileName) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_fileName = fileName;
  m_videoSource->FileName(fileName);
}

void FrameSenderThread::Connect(analytics::IVideoSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end()) {
    return;
  }
  m_sinks.push_back(sink);
  sink->AddRef();
  int width = 0;
  int height = 0;
  m_videoSource->GetResolution(width, height);
  if (width > 0 && height > 0) {
    sink->SetResolution(width, height);
  }
  sink->SetFrameRate(m_videoSource->FrameRate());
}

void FrameSenderThread::Disconnect(analytics::IVideoSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
  if (found != m_sinks.end()) {
    m_sinks.erase(found);
    sink->Release();
  }
}

void FrameSenderThread::UpdateFrameRate() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->SetFrameRate(10);
  }
}

void FrameSenderThread::NotifyNewResolution(int width, int height) {
  if (width < 1 || height < 1) {
    return;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->SetResolution(width, height);
  }
}

int FrameSenderThread::Run() {
  std::string videoFileName;
  std::string metadataFileName;
  int numberOfFrames = 0;
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    videoFileName = m_videoFileName;
    metadataFileName = m_metadataFileName;
    numberOfFrames = m_numberOfFrames;
    m_sendFinishSignal = false;
  }
  snapshot_buffer buffer{};
  std::unique_ptr<VideoConfigHandler> handler;
  try {
    handler = std::make_unique<VideoConfigHandler>(*m_videoSource, buffer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FrameSenderThread: %s\n", e.what());
    return 0;
  }
  bool possibleVideoConfigChange = true;
  std::uint32_t lastFrameId = 0;
  auto doc = std::make_unique<YuvFileDoc>();
  std::FILE* videoFile = std::fopen(videoFileName.c_str(), "wb");
  if (videoFile == nullptr) {
    // Frames are still delivered; none is written.
    std::fprintf(stderr, "FrameSenderThread: cannot open the video output file \"%s\"\n",
                 videoFileName.c_str());
  }
  int frames = 0;
  bool frameRateCalculated = false;
  analytics::TimeStamp firstCapture;
  auto proxy = std::make_unique<PemberkProxy>();
  bool oversizeReported = false;
  bool finished = false;

  while (Running()) {
    if (possibleVideoConfigChange) {
      UpdateFrameRate();
      if (handler->OnVideoConfigChanged()) {
        possibleVideoConfigChange = false;
        NotifyNewResolution(handler->Width(), handler->Height());
        doc->SetResolution(handler->Width(), handler->Height());
        const int type = m_videoSource->MediaType();
        const std::string name = ImageDataTypeName(static_cast<std::uint32_t>(type));
        doc->SetMediaType(name);
        std::printf("ImageDataType: %d - %s\n", type, name.c_str());
      }
    }
    bool success = false;
    if (!possibleVideoConfigChange) {
      const int result = m_videoSource->GetNewestFrame(buffer);
      success = result == 0;
      // An answer larger than the mapped buffer is not believed: nothing
      // outside the buffer is read.
      if (success && buffer.imgbuf.usedSize > handler->BufferSize()) {
        if (!oversizeReported) {
          std::fprintf(stderr, "FrameSenderThread: frame of %u bytes exceeds the %zu-byte buffer\n",
                       buffer.imgbuf.usedSize, handler->BufferSize());
          oversizeReported = true;
        }
        success = false;
      } else if (success && buffer.imgbuf.frameId != lastFrameId) {
        lastFrameId = buffer.imgbuf.frameId;
        analytics::MediaFrame frame(lastFrameId, analytics::TimeStamp::Now(),
                                    static_cast<analytics::MediaType>(buffer.imgbuf.type));
        frame.Data(buffer.imgbuf.usedSize, handler->MappedBuffer());
        if (videoFile != nullptr) {
          std::fwrite(handler->MappedBuffer(), 1, buffer.imgbuf.usedSize, videoFile);
        }
        {
          analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
          for (analytics::IVideoSink* sink : m_sinks) {
            sink->OnMediaFrame(frame);
          }
        }
        if (analytics::userdata::Primitives* primitives = frame.GetMetadata().Primitives()) {
          proxy->InsertPrimitives(primitives);
          primitives->DeleteAll();
        }
        if (!frameRateCalculated) {
          const analytics::TimeStamp capture(buffer.imgbuf.time.tv_sec,
                                             buffer.imgbuf.time.tv_usec);
          if (frames == 0) {
            firstCapture = capture;
          } else if (frames > 29) {
            const long elapsed = capture - firstCapture;
            if (elapsed > 0) {
              const double rate = frames / (elapsed / 1000.0);
              doc->SetFramerate(static_cast<int>(rate));
              frameRateCalculated = true;
              std::printf("Frame rate calculation is done.\n");
              doc->SetFileName(videoFileName);
              doc->SaveToFile(metadataFileName);
            }
          }
        }
        if (numberOfFrames <= 0 || frames < numberOfFrames) {
          ++frames;
        } else {
          finished = true;
          break;
        }
      }
    }
    analytics::Thread::Wait(analytics::TimeStamp::Now() + (success ? 5 : 1000));
    if (!success) {
      m_videoSource->Open();
      possibleVideoConfigChange = true;
    }
  }
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    m_sendFinishSignal = finished;
  }
  proxy->Clear();
  m_videoSource->Close();
  std::printf("FrameSenderThread exiting run...\n");
  if (videoFile != nullptr) {
    std::fclose(videoFile);
  }
  proxy.reset();
  doc.reset();
  handler.reset();
  std::fflush(stdout);
  return 0;
}

int FrameSenderThread::OnStopped() {
  bool send = false;
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    send = m_sendFinishSignal && m_sendFinishSignalWhenDone;
  }
  if (send) {
    SendFinishSignal();
  }
  return 0;
}

}  // namespace snapshotrecorder
