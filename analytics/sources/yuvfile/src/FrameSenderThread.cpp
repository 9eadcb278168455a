#include "FrameSenderThread.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "analytics/MediaFrame.h"
#include "analytics/TimeStamp.h"
#include "analytics/WindowBlankingChanges.h"

namespace {

constexpr size_t kInitialBufferSize = 640 * 480 * 3;
// Frames above this are refused: a size from a profile must not exhaust memory.
constexpr std::int64_t kMaxFrameSize = 64 * 1024 * 1024;

bool ParseTime(analytics::TimeStamp& ts, const std::string& timestring) {
  if (timestring.empty()) {
    return false;
  }
  std::tm calendar{};
  strptime(timestring.c_str(), "%Y-%m-%d %H:%M:%S", &calendar);
  calendar.tm_isdst = -1;
  ts = analytics::TimeStamp(std::mktime(&calendar), 0);
  return true;
}

std::int64_t FrameSizeFromMediaType(int width, int height, analytics::MediaType mediaType) {
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  switch (mediaType) {
    case analytics::kYCC420SP:
    case analytics::kDYCC420:
      return pixels * 3 / 2;
    case analytics::kDYCC422:
    case analytics::kICYC422:
    case analytics::kIYCY422:
      return pixels * 2;
    default:
      return pixels * 3;
  }
}

void SendFinishSignal() { ::kill(::getpid(), SIGUSR2); }

}  // namespace

FrameSenderThread::FrameSenderThread()
    : analytics::Thread("YUVfile_frame_sender"),
      m_buffer(kInitialBufferSize),
      m_convertedBuffer(kInitialBufferSize),
      m_bufferSize(kInitialBufferSize) {}

FrameSenderThread::~FrameSenderThread() {
  Stop();
  for (analytics::IVideoSink* sink : m_sinks) {
    sink->Release();
  }
}

void FrameSenderThread::SetResolution(int width, int height) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  const std::int64_t area = static_cast<std::int64_t>(width) * height;
  if (area > static_cast<std::int64_t>(m_width) * m_height && area * 3 <= kMaxFrameSize) {
    m_bufferSize = static_cast<size_t>(area * 3);
  }
  m_width = width;
  m_height = height;
}

void FrameSenderThread::SetFrameRate(int frameRate) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_frameRate = frameRate;
}

void FrameSenderThread::SetMediaType(const std::string& mediaType) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_mediaTypeSupported = false;
  if (mediaType.size() < 4) {
    return;
  }
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) {
    code = (code << 8) | static_cast<unsigned char>(mediaType[static_cast<size_t>(i)]);
  }
  m_mediaType = static_cast<analytics::MediaType>(code);
  m_yuvConverter = analytics::GetYUVConverter(m_mediaType, m_mediaTypeSupported);
}

void FrameSenderThread::SetFileName(const std::string& fileName) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_fileName = fileName;
}

void FrameSenderThread::SetStartTime(const std::string& startTime) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_startTime = startTime;
}

void FrameSenderThread::SetRepeat(int repeat) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_repeat = repeat;
}

void FrameSenderThread::SetSendFinishSignalWhendDone(bool send) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_sendFinishSignalWhenDone = send;
}

void FrameSenderThread::SetWindowBlankingRegions(const WindowBlankingRegions& regions,
                                                 int startFrameNo, int endFrameNo) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_wbRegions = regions;
  m_wbRegionsStartFrame = startFrameNo;
  m_wbRegionsEndFrame = endFrameNo;
}

void FrameSenderThread::Connect(analytics::IVideoSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end()) {
    return;
  }
  m_sinks.push_back(sink);
  sink->AddRef();
  sink->SetResolution(m_width, m_height);
  sink->SetFrameRate(m_frameRate * 1000);
}

void FrameSenderThread::Disconnect(analytics::IVideoSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
  if (found != m_sinks.end()) {
    m_sinks.erase(found);
    sink->Release();
  }
}

