#include "tavik/vorlan/ExtendedPlatformResourceModel.h"

#include <algorithm>
#include <climits>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

using SD = StreamDescription;

bool Enabled(const StreamDescription& s) { return s.getFramesPerKiloSecond() != 0; }

bool OverLimit(float percent) { return !(percent <= 100.0f); }

}  // namespace

const StandardPlatformResourceModel::tBitrateStruct
    ExtendedPlatformResourceModel::h264CompRatioMainIP[16] = {
        {56320, 5000, 40},    {56320, 10000, 40},   {56320, 20000, 60},   {56320, 30000, 70},
        {225280, 5000, 44},   {225280, 10000, 43},  {225280, 20000, 71},  {225280, 30000, 87},
        {921600, 5000, 42},   {921600, 10000, 65},  {921600, 20000, 90},  {921600, 30000, 134},
        {2073600, 5000, 68},  {2073600, 10000, 81}, {2073600, 15000, 109}, {2073600, 30000, 150},
};
const StandardPlatformResourceModel::tBitrateStruct
    ExtendedPlatformResourceModel::h264CompRatioMainIBP[16] = {
        {56320, 5000, 40},    {56320, 10000, 40},   {56320, 20000, 60},   {56320, 30000, 70},
        {225280, 5000, 40},   {225280, 10000, 48},  {225280, 20000, 66},  {225280, 30000, 94},
        {921600, 5000, 53},   {921600, 10000, 64},  {921600, 20000, 90},  {921600, 30000, 140},
        {2073600, 5000, 68},  {2073600, 10000, 79}, {2073600, 15000, 112}, {2073600, 30000, 160},
};
const StandardPlatformResourceModel::tBitrateStruct
    ExtendedPlatformResourceModel::h264CompRatioHighIP[16] = {
        {56320, 5000, 40},    {56320, 10000, 40},    {56320, 20000, 60},   {56320, 30000, 70},
        {225280, 5000, 45},   {225280, 10000, 46},   {225280, 20000, 76},  {225280, 30000, 93},
        {921600, 5000, 58},   {921600, 10000, 71},   {921600, 20000, 110}, {921600, 30000, 150},
        {2073600, 5000, 72},  {2073600, 10000, 114}, {2073600, 15000, 129}, {2073600, 30000, 165},
};
const StandardPlatformResourceModel::tBitrateStruct
    ExtendedPlatformResourceModel::h264CompRatioHighIBP[16] = {
        {56320, 5000, 50},    {56320, 10000, 50},    {56320, 20000, 60},   {56320, 30000, 70},
        {225280, 5000, 50},   {225280, 10000, 50},   {225280, 20000, 70},  {225280, 30000, 90},
        {921600, 5000, 70},   {921600, 10000, 90},   {921600, 20000, 110}, {921600, 30000, 150},
        {2073600, 5000, 90},  {2073600, 10000, 130}, {2073600, 15000, 130}, {2073600, 30000, 170},
};

const ExtendedPlatformResourceModel::CopMemRow ExtendedPlatformResourceModel::copMemTable[11] = {
    {225280, 9400000, 8500000, 3700000},        {307200, 12700000, 11400000, 5000000},
    {337920, 14000000, 12600000, 5500000},      {370304, 15700000, 14200000, 6100000},
    {486400, 20500000, 18500000, 8000000},      {921600, 37900000, 32300000, 14700000},
    {1228800, 48500000, 43900000, 18900000},    {1310720, 51600000, 46700000, 20200000},
    {1920000, 73200000, 73000000, 26400000},    {2073600, 78000000, 78000000, 27700000},
    {115000000, 115000000, 115000000, 115000000},
};

ExtendedPlatformResourceModel::ExtendedPlatformResourceModel(uint32_t platform, VorlanEnv* env)
    : StandardPlatformResourceModel(platform, env) {
  maxJpegCompressionRatio_ = 120;
  maxBitrateScaleTenths_ = 18;
  if (env_ != nullptr) {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings("Video/Overrides", ini);
    maxJpegCompressionRatio_ =
        ini.GetIntOrDefault("Video/Overrides", "max.comp.ratio.jpeg", maxJpegCompressionRatio_);
    maxBitrateScaleTenths_ =
        ini.GetIntOrDefault("Video/Overrides", "max.bitrate.scale.10th", maxBitrateScaleTenths_);
  }
}

