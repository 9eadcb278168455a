#include "SnapshotDevice.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "tavik/osa/Driver.h"
#include "tavik/platform/DeviceLayer.h"

namespace SNAPSHOT_NAMESPACE {
namespace {

constexpr const char* kYuvFileId = "com.vantrel.mediasource.yuvfile";

// Whether the node exists; "/dev/" paths resolve as the device layer
// resolves them.
bool FileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(tavik::platform::DevicePath(path).c_str(), &status) == 0;
}

}  // namespace

ContiguousMemory::ContiguousMemory() : driver(tavik::osa::Driver::open(kCmemDevice)) {}

ContiguousMemory::~ContiguousMemory() {
  try {
    Release();
    driver->close();
  } catch (...) {
  }
}

int ContiguousMemory::Allocate(std::size_t newSize) {
  size = newSize;
  physicalAddress = newSize;
  std::uint32_t address = static_cast<std::uint32_t>(physicalAddress);
  const int result = driver->ioctl(static_cast<int>(kCmemAllocate), &address);
  if (result != 0) {
    std::fprintf(stderr, "Allocate failed\n");
    size = 0;
    physicalAddress = 0;
    return result;
  }
  physicalAddress = address;
  void* mapped = driver->mmap(static_cast<unsigned>(physicalAddress), static_cast<unsigned>(size));
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "Mapping failed\n");
    driver->ioctl(static_cast<int>(kCmemFree), &address);
    mappedBuffer = nullptr;
    physicalAddress = 0;
    size = 0;
    return -1;
  }
  mappedBuffer = static_cast<unsigned char*>(mapped);
  return 0;
}

int ContiguousMemory::Release() {
  if (mappedBuffer != nullptr) {
    driver->munmap(mappedBuffer, static_cast<unsigned>(size));
    mappedBuffer = nullptr;
  }
  if (physicalAddress != 0) {
    std::uint32_t address = static_cast<std::uint32_t>(physicalAddress);
    driver->ioctl(static_cast<int>(kCmemFree), &address);
    physicalAddress = 0;
    size = 0;
  }
  return 0;
}

VideoSource::VideoSource() = default;

VideoSource::~VideoSource() { Close(); }

void VideoSource::FileName(const std::string& path) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_fileName = path;
}

bool VideoSource::Open() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return OpenLocked();
}

bool VideoSource::OpenLocked() {
  try {
    if (!FileExists(m_fileName)) {
      CloseLocked();
      return false;
    }
    if (!m_device) {
      m_device.reset(tavik::osa::Driver::open(m_fileName.c_str(), tavik::osa::Driver::kRead, true));
    }
    return true;
  } catch (...) {
    std::fprintf(stderr, "VideoSource::Open() failed\n");
    return false;
  }
}

void VideoSource::Close() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  CloseLocked();
}

void VideoSource::CloseLocked() { m_device.reset(); }

int VideoSource::SeekEnd() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return SeekEndLocked();
}

int VideoSource::SeekEndLocked() {
  if (!m_device) {
    return -1;
  }
  seek_t position{2, 0};
  return m_device->ioctl(static_cast<int>(kSnapshotSeek), &position);
}

int VideoSource::GetNewestFrame(snapshot_buffer& buffer) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (!m_device || m_width == 0 || m_height == 0) {
    return -1;
  }
  const int seek = SeekEndLocked();
  if (seek != 0) {
    return seek;
  }
  return m_device->ioctl(static_cast<int>(kSnapshotGetFrame), &buffer);
}

bool VideoSource::UpdateResolution() {
  try {
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    if (!OpenLocked()) {
      return false;
    }
    SeekEndLocked();
    snapshot_buffer format{};
    if (m_device->ioctl(static_cast<int>(kSnapshotGetFormat), &format) != 0) {
      return false;
    }
    m_width = format.crop.width;
    m_height = format.crop.height;
#if !defined(SNAPSHOT_FORMAT_KEEPS_MEDIA_TYPE)
    m_mediaType = static_cast<int>(format.imgbuf.type);
#endif
    return true;
  } catch (...) {
    return false;
  }
}

