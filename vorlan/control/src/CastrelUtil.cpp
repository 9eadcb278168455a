#include "tavik/vorlan/CastrelUtil.h"

#include <cstdint>

#include "tavik/inet/Url.h"

namespace tavik::vorlan {

namespace {

struct EncodingRow {
  const char* camera;
  const char* castrel;
};

constexpr EncodingRow kEncodings[] = {
    {"MPEG4", "Mpeg-4"},
    {"H264", "H.264"},
    {"JPEG", "JPEG"},
    {"MJPEG", "MJpeg"},
};

struct SizeRow {
  int32_t width;
  int32_t height;
  int32_t resolution;
  int32_t tvformat;
  int32_t videosize;
};

// Searched in this order: a size found twice takes its first row. Both D1
// rows carry "D1", the 576-line one too.
constexpr SizeRow kSizes[] = {
    {176, 120, CastrelUtil::kQsif, 0, 0}, {176, 144, CastrelUtil::kQcif, 1, 0},
    {352, 240, CastrelUtil::kSif, 0, 1},  {352, 288, CastrelUtil::kCif, 1, 1},
    {704, 240, CastrelUtil::k2Sif, 0, 2}, {704, 288, CastrelUtil::k2Cif, 1, 2},
    {704, 480, CastrelUtil::k4Sif, 0, 3}, {704, 576, CastrelUtil::k4Cif, 1, 3},
    {720, 480, CastrelUtil::kD1, 0, 4},   {720, 576, CastrelUtil::kD1, 1, 4},
};

bool SameSize(const SizeRow& row, unsigned width, unsigned height) {
  return static_cast<unsigned>(row.width) == width && static_cast<unsigned>(row.height) == height;
}

}  // namespace

bool CastrelUtil::EncodingSelvaneToCastrel(std::string& text) {
  for (const auto& row : kEncodings) {
    if (text == row.camera) {
      text = row.castrel;
      return true;
    }
  }
  return false;
}

bool CastrelUtil::EncodingCastrelToSelvane(std::string& text) {
  for (const auto& row : kEncodings) {
    if (text == row.castrel) {
      text = row.camera;
      return true;
    }
  }
  return false;
}

bool CastrelUtil::SetResolution(unsigned width, unsigned height, int* resolution, int& tvformat,
                                int& videosize) {
  for (const auto& row : kSizes) {
    if (SameSize(row, width, height)) {
      if (resolution != nullptr)
        *resolution = row.resolution;
      tvformat = row.tvformat;
      videosize = row.videosize;
      return true;
    }
  }
  tvformat = kNoSizeClass;
  videosize = kNoSizeClass;
  return false;
}

void CastrelUtil::SetResolutionBestGuess(unsigned width, unsigned height, int* resolution,
                                         int* tvformat, int* videosize) {
  // The area in unsigned 32-bit arithmetic, as the VMS's own tables do it:
  // a candidate replaces the previous one whenever its difference is below
  // the area itself, so the last row under twice the area wins.
  const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const SizeRow* chosen = nullptr;
  for (const auto& row : kSizes) {
    if (SameSize(row, width, height)) {
      chosen = &row;
      break;
    }
    if (chosen == nullptr) {
      chosen = &row;
      continue;
    }
    const uint32_t row_area = static_cast<uint32_t>(row.width) * static_cast<uint32_t>(row.height);
    const uint32_t difference = row_area > area ? row_area - area : area - row_area;
    if (difference < area)
      chosen = &row;
  }
  if (resolution != nullptr)
    *resolution = chosen->resolution;
  if (tvformat != nullptr)
    *tvformat = chosen->tvformat;
  if (videosize != nullptr)
    *videosize = chosen->videosize;
}

bool CastrelUtil::IsAcceptable(unsigned width, unsigned height, int resolution) {
  for (const auto& row : kSizes) {
    if (SameSize(row, width, height) && row.resolution == resolution)
      return true;
  }
  return false;
}

bool CastrelUtil::IsAcceptable(unsigned width, unsigned height, int tvformat, int videosize) {
  for (const auto& row : kSizes) {
    if (SameSize(row, width, height) && row.tvformat == tvformat && row.videosize == videosize)
      return true;
  }
  return false;
}

bool CastrelUtil::GetWidthHeight(int tvformat, int videosize, unsigned* width, unsigned* height) {
  for (const auto& row : kSizes) {
    if (row.tvformat == tvformat && row.videosize == videosize) {
      if (width != nullptr)
        *width = static_cast<unsigned>(row.width);
      if (height != nullptr)
        *height = static_cast<unsigned>(row.height);
      return true;
    }
  }
  return false;
}

std::string CastrelUtil::ReplaceIpAddress(const std::string& url, const std::string& address) {
  inet::Url parsed(url);
  // A bare IPv6 address would run into the port's colon.
  if (address.find(':') != std::string::npos && address.front() != '[')
    parsed.SetHost("[" + address + "]");
  else
    parsed.SetHost(address);
  return parsed.ToString();
}

std::string CastrelUtil::LastForwardedAddress(const std::string& forwarded) {
  const std::size_t comma = forwarded.rfind(',');
  const std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
  const char* const kBlanks = " \t";
  const std::size_t begin = last.find_first_not_of(kBlanks);
  if (begin == std::string::npos)
    return std::string();
  const std::size_t end = last.find_last_not_of(kBlanks);
  return last.substr(begin, end - begin + 1);
}

}  // namespace tavik::vorlan
