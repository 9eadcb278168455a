#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SnapshotNamespace.h"
#include "analytics/Mutex.h"

namespace analytics {
class ProfileDoc;
class DocumentNode;
}  // namespace analytics

namespace tavik::osa {
class Driver;
}

namespace SNAPSHOT_NAMESPACE {

// The snapshot device's records: 32-bit little-endian, layouts fixed by the
// device.
struct seek_t {
  std::int32_t whence;
  std::int32_t offset;
};

enum ImageDataType : std::uint32_t {
  kUnknown = 0x4E4B4E55,
  kLum = 0x5F4D554C,
  kLum16 = 0x3631554C,
  kBayerRG = 0x42474752,
  kBayerGR = 0x47425247,
  kBayerGB = 0x47524247,
  kBayerBG = 0x52474742,
  kBayerLogRG = 0x384C4752,
  kBayerLogGR = 0x384C5247,
  kBayerLogGB = 0x384C4247,
  kBayerLogBG = 0x384C4742,
  kBayerCMYG = 0x4B594D43,
  kIRGB = 0x42475249,
  kIYCC420 = 0x30323449,
  kIYCY422 = 0x59435949,
  kICYC422 = 0x43594349,
  kIYCC444 = 0x34343449,
  kDRGB = 0x42475244,
  kDYCC420 = 0x30323444,
  kDYCC422 = 0x32323444,
  kDYCC444 = 0x34343444,
  kJPEG = 0x4745504A,
  kH264 = 0x34363248,
  kMPG4 = 0x3447504D,
};

enum MetadataType : std::uint32_t {
  kUnused = 0,
  kOffsetAddr = 1095124559,
  kFrozenImg = 1230656070,
};

struct DeviceTime {
  std::int32_t tv_sec;
  std::int32_t tv_usec;
};

struct ImageBuffer {
  std::uint32_t frameId;
  DeviceTime time;
  std::uint32_t type;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t basePhysAddr;
  std::uint32_t physAddr;
  std::uint32_t bitsPerColor;
  std::uint32_t bytesPerRow;
  std::uint32_t bufSize;
  std::uint32_t usedSize;
  std::uint32_t panAngleQ10;
  std::uint32_t tiltAngleQ10;
  std::uint32_t panFovQ10;
  std::uint32_t tiltFovQ10;
  std::uint32_t zoomQ10;
  std::uint32_t metadataType[2];
  std::uint32_t metadata[2];
};

struct image_window {
  std::uint16_t x;
  std::uint16_t y;
  std::uint16_t width;
  std::uint16_t height;
};

struct snapshot_buffer {
  ImageBuffer imgbuf;
  image_window crop;
};

static_assert(sizeof(seek_t) == 8);
static_assert(sizeof(ImageBuffer) == 80);
static_assert(sizeof(snapshot_buffer) == 88);

constexpr std::uint32_t kCmemAllocate = 0xC0044300;
constexpr std::uint32_t kCmemFree = 0x40044301;
constexpr std::uint32_t kSnapshotGetFormat = 0x80045303;
constexpr std::uint32_t kSnapshotSeek = 0x80045304;
constexpr std::uint32_t kSnapshotGetFrame = 0x80045307;
constexpr const char* kCmemDevice = "/dev/cmem";

// One physically contiguous buffer of /dev/cmem, mapped. One owner.
class ContiguousMemory {
 public:
  // Opens /dev/cmem; the driver's exception passes out.
  ContiguousMemory();
  ~ContiguousMemory();
  ContiguousMemory(const ContiguousMemory&) = delete;
  ContiguousMemory& operator=(const ContiguousMemory&) = delete;

  // 0; the allocate request's non-zero result; -1 when mapping fails. Does
  // not release an earlier buffer.
  int Allocate(std::size_t newSize);
  // Unmaps and frees what is held; 0.
  int Release();
  unsigned char* Buffer() const { return mappedBuffer; }
  std::size_t Size() const { return size; }
  unsigned long PhysicalAddress() const { return physicalAddress; }

 private:
  std::size_t size = 0;
  unsigned long physicalAddress = 0;
  unsigned char* mappedBuffer = nullptr;
  std::unique_ptr<tavik::osa::Driver> driver;
};

// The snapshot device and what it last reported. Thread-safe: m_mutex guards
// the path, the resolution, the frame rate and opening the device; the frame
// requests are made by the frame sender thread alone.
class VideoSource {
 public:
  VideoSource();
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  void FileName(const std::string& path);
  // Opens the device when its node exists (closing a held one when it does
  // not); false on failure ("VideoSource::Open() failed").
  bool Open();
  void Close();
  int SeekEnd();
  // 0 and the newest frame in `buffer`; -1 while no device is open or the
  // resolution is unknown; else the failing request's result.
  int GetNewestFrame(snapshot_buffer& buffer);
  // Reads the device's format; false when it cannot. The live snapshot
  // source (SNAPSHOT_FORMAT_KEEPS_MEDIA_TYPE) takes only the size from it.
  bool UpdateResolution();
  void GetResolution(int& width, int& height);
  int FrameRate();
  void FrameRate(int frameRate);
  int MediaType();
  void MediaType(int mediaType);

 private:
  bool OpenLocked();
  void CloseLocked();
  int SeekEndLocked();

  int m_width = 0;
  int m_height = 0;
  int m_frameRate = 10;
  int m_mediaType = 0;
  std::string m_fileName;
  std::unique_ptr<tavik::osa::Driver> m_device;
  analytics::Mutex m_mutex{true};
};

// Keeps the frame buffer and the get-frame request record in line with the
// capture resolution. Owned by the frame sender thread.
class VideoConfigHandler {
 public:
  static constexpr std::size_t kInitialSize = 884736;  // 640 x 480 x 2 + 270336

  VideoConfigHandler(VideoSource& vsource, snapshot_buffer& buffer);
  ~VideoConfigHandler();

  // Reads the format again and grows the buffer when the new size needs it.
  bool OnVideoConfigChanged();
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  unsigned char* MappedBuffer() const { return m_cmem.Buffer(); }
  std::size_t BufferSize() const { return m_cmem.Size(); }
  void SetSnapshotBufferFields();

 private:
  VideoSource& m_vsource;
  ContiguousMemory m_cmem;
  snapshot_buffer& m_snapshotBuffer;
  int m_width = 0;
  int m_height = 0;
};

// A YUV file source configuration describing a recording, from the YUV file
// source's default configuration. One owner.
class YuvFileDoc {
 public:
  YuvFileDoc();
  ~YuvFileDoc();

  void SetResolution(int width, int height);
  void SetFramerate(const std::string& frameRate);
  void SetFramerate(int frameRate);
  void SetMediaType(const std::string& mediaType);
  void SetFileName(const std::string& fileName);
  bool SaveToFile(const std::string& fileName);

 private:
  std::unique_ptr<analytics::ProfileDoc> m_doc;
  std::unique_ptr<analytics::DocumentNode> m_mediaSourceNode;
};

}  // namespace SNAPSHOT_NAMESPACE