ExtendedPlatformResourceModel::~ExtendedPlatformResourceModel() = default;

bool ExtendedPlatformResourceModel::GetBitRateRange(const StreamDescription& stream, int& min,
                                                    int& max, int& step, int& suggested) const {
  suggested = 1000000;
  int largest_compression = 500;
  int ratio = 60;
  bool result = false;
  const SD::tEncodingType encoding = stream.getEncodingType();
  const bool ibp = stream.getGopStructure() == SD::kGopIBBrBP;
  if (encoding == SD::kEncodingH264) {
    min = 50000;
    step = 50000;
    ratio = 90;
    result = true;
    max = ibp ? getMaxBitRateH264_IBP() : getMaxBitRateH264_IP();
    largest_compression = ibp ? 500 : 400;
  } else if (encoding == SD::kEncodingJpeg || encoding == SD::kEncodingMjpeg) {
    min = 50000;
    max = 12000000;
    step = 50000;
    ratio = 30;
    largest_compression = maxJpegCompressionRatio_;
    result = true;
  } else {
    min = 0;
    max = 0;
    step = 1;
  }
  const int f = stream.getFramesPerKiloSecond();
  const int w = stream.getImageWidth();
  const int h = stream.getImageHeight();
  if (f == 0 || w == 0 || h == 0)
    return result;
  if (encoding == SD::kEncodingH264) {
    const tBitrateStruct* table = nullptr;
    if (stream.getProfile() == SD::kProfileBaseline)
      table = h264CompRatioBaseIP;
    else if (stream.getProfile() == SD::kProfileMain)
      table = ibp ? h264CompRatioMainIBP : h264CompRatioMainIP;
    else
      table = ibp ? h264CompRatioHighIBP : h264CompRatioHighIP;
    ratio = InterpolateCompRatioArray(w * h, f, table, 16);
  }
  const uint32_t raw = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 16u / 100u *
                       static_cast<uint32_t>(f / 10);
  max = static_cast<int>(std::min<int64_t>(max, raw / 8));
  if (largest_compression != 0)
    min = static_cast<int>(
        std::max<int64_t>(min, raw / static_cast<uint32_t>(largest_compression)));
  if (ratio != 0)
    suggested = static_cast<int>(raw / static_cast<uint32_t>(ratio));
  suggested = step * (suggested / step);
  return result;
}

bool ExtendedPlatformResourceModel::GetGopRange(const StreamDescription& stream, int& min,
                                                int& max, int& step, int& suggested) const {
  suggested = 30;
  bool result = false;
  if (stream.getEncodingType() == SD::kEncodingH264) {
    min = 4;
    max = 152;
    step = 4;
    result = true;
  } else {
    min = 0;
    max = 0;
    step = 1;
  }
  UpdateMaxAndSuggestedGop(stream, max, suggested, step);
  suggested = std::min(std::max(suggested, min), max);
  return result;
}

bool ExtendedPlatformResourceModel::AreResolutionsCompatible(int width, int height,
                                                             int target_width, int target_height,
                                                             bool) const {
  if (target_width == 0 || target_height == 0)
    return true;
  return int64_t{width} * 1000 / target_width <= 8000 &&
         int64_t{height} * 1000 / target_height <= 8000;
}

float ExtendedPlatformResourceModel::SensorIpipeCpuUsage(int r, int) const {
  return 0.22f * r / 1000.0f;
}

float ExtendedPlatformResourceModel::overlayCpuUsage(int r, int w, int h, int, bool flag) const {
  if (!flag)
    return 0.01f * r / 1000.0f;
  const int q = static_cast<int>(int64_t{w} * h * 3 / 100);
  return 0.033f * r / 1000.0f + 0.5f + q * 1e-7f + static_cast<float>(r) * q * 5.83e-7f / 1000.0f;
}