int FrameSenderThread::Run() {
  std::string startTime;
  std::string fileName;
  int width = 0;
  int height = 0;
  int frameRate = 0;
  int repeat = 0;
  analytics::MediaType mediaType;
  analytics::YCC420SP_Converter converter = nullptr;
  bool supported = false;
  WindowBlankingRegions wbRegions;
  int wbStart = 0;
  int wbEnd = 0;
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    startTime = m_startTime;
    fileName = m_fileName;
    width = m_width;
    height = m_height;
    frameRate = m_frameRate;
    repeat = m_repeat;
    mediaType = m_mediaType;
    converter = m_yuvConverter;
    supported = m_mediaTypeSupported;
    wbRegions = m_wbRegions;
    wbStart = m_wbRegionsStartFrame;
    wbEnd = m_wbRegionsEndFrame;
    m_buffer.resize(m_bufferSize);
    m_convertedBuffer.resize(m_bufferSize);
    m_sendFinishSignal = false;
  }

  if (frameRate == 0) {
    std::fprintf(stderr, "\n>>>>ERROR: FrameSenderThread failed due to invalid framerate %d\n\n",
                 frameRate);
    SendFinishSignal();
    return 0;
  }
  if (!supported) {
    std::fprintf(stderr, "\n>>>>ERROR: FrameSenderThread failed due to unsupported media type.\n\n");
    SendFinishSignal();
    return 0;
  }
  const std::int64_t fileFrameSize = FrameSizeFromMediaType(width, height, mediaType);
  const std::int64_t convertedFrameSize = static_cast<std::int64_t>(width) * height * 3 / 2;
  // The converters work on pixel pairs and row pairs; buffers hold one frame.
  if (width < 1 || height < 1 || fileFrameSize > static_cast<std::int64_t>(m_buffer.size()) ||
      (converter != nullptr && (width % 2 != 0 || height % 2 != 0))) {
    std::fprintf(stderr, "\n>>>>ERROR: FrameSenderThread failed due to invalid frame size %dx%d\n\n",
                 width, height);
    SendFinishSignal();
    return 0;
  }

  const long interval = 1000 / frameRate;
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "\n>>>>ERROR: FrameSenderThread failed to open yuvfile: %s<<<<<<\n\n",
                 fileName.c_str());
    SendFinishSignal();
    return 0;
  }

  unsigned long frameId = 1;
  const bool useReference = !startTime.empty();
  analytics::TimeStamp reference = analytics::TimeStamp::Now();
  if (useReference) {
    ParseTime(reference, startTime);
  }
  int pass = 0;
  int frameInPass = 0;
  bool finished = false;
  while (Running()) {
    const auto stepStart = std::chrono::steady_clock::now();
    file.read(m_buffer.data(), static_cast<std::streamsize>(fileFrameSize));
    if (file.gcount() == static_cast<std::streamsize>(fileFrameSize) && file) {
      if (wbRegions.numberOfRegions > 0) {
        if (frameInPass == wbStart) {
          analytics::WindowBlankingChanges::Instance().SetConfiguration(wbRegions);
        } else if (wbEnd > 0 && wbEnd == frameInPass) {
          WindowBlankingRegions none = wbRegions;
          none.numberOfRegions = 0;
          analytics::WindowBlankingChanges::Instance().SetConfiguration(none);
        }
      }
      const analytics::TimeStamp stamp = useReference ? reference : analytics::TimeStamp::Now();
      analytics::MediaFrame frame(frameId, stamp, analytics::kYCC420SP);
      if (converter != nullptr) {
        converter(m_buffer.data(), m_convertedBuffer.data(), width, height);
        frame.Data(static_cast<size_t>(convertedFrameSize), m_convertedBuffer.data());
      } else {
        frame.Data(static_cast<size_t>(fileFrameSize), m_buffer.data());
      }
      {
        analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
        for (analytics::IVideoSink* sink : m_sinks) {
          sink->OnMediaFrame(frame);
        }
      }
      ++frameId;
      ++frameInPass;
      if (useReference) {
        reference += interval;
      }
    } else {
      // The end of the file, or a short last frame that is never sent.
      file.clear();
      file.seekg(0);
      ++pass;
      frameInPass = 0;
      if (repeat >= 1 && pass >= repeat) {
        finished = true;
        break;
      }
    }
    const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - stepStart)
                                               .count());
    long wait = interval - elapsed;
    wait = std::max(wait, 5L);
    wait = std::min(wait, interval);
    analytics::Thread::Wait(analytics::TimeStamp::Now() + wait);
  }
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    m_sendFinishSignal = finished;
  }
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
