#include "FrameSenderThread.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>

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

FrameSenderThread::FrameSenderThread() = default;

FrameSenderThread::~FrameSenderThread() {
  std::printf("FrameSenderThread::~FrameSenderThread(void) throw()\n");
  Stop();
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

void FrameSenderThread::BeforeRun() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_runVideoFileName = m_videoFileName;
  m_runMetadataFileName = m_metadataFileName;
  m_runNumberOfFrames = m_numberOfFrames;
  m_sendFinishSignal = false;
}

void FrameSenderThread::OnRunStart() {
  m_doc = std::make_unique<YuvFileDoc>();
  m_videoFile = std::fopen(m_runVideoFileName.c_str(), "wb");
  if (m_videoFile == nullptr) {
    // Frames are still delivered; none is written.
    std::fprintf(stderr, "FrameSenderThread: cannot open the video output file \"%s\"\n",
                 m_runVideoFileName.c_str());
  }
  m_frames = 0;
  m_frameRateCalculated = false;
  m_firstCapture = analytics::TimeStamp();
}

void FrameSenderThread::OnConfiguration(const VideoConfigHandler& handler) {
  m_doc->SetResolution(handler.Width(), handler.Height());
  const int type = DeviceMediaType();
  const std::string name = ImageDataTypeName(static_cast<std::uint32_t>(type));
  m_doc->SetMediaType(name);
  std::printf("ImageDataType: %d - %s\n", type, name.c_str());
}

void FrameSenderThread::OnNewFrame(analytics::MediaFrame&, const snapshot_buffer& buffer,
                                   const VideoConfigHandler& handler) {
  if (m_videoFile != nullptr) {
    std::fwrite(handler.MappedBuffer(), 1, buffer.imgbuf.usedSize, m_videoFile);
  }
}

bool FrameSenderThread::AfterFrame(const snapshot_buffer& buffer) {
  if (!m_frameRateCalculated) {
    const analytics::TimeStamp capture(buffer.imgbuf.time.tv_sec, buffer.imgbuf.time.tv_usec);
    if (m_frames == 0) {
      m_firstCapture = capture;
    } else if (m_frames > 29) {
      const long elapsed = capture - m_firstCapture;
      if (elapsed > 0) {
        const double rate = m_frames / (elapsed / 1000.0);
        m_doc->SetFramerate(static_cast<int>(rate));
        m_frameRateCalculated = true;
        std::printf("Frame rate calculation is done.\n");
        m_doc->SetFileName(m_runVideoFileName);
        m_doc->SaveToFile(m_runMetadataFileName);
      }
    }
  }
  if (m_runNumberOfFrames <= 0 || m_frames < m_runNumberOfFrames) {
    ++m_frames;
    return true;
  }
  return false;
}

void FrameSenderThread::OnRunEnd(bool finished) {
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    m_sendFinishSignal = finished;
  }
  if (m_videoFile != nullptr) {
    std::fclose(m_videoFile);
    m_videoFile = nullptr;
  }
  m_doc.reset();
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