float ExtendedPlatformResourceModel::CopThreadsCpuUsage(const StreamCollection& streams) const {
  float rates = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    if (Enabled(streams.video.at(s)))
      rates += streams.video.at(s).getFramesPerKiloSecond() / 1000.0f;
  }
  return 0.15f * (SensorRate(streams) / 1000.0f) + 0.14f * rates;
}

float ExtendedPlatformResourceModel::UserDataCpuUsage(unsigned m,
                                                      const StreamDescription& stream) const {
  if (stream.getEncodingType() != SD::kEncodingH264)
    return 0.0f;
  const int g = stream.getGop();
  float a = 0;
  float b = 0;
  if (!stream.getCastrelSigning() || stream.getFrameSigningType() == SD::kSigningNone) {
    a = 0.16f;
  } else if (stream.getFrameSigningType() == SD::kSigningAll) {
    a = 0.6f;
    b = 1.33e-6f;
  } else if (g > 0) {
    a = 0.58f / g + 0.27f;
    b = 4e-6f / g;
  } else {
    a = 0.85f;
    b = 4e-6f;
  }
  return stream.getFramesPerKiloSecond() * a / 1000.0f + m * b;
}

float ExtendedPlatformResourceModel::SinkCpuUsage9081(StreamDescription::tEncodingType encoding,
                                                      int f, unsigned m, int clients, bool extra,
                                                      int64_t) const {
  const float e = extra ? 1.0f : 0.0f;
  const float mf = static_cast<float>(m);
  switch (encoding) {
    case SD::kEncodingH264:
    case SD::kEncodingMjpeg:
      return f * 0.09f / 1000.0f + mf * 2.4e-6f * e + mf * 1.7e-6f * clients;
    case SD::kEncodingJpeg:
      return f * 0.9f / 1000.0f;
    default:
      return 0.0f;
  }
}

unsigned ExtendedPlatformResourceModel::GetMinBitsPerSecond(const StreamDescription& stream) const {
  if (stream.getBitsPerSecond() != 0)
    return static_cast<unsigned>(stream.getBitsPerSecond());
  int min = 0, max = 0, step = 0, suggested = 0;
  if (stream.getEncodingType() != SD::kEncodingNone) {
    GetBitRateRange(stream, min, max, step, suggested);
    return static_cast<unsigned>(std::max(min, 0));
  }
  int smallest = INT_MAX;
  for (SD::tEncodingType e : {SD::kEncodingH264, SD::kEncodingMjpeg, SD::kEncodingJpeg}) {
    StreamDescription copy = stream;
    copy.setEncodingType(e);
    GetBitRateRange(copy, min, max, step, suggested);
    smallest = std::min(smallest, min);
  }
  return static_cast<unsigned>(std::max(smallest, 0));
}

float ExtendedPlatformResourceModel::ComputeCpuUtilization(const StreamCollection& streams) const {
  const int r = SensorRate(streams);
  const StreamDescription& s0 = streams.video.at(0);
  float sum = SensorIpipeCpuUsage(r, r) +
              overlayCpuUsage(r, s0.getImageWidth(), s0.getImageHeight(), 3, true) +
              CopThreadsCpuUsage(streams);
  const int64_t pixel_rate =
      int64_t{s0.getImageWidth()} * s0.getImageHeight() * s0.getFramesPerKiloSecond() / 1000;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& stream = streams.video.at(s);
    if (!Enabled(stream))
      continue;
    const unsigned m = GetMinBitsPerSecond(stream);
    sum += UserDataCpuUsage(m, stream) +
           SinkCpuUsage9081(stream.getEncodingType(), stream.getFramesPerKiloSecond(), m, 2, true,
                            pixel_rate);
  }
  return sum + 2.7f;
}

