#pragma once

#include <cstdint>

namespace analytics {

// Result of every analytics interface operation except AddRef and Release.
using RESULT = std::int32_t;
// Reference counts.
using ULONG = std::uint32_t;
// 16 bytes in libuuid's uuid_t layout.
using GUID = unsigned char[16];
using REFIID = const GUID&;

constexpr RESULT A_OK = 0;
constexpr RESULT F_NOT_IMPLEMENTED = 52;
constexpr RESULT F_INVALID_ARGS = 53;
constexpr RESULT F_FAILED = 54;
constexpr RESULT F_MEMORY = 55;

// Four-character media types; the lowest byte holds the first character.
enum tagMediaType : std::uint32_t {
  kUnknown = 0x4E4B4E55,      // UNKN
  kLum = 0x5F4D554C,          // LUM_
  kLum16 = 0x3631554C,        // LU16
  kBayerRG = 0x42474752,      // RGGB
  kBayerGR = 0x47425247,      // GRBG
  kBayerGB = 0x47524247,      // GBRG
  kBayerBG = 0x52474742,      // BGGR
  kBayerLogRG = 0x384C4752,   // RGL8
  kBayerLogGR = 0x384C5247,   // GRL8
  kBayerLogGB = 0x384C4247,   // GBL8
  kBayerLogBG = 0x384C4742,   // BGL8
  kBayerCMYG = 0x4B594D43,    // CMYK
  kIRGB = 0x42475249,         // IRGB
  kIYCC420 = 0x30323449,      // I420
  kIYCY422 = 0x59435949,      // IYCY
  kICYC422 = 0x43594349,      // ICYC
  kIYCC444 = 0x34343449,      // I444
  kDRGB = 0x42475244,         // DRGB
  kDYCC420 = 0x30323444,      // D420
  kDYCC422 = 0x32323444,      // D422
  kDYCC444 = 0x34343444,      // D444
  kYCC420SP = 0x30323453,     // S420
  kJPEG = 0x4745504A,         // JPEG
  kH264 = 0x34363248,         // H264
  kMPG4 = 0x3447504D,         // MPG4
  kMetaOnvif = 0x4154454D,    // META
};
using MediaType = tagMediaType;

// The last imaging event of the camera a frame was taken under (one value,
// not a set of flags). Engines skip analysis between a start and its stop.
enum CameraEventType {
  CAMERA_EVENT_UNKNOWN = 0,
  DAY_NIGHT_CHANGE_START = 1,
  AUTOFOCUS_CHANGE_START = 2,
  DAY_NIGHT_CHANGE_STOP = 256,
  AUTOFOCUS_CHANGE_STOP = 512,
};

}  // namespace analytics