void VideoSource::GetResolution(int& width, int& height) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  width = m_width;
  height = m_height;
}

int VideoSource::FrameRate() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return m_frameRate;
}

void VideoSource::FrameRate(int frameRate) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_frameRate = frameRate;
}

int VideoSource::MediaType() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return m_mediaType;
}

void VideoSource::MediaType(int mediaType) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_mediaType = mediaType;
}

VideoConfigHandler::VideoConfigHandler(VideoSource& vsource, snapshot_buffer& buffer)
    : m_vsource(vsource), m_snapshotBuffer(buffer) {
  m_vsource.GetResolution(m_width, m_height);
  std::size_t size = kInitialSize;
  const std::size_t needed = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 2;
  if (needed > size) {
    size = needed;
  }
  m_cmem.Allocate(size);
  std::memset(&m_snapshotBuffer, 0, sizeof m_snapshotBuffer);
  SetSnapshotBufferFields();
}

VideoConfigHandler::~VideoConfigHandler() {
  std::printf("VideoConfigHandler::~VideoConfigHandler(void)\n");
}

bool VideoConfigHandler::OnVideoConfigChanged() {
  if (!m_vsource.UpdateResolution()) {
    return false;
  }
  int width = 0;
  int height = 0;
  m_vsource.GetResolution(width, height);
  std::printf("VideoConfigHandler new resolution: %dx%d\n", width, height);
  if (width == m_width && height == m_height) {
    return true;
  }
  const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  if (m_cmem.Size() < needed) {
    std::printf("Reallocating cmem from %zu to %zu\n", m_cmem.Size(), needed);
    m_cmem.Release();
    m_cmem.Allocate(needed);
    std::printf("VideoConfigHandler::OnVideoConfigChanged %d\n", 65);
  }
  m_width = width;
  m_height = height;
  SetSnapshotBufferFields();
  return true;
}

void VideoConfigHandler::SetSnapshotBufferFields() {
  m_snapshotBuffer.imgbuf.physAddr = static_cast<std::uint32_t>(m_cmem.PhysicalAddress());
  m_snapshotBuffer.imgbuf.bufSize = static_cast<std::uint32_t>(m_cmem.Size());
  m_snapshotBuffer.imgbuf.bytesPerRow = static_cast<std::uint32_t>(2 * m_width);
  m_snapshotBuffer.crop = image_window{0, 0, 0, 0};
}

YuvFileDoc::YuvFileDoc() : m_doc(std::make_unique<analytics::ProfileDoc>()) {
  analytics::PluginManager manager;
  m_doc->ParseString(manager.GetDefaultConfiguration(kYuvFileId));
  m_mediaSourceNode.reset(m_doc->SelectMediaSource(kYuvFileId));
}

YuvFileDoc::~YuvFileDoc() {
  m_mediaSourceNode.reset();
  m_doc.reset();
}

void YuvFileDoc::SetResolution(int width, int height) {
  m_doc->SetSimpleItemValue("Width", width, m_mediaSourceNode.get());
  m_doc->SetSimpleItemValue("Height", height, m_mediaSourceNode.get());
}

void YuvFileDoc::SetFramerate(const std::string& frameRate) {
  m_doc->SetSimpleItemValue("FrameRate", frameRate, m_mediaSourceNode.get());
}

void YuvFileDoc::SetFramerate(int frameRate) {
  m_doc->SetSimpleItemValue("FrameRate", frameRate, m_mediaSourceNode.get());
}

void YuvFileDoc::SetMediaType(const std::string& mediaType) {
  m_doc->SetSimpleItemValue("ImageType", mediaType, m_mediaSourceNode.get());
}

void YuvFileDoc::SetFileName(const std::string& fileName) {
  m_doc->SetSimpleItemValue("FileName", fileName, m_mediaSourceNode.get());
}

bool YuvFileDoc::SaveToFile(const std::string& fileName) { return m_doc->SaveToFile(fileName); }

}  // namespace SNAPSHOT_NAMESPACE
