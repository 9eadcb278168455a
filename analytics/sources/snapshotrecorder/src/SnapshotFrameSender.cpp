#include "SnapshotFrameSender.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "PemberkProxy.h"
#include "analytics/TimeStamp.h"
#include "analytics/userdata/Primitives.h"

namespace SNAPSHOT_NAMESPACE {

SnapshotFrameSender::SnapshotFrameSender()
    : analytics::Thread("Tessvar Snapshot frame sender"),
      m_videoSource(std::make_unique<VideoSource>()) {}

SnapshotFrameSender::~SnapshotFrameSender() {
  Stop();
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->Release();
  }
}

void SnapshotFrameSender::SetFileName(const std::string& fileName) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_fileName = fileName;
  m_videoSource->FileName(fileName);
}

void SnapshotFrameSender::Connect(analytics::IVideoSink* sink) {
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

void SnapshotFrameSender::Disconnect(analytics::IVideoSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
  if (found != m_sinks.end()) {
    m_sinks.erase(found);
    sink->Release();
  }
}

void SnapshotFrameSender::UpdateFrameRate() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->SetFrameRate(10);
  }
}

void SnapshotFrameSender::NotifyNewResolution(int width, int height) {
  if (width < 1 || height < 1) {
    return;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->SetResolution(width, height);
  }
}

int SnapshotFrameSender::Run() {
  BeforeRun();
  snapshot_buffer buffer{};
  std::unique_ptr<VideoConfigHandler> handler;
  try {
    handler = std::make_unique<VideoConfigHandler>(*m_videoSource, buffer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FrameSenderThread: %s\n", e.what());
    return 0;
  }
  OnRunStart();
  auto proxy = std::make_unique<PemberkProxy>();
  bool possibleVideoConfigChange = true;
  std::uint32_t lastFrameId = 0;
  bool oversizeReported = false;
  bool finished = false;

  while (Running()) {
    if (possibleVideoConfigChange) {
      UpdateFrameRate();
      if (handler->OnVideoConfigChanged()) {
        possibleVideoConfigChange = false;
        NotifyNewResolution(handler->Width(), handler->Height());
        OnConfiguration(*handler);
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
        OnNewFrame(frame, buffer, *handler);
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
        if (!AfterFrame(buffer)) {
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
  proxy->Clear();
  m_videoSource->Close();
  std::printf("FrameSenderThread exiting run...\n");
  OnRunEnd(finished);
  proxy.reset();
  handler.reset();
  std::fflush(stdout);
  return 0;
}

}  // namespace SNAPSHOT_NAMESPACE
