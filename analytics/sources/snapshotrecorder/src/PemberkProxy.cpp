#include "PemberkProxy.h"

#include <cstring>
#include <list>
#include <string>
#include <utility>

#include "analytics/Settings.h"
#include "analytics/TimeStamp.h"
#include "analytics/userdata/Primitives.h"
#include "tavik/metadata/MetadataSender.h"
#include "tavik/osa/TimeStruct.h"

namespace SNAPSHOT_NAMESPACE {
namespace {

std::string FirstUserDataPipe() {
  const std::list<std::string> pipes = analytics::Settings::UserDataPipes();
  return pipes.empty() ? std::string("/var/run/primary.h264UserData.pipe") : pipes.front();
}

}  // namespace

PemberkProxy::PemberkProxy()
    : m_buffer(std::make_unique<unsigned char[]>(kBufferSize)),
      m_oldBuffer(std::make_unique<unsigned char[]>(kBufferSize)),
      m_sender(std::make_unique<tavik::metadata::MetadataSender>(FirstUserDataPipe())) {}

PemberkProxy::~PemberkProxy() {
  {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    m_buffer.reset();
    m_oldBuffer.reset();
  }
  m_sender.reset();
}

bool PemberkProxy::InsertPrimitives(analytics::userdata::Primitives* primitives) {
  if (primitives == nullptr) {
    return false;
  }
  if (primitives->Size() == 0) {
    return Clear();
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  std::swap(m_buffer, m_oldBuffer);
  std::memset(m_buffer.get(), 0, kBufferSize);
  const int size = primitives->Encode(m_buffer.get(), kBufferSize);
  if (size <= 0) {
    return false;
  }
  if (size == m_bytesSent &&
      std::memcmp(m_buffer.get(), m_oldBuffer.get(), static_cast<size_t>(m_bytesSent)) == 0) {
    return true;
  }
  const bool sent = SendPrimitives(m_buffer.get(), size);
  m_bytesSent = size;
  m_lastCmd = 1;
  return sent;
}

bool PemberkProxy::Clear() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_lastCmd == 0) {
    return false;
  }
  const bool sent = SendPrimitives(m_buffer.get(), 0);
  m_lastCmd = 0;
  m_bytesSent = 0;
  return sent;
}

bool PemberkProxy::SendPrimitives(unsigned char* buffer, int len) {
  if (len < 0) {
    return false;
  }
  const analytics::TimeStamp now = analytics::TimeStamp::Now();
  const tavik::osa::TimeStruct time(static_cast<unsigned>(now.Seconds()),
                                    static_cast<unsigned>(now.Microseconds()));
  return m_sender->SendMetadata(tavik::metadata::MetadataFormat::kDrawingData, time, buffer,
                                static_cast<unsigned short>(len), 0) == len;
}

}  // namespace SNAPSHOT_NAMESPACE