float ExtendedPlatformResourceModel::ComputeIpipeUtilization(const StreamCollection& streams,
                                                             bool& flag) const {
  flag = true;
  int w = 0, h = 0, bin_x = 1, bin_y = 1;
  GetSensorOutSize(streams, w, h, bin_x, bin_y);
  const StreamDescription& s0 = streams.video.at(0);
  const float s = SensorRate(streams) / 1000.0f;
  const float u1 = ComputeIpipeResizerUtilization(w, h, s0.getImageWidth(), s0.getImageHeight(), s);
  const float a = ComputeAnalyticsFrameRate(streams) / 1000.0f;
  int aw = 0, ah = 0;
  float sx = 0, sy = 0;
  AnalyticsFrameSize(streams, aw, ah, sx, sy);
  const float u2 = ComputeIpipeResizerUtilization(w, h, aw, ah, a);
  const int w2 = bin_x == 1 ? w / 2 : w;
  const int h2 = bin_x == 1 ? h / 2 : h;
  const float u5 = ComputeIpipeResizerUtilization(w2, h2, s0.getImageWidth(), s0.getImageHeight(),
                                                  s0.getFramesPerKiloSecond() / 1000.0f);
  const float u6 = ComputeIpipeResizerUtilization(w2, h2, aw, ah, a);
  const float alt = ComputeTimeFilterUtilization(w2, h2, s) + u5 + u6;
  float total = u1 + u2;
  if (alt < 1) {
    flag = false;
    total = std::max(total, alt);
  }
  return 100.0f * total;
}

float ExtendedPlatformResourceModel::ComputeEncoderUtilization(
    const StreamCollection& streams) const {
  float h264 = 0;
  float jpeg = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& d = streams.video.at(s);
    if (!Enabled(d))
      continue;
    const float fps = d.getFramesPerKiloSecond() / 1000.0f;
    if (d.getEncodingType() == SD::kEncodingH264)
      h264 += (0.0033f + d.getImageWidth() * 1.38e-8f * d.getImageHeight()) * fps;
    else if (d.getEncodingType() == SD::kEncodingJpeg || d.getEncodingType() == SD::kEncodingMjpeg)
      jpeg += (0.0033f + d.getImageWidth() * 1.4e-8f * d.getImageHeight()) * fps;
  }
  return 100.0f * std::max(h264, jpeg);
}

float ExtendedPlatformResourceModel::ComputeCoprocessorUtilization(
    const StreamCollection& streams) const {
  return ComputeEncoderUtilization(streams);
}

float ExtendedPlatformResourceModel::ComputeDspUtilization(const StreamCollection& streams) const {
  const StreamDescription& s0 = streams.video.at(0);
  if (!Enabled(s0) || s0.getImageProcessing() != "AdvancedSharpening")
    return 0.0f;
  return 100.0f * (0.0023f + s0.getImageWidth() * 2.35e-8f * s0.getImageHeight()) *
         s0.getFramesPerKiloSecond() / 1000.0f;
}

int64_t ExtendedPlatformResourceModel::CoprocessorMemory(const StreamCollection& streams) const {
  int64_t total = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& d = streams.video.at(s);
    const int64_t pixels = int64_t{d.getImageWidth()} * d.getImageHeight();
    if (pixels > 114999999)
      throw osa::Exception("Something is terribly wrong with image size.");
    for (const CopMemRow& row : copMemTable) {
      if (row.pixelLimit >= pixels) {
        if (d.getEncodingType() == SD::kEncodingH264)
          total += s == tStream::kFirst ? row.h264Primary : row.h264Other;
        else
          total += row.other;
        break;
      }
    }
  }
  return total;
}

int ExtendedPlatformResourceModel::ValidateResources(const StreamCollection& streams,
                                                     const ResourceCollection& used) const {
  const bool h264_secondary = streams.video.at(1).getEncodingType() == SD::kEncodingH264 ||
                              streams.video.at(2).getEncodingType() == SD::kEncodingH264;
  if (h264_secondary && streams.video.at(0).getEncodingType() != SD::kEncodingH264)
    return kBitRateTooLow;
  const int64_t memory = CoprocessorMemory(streams);
  if (OverLimit(used.ipipe) || OverLimit(used.dsp) || OverLimit(used.bw) || OverLimit(used.cpu) ||
      OverLimit(used.coproc) || used.cmem > 115000000 || memory > 115000000)
    return kOverLimit;
  return kFits;
}

}  // namespace tavik::vorlan
