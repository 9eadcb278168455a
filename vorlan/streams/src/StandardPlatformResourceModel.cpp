#include "tavik/vorlan/StandardPlatformResourceModel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/IFrameSource.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

IPipeResourceModel::~IPipeResourceModel() = default;

namespace {

using SD = StreamDescription;

bool Enabled(const StreamDescription& s) { return s.getFramesPerKiloSecond() != 0; }

bool OverLimit(float percent) { return !(percent <= 100.0f); }

bool AnyOverLimit(const ResourceCollection& used) {
  return OverLimit(used.ipipe) || OverLimit(used.dsp) || OverLimit(used.bw) ||
         OverLimit(used.cpu) || OverLimit(used.coproc);
}

}  // namespace

const StandardPlatformResourceModel::EncodingOverhead StandardPlatformResourceModel::kOverhead[3] =
    {
        {0.0022f, 0.0f, 5.67e-8f, 1.21e-13f},
        {0.0013f, 1.9e-8f, 7.4e-8f, 1.21e-14f},
        {0.004f, 4.2e-9f, 2.25e-8f, 0.0f},
};

const StandardPlatformResourceModel::tBitrateStruct StandardPlatformResourceModel::mpeg4CompRatio[16] =
    {
        {56320, 5000, 38},     {56320, 10000, 38},    {56320, 20000, 57},    {56320, 30000, 66},
        {225280, 5000, 34},    {225280, 10000, 30},   {225280, 20000, 62},   {225280, 30000, 75},
        {921600, 5000, 39},    {921600, 10000, 57},   {921600, 20000, 76},   {921600, 30000, 111},
        {2073600, 5000, 55},   {2073600, 10000, 66},  {2073600, 15000, 84},  {2073600, 30000, 118},
};

const StandardPlatformResourceModel::tBitrateStruct
    StandardPlatformResourceModel::h264CompRatioBaseIP[16] = {
        {56320, 5000, 40},     {56320, 10000, 40},    {56320, 20000, 60},    {56320, 30000, 70},
        {225280, 5000, 36},    {225280, 10000, 32},   {225280, 20000, 66},   {225280, 30000, 79},
        {921600, 5000, 42},    {921600, 10000, 61},   {921600, 20000, 81},   {921600, 30000, 117},
        {2073600, 5000, 58},   {2073600, 10000, 70},  {2073600, 15000, 89},  {2073600, 30000, 125},
};

StandardPlatformResourceModel::StandardPlatformResourceModel(uint32_t platform, VorlanEnv* env)
    : env_(env), platform_(platform), logger_(core::Logger::GetLogger("ResourceModel")) {
  if (env_ != nullptr) {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings("Video/Overrides", ini);
    maxJpegCompressionRatio_ =
        ini.GetIntOrDefault("Video/Overrides", "max.comp.ratio.jpeg", maxJpegCompressionRatio_);
    maxBitrateScaleTenths_ =
        ini.GetIntOrDefault("Video/Overrides", "max.bitrate.scale.10th", maxBitrateScaleTenths_);
    maxNetworkBandwidthBps_ = ini.GetIntOrDefault("Video/Overrides", "max.network.bandwidth.bps",
                                                  maxNetworkBandwidthBps_);
  }
}

StandardPlatformResourceModel::~StandardPlatformResourceModel() {
  env_ = nullptr;
  frameSource = nullptr;
}

int StandardPlatformResourceModel::CheckResources(const StreamCollection& streams,
                                                  const ResourceCollection& base_usage,
                                                  ResourceCollection& used, bool log) const {
  used = base_usage;
  used.bw += ComputeBandwidthUtilization(streams);
  if (AnyOverLimit(used)) {
    if (log)
      logger_->Error("CheckResources FAIL: Failed Network Bandwidth (%f)", used.bw);
    return kOverLimit;
  }
  used.cpu += ComputeCpuUtilization(streams);
  if (AnyOverLimit(used)) {
    if (log)
      logger_->Error("CheckResources FAIL: Failed CPU Utilization(%f)", used.cpu);
    return kOverLimit;
  }
  used.coproc += ComputeCoprocessorUtilization(streams);
  if (AnyOverLimit(used)) {
    if (log)
      logger_->Error("CheckResources FAIL: Failed Coprocessor Utilization(%f)", used.coproc);
    return kOverLimit;
  }
  bool flag = false;
  used.ipipe += ComputeIpipeUtilization(streams, flag);
  if (AnyOverLimit(used)) {
    if (log)
      logger_->Error("CheckResources FAIL: Failed IPipe Utilization(%f)", used.ipipe);
    return kOverLimit;
  }
  used.cmem += StandardPlatformResourceModel::GetCmemUsage(streams);
  used.dsp += ComputeDspUtilization(streams);
  if (!used.IsValid()) {
    if (log)
      logger_->Error("CheckResources FAIL: Failed DSP Utilization");
    return kOverLimit;
  }
  int result = ValidateResources(streams, used);
  if (result != kFits && log)
    logger_->Error("CheckResources FAIL: Failed ValidateResources");
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& stream = streams.video.at(s);
    if (!Enabled(stream))
      continue;
    int min = 0, max = 0, step = 0, suggested = 0;
    GetBitRateRange(stream, min, max, step, suggested);
    const int bps = stream.getBitsPerSecond();
    const int limit = static_cast<int>(int64_t{max} * maxBitrateScaleTenths_ / 10);
    if (bps > 0 && bps < min) {
      if (log)
        logger_->Error("CheckResources FAIL: BPS too low (%d < %d)", bps, min);
      result = kBitRateTooLow;
    } else if (limit < suggested) {
      if (log)
        logger_->Error("CheckResources FAIL: Suggestion is too high (%d > %d)", suggested, limit);
      result = kOverLimit;
    }
  }
  return result;
}

float StandardPlatformResourceModel::ComputeBandwidthUtilization(const StreamCollection&) const {
  return 50.0f;
}

float StandardPlatformResourceModel::ComputeCoprocessorUtilization(
    const StreamCollection&) const {
  return 0.0f;
}

float StandardPlatformResourceModel::ComputeDspUtilization(
    const StreamCollection& streams) const {
  return ComputeEncoderUtilization(streams);
}

int StandardPlatformResourceModel::ValidateResources(const StreamCollection&,
                                                     const ResourceCollection& used) const {
  return AnyOverLimit(used) || used.cmem > 115000000 ? kOverLimit : kFits;
}

int StandardPlatformResourceModel::SensorRate(const StreamCollection& streams) const {
  const int f0 = streams.video.at(0).getFramesPerKiloSecond();
  return frameSource != nullptr ? frameSource->GetSensorFramerateMilliHz(f0, streams) : f0;
}

float StandardPlatformResourceModel::SensorCpuUsage(int r) const { return 0.11f * r / 1000.0f; }

float StandardPlatformResourceModel::ipipeCpuUsage(int r, int p) const {
  return 0.11f * r / 1000.0f + 0.04f * p / 1000.0f;
}

float StandardPlatformResourceModel::resizerCpuUsage(int p, int f) const {
  return 0.06f * p / 1000.0f + 0.05f * f / 1000.0f;
}

float StandardPlatformResourceModel::overlayCpuUsage(int f, int w, int h, int, bool flag) const {
  if (!flag)
    return 0.02f * f / 1000.0f;
  const int q = static_cast<int>(int64_t{w} * h * 3 / 100);
  return 0.02f * f / 1000.0f + q * 1e-7f + static_cast<float>(f) * q * 4e-6f / 1000.0f;
}

float StandardPlatformResourceModel::EncoderCpuUsage(StreamDescription::tEncodingType,
                                                     int f) const {
  return 0.1f * f / 1000.0f;
}

float StandardPlatformResourceModel::UserDataCpuUsage(unsigned m,
                                                      const StreamDescription& stream) const {
  const SD::tEncodingType encoding = stream.getEncodingType();
  if (encoding != SD::kEncodingMpeg4 && encoding != SD::kEncodingH264)
    return 0.0f;
  const bool mpeg4 = encoding == SD::kEncodingMpeg4;
  const int g = stream.getGop();
  float a = 0;
  float b = 0;
  if (!stream.getCastrelSigning() || stream.getFrameSigningType() == SD::kSigningNone) {
    a = mpeg4 ? 0.21f : 0.17f;
  } else if (stream.getFrameSigningType() == SD::kSigningAll) {
    a = mpeg4 ? 0.65f : 0.6f;
    b = mpeg4 ? 9e-7f : 1.33e-6f;
  } else if (g > 0) {
    a = mpeg4 ? 0.54f / g + 0.29f : 0.62f / g + 0.27f;
    b = mpeg4 ? 2.1e-6f / g : 2.7e-6f / g;
  } else {
    a = mpeg4 ? 0.83f : 0.89f;
    b = mpeg4 ? 2.1e-6f : 2.7e-6f;
  }
  return stream.getFramesPerKiloSecond() * a / 1000.0f + m * b;
}

float StandardPlatformResourceModel::SinkCpuUsage(StreamDescription::tEncodingType encoding, int f,
                                                  unsigned m, int n, bool extra) const {
  const float g = extra ? 1.0f : 0.0f;
  const float h = n >= 1 ? 1.0f : 0.0f;
  const float mf = static_cast<float>(m);
  switch (encoding) {
    case SD::kEncodingMpeg4:
      return mf * 2.82e-6f * g + mf * 7.1e-7f * h + f * 0.0876f * h / 1000.0f +
             f * 0.099f * g / 1000.0f + mf * 1.62e-6f * n + n * f * 0.006f / 1000.0f;
    case SD::kEncodingH264:
    case SD::kEncodingMjpeg:
      return f * 0.16f / 1000.0f + mf * 2.2e-6f * g + mf * 1.7e-6f * n;
    case SD::kEncodingJpeg:
      return f * 0.9f / 1000.0f;
    default:
      return 0.0f;
  }
}

float StandardPlatformResourceModel::ComputeCpuUtilization(const StreamCollection& streams) const {
  const int r = SensorRate(streams);
  const int p = std::max(streams.video.at(0).getFramesPerKiloSecond(), 5000);
  float sum = SensorCpuUsage(r) + ipipeCpuUsage(r, p);
  if (Enabled(streams.video.at(1)))
    sum += resizerCpuUsage(p, streams.video.at(1).getFramesPerKiloSecond());
  if (Enabled(streams.video.at(2)))
    sum += resizerCpuUsage(p, streams.video.at(2).getFramesPerKiloSecond());
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& stream = streams.video.at(s);
    if (!Enabled(stream))
      continue;
    const int f = stream.getFramesPerKiloSecond();
    const unsigned m = GetMinBitsPerSecond(stream);
    sum += overlayCpuUsage(f, stream.getImageWidth(), stream.getImageHeight(), 3, true);
    sum += EncoderCpuUsage(stream.getEncodingType(), f);
    sum += UserDataCpuUsage(m, stream);
    sum += SinkCpuUsage(stream.getEncodingType(), f, m, 3, true);
  }
  return sum + 2.7f;
}

float StandardPlatformResourceModel::CalculateOverhead(float frames, float pixels, float bits,
                                                       const EncodingOverhead& row) {
  return row.perFrame * frames + row.perBit * bits + row.perPixelFrame * pixels * frames +
         row.perPixelBit * pixels * bits;
}

float StandardPlatformResourceModel::CalculateEncodingOverhead(
    const StreamDescription& stream) const {
  int row = 0;
  switch (stream.getEncodingType()) {
    case SD::kEncodingMpeg4:
      row = 0;
      break;
    case SD::kEncodingH264:
      row = 1;
      break;
    case SD::kEncodingJpeg:
    case SD::kEncodingMjpeg:
      row = 2;
      break;
    default:
      return 0.0f;
  }
  const float frames = stream.getFramesPerKiloSecond() / 1000.0f;
  const float pixels = static_cast<float>(int64_t{stream.getImageWidth()} * stream.getImageHeight());
  const float bits = static_cast<float>(GetMinBitsPerSecond(stream));
  return CalculateOverhead(frames, pixels, bits, kOverhead[row]);
}

float StandardPlatformResourceModel::ComputeEncoderUtilization(
    const StreamCollection& streams) const {
  const StreamDescription& s0 = streams.video.at(0);
  float sharpening = 0;
  if (Enabled(s0) && s0.getImageProcessing() == "AdvancedSharpening")
    sharpening = (0.0023f + s0.getImageWidth() * 2.35e-8f * s0.getImageHeight()) *
                 s0.getFramesPerKiloSecond() / 1000.0f;
  const float o0 = CalculateEncodingOverhead(streams.video.at(0));
  const float o1 = CalculateEncodingOverhead(streams.video.at(1));
  const float o2 = streams.video.at(2).getEncodingType() == SD::kEncodingJpeg
                       ? CalculateEncodingOverhead(streams.video.at(2))
                       : 0.0f;
  return 100.0f * (sharpening + o0 + o1 + o2);
}

float StandardPlatformResourceModel::ComputeTimeFilterUtilization(int w, int h, float fps) {
  return (0.0009f + w * 1.010101e-8f * h) * fps;
}

float StandardPlatformResourceModel::ComputeResizerUtilization(int in_w, int in_h, int out_w,
                                                               int out_h, float fps) {
  const float a = 5.050505e-9f * fps *
                  (out_w > in_w ? 2.0f * out_w * in_h : static_cast<float>(in_w + out_w) * in_h);
  const float k = out_w > 1280 ? 1.0f + static_cast<float>(out_w - 1280) / out_w : 1.0f;
  const float c = 1.010101e-8f * fps * out_w * out_h * k;
  return std::max(a, c) + 0.002f * fps;
}

void StandardPlatformResourceModel::CropToAspect(int& src_w, int& src_h, int dst_w, int dst_h) {
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0)
    return;
  const float x = (static_cast<float>(dst_w) / dst_h) / (static_cast<float>(src_w) / src_h);
  float w = static_cast<float>(src_w);
  float h = static_cast<float>(src_h);
  if (x < 1)
    w *= x;
  else
    h /= x;
  src_w = static_cast<int>(w);
  src_h = static_cast<int>(h);
}

float StandardPlatformResourceModel::ComputeResizerUtilization(const StreamDescription& src,
                                                               const StreamDescription& dst) {
  int w = src.getImageWidth();
  int h = src.getImageHeight();
  CropToAspect(w, h, dst.getImageWidth(), dst.getImageHeight());
  return ComputeResizerUtilization(w, h, dst.getImageWidth(), dst.getImageHeight(),
                                   dst.getFramesPerKiloSecond() / 1000.0f);
}

float StandardPlatformResourceModel::ComputeIpipeResizerUtilization(int in_w, int in_h, int out_w,
                                                                    int out_h, float fps) {
  if (in_w < out_w)
    return ComputeResizerUtilization(in_w, in_h, out_w, out_h, fps);
  const int d = out_h != 0 ? 2 * ((in_h + 4 * out_h) / (8 * out_h)) + 1 : 1;
  return (0.00021f + in_w * 1.17e-8f * in_h) * fps / static_cast<float>(d);
}

void StandardPlatformResourceModel::GetSensorOutSize(const StreamCollection& streams, int& width,
                                                     int& height, int& bin_x, int& bin_y) const {
  const StreamDescription& s0 = streams.video.at(0);
  int sensor_x = s0.getImageWidth();
  int sensor_y = s0.getImageHeight();
  bin_x = bin_y = 1;
  if (frameSource != nullptr)
    frameSource->GetSourceSettings(streams, sensor_x, sensor_y, bin_x, bin_y);
  CropToAspect(sensor_x, sensor_y, s0.getImageWidth(), s0.getImageHeight());
  width = bin_x != 0 ? sensor_x / bin_x : sensor_x;
  height = bin_y != 0 ? sensor_y / bin_y : sensor_y;
}

float StandardPlatformResourceModel::ComputeIpipeUtilization(const StreamCollection& streams,
                                                             bool& flag) const {
  flag = true;
  int w = 0, h = 0, bin_x = 1, bin_y = 1;
  GetSensorOutSize(streams, w, h, bin_x, bin_y);
  const StreamDescription& s0 = streams.video.at(0);
  const float f0 = s0.getFramesPerKiloSecond() / 1000.0f;
  const float u1 = ComputeIpipeResizerUtilization(w, h, s0.getImageWidth(), s0.getImageHeight(), f0);
  const float a = ComputeAnalyticsFrameRate(streams) / 1000.0f;
  int aw = 0, ah = 0;
  float sx = 0, sy = 0;
  AnalyticsFrameSize(streams, aw, ah, sx, sy);
  const float u2 = ComputeIpipeResizerUtilization(w, h, aw, ah, a);
  const float u3 = ComputeResizerUtilization(s0, streams.video.at(1));
  const float u4 = ComputeResizerUtilization(s0, streams.video.at(2));
  const int w2 = bin_x == 1 ? w / 2 : w;
  const int h2 = bin_x == 1 ? h / 2 : h;
  const float u5 = ComputeIpipeResizerUtilization(w2, h2, s0.getImageWidth(), s0.getImageHeight(), f0);
  const float u6 = ComputeIpipeResizerUtilization(w2, h2, aw, ah, a);
  const float s = SensorRate(streams) / 1000.0f;
  const float alt = ComputeTimeFilterUtilization(w2, h2, s) + u5 + u6 + u3 + u4;
  float total = u1 + u2 + u3 + u4;
  if (alt < 1) {
    flag = false;
    total = std::max(total, alt);
  }
  return 100.0f * total;
}

int StandardPlatformResourceModel::GetYUVFrameSize(const StreamDescription& s) const {
  return 2 * s.getImageWidth() * s.getImageHeight();
}

int StandardPlatformResourceModel::GetMaxEncodedSize(const StreamDescription& s) const {
  return GetYUVFrameSize(s);
}

int StandardPlatformResourceModel::GetAverageJpegEncodedSize(const StreamDescription& s) const {
  return GetMaxEncodedSize(s) / 15;
}

int StandardPlatformResourceModel::GetEncoderBufferSize(const StreamDescription& s) const {
  const int pixels4 = 4 * s.getImageWidth() * s.getImageHeight();
  if (s.getEncodingType() == SD::kEncodingMpeg4 || s.getEncodingType() == SD::kEncodingH264)
    return pixels4 + static_cast<int>(int64_t{s.getBitsPerSecond()} * 3 / 8);
  return pixels4 + 20 * GetAverageJpegEncodedSize(s);
}

int StandardPlatformResourceModel::GetRtpBufferSize(const StreamCollection& streams,
                                                    const StreamDescription& stream) const {
  if (stream.getEncodingType() == SD::kEncodingJpeg)
    return 0;
  int largest = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& d = streams.video.at(s);
    if (!Enabled(d))
      continue;
    int size = GetMaxEncodedSize(d);
    if (int64_t{d.getImageWidth()} * d.getImageHeight() > 1800000)
      size /= 2;
    largest = std::max(largest, size);
  }
  return largest;
}

int StandardPlatformResourceModel::GetNumIpipeBuffers(const StreamCollection& streams) const {
  return streams.video.at(0).getFramesPerKiloSecond() <= 5000 ? 5 : 6;
}

int StandardPlatformResourceModel::GetNumSecondaryResizeBuffers(
    const StreamCollection& streams) const {
  return GetNumIpipeBuffers(streams);
}

int StandardPlatformResourceModel::GetNumQuickvewResizeBuffers(
    const StreamCollection& streams) const {
  return GetNumIpipeBuffers(streams);
}

int StandardPlatformResourceModel::GetCmemUsage(const StreamCollection& streams) const {
  const StreamDescription& s0 = streams.video.at(0);
  const StreamDescription& s1 = streams.video.at(1);
  const StreamDescription& s2 = streams.video.at(2);
  int aw = 0, ah = 0;
  float sx = 0, sy = 0;
  AnalyticsFrameSize(streams, aw, ah, sx, sy);
  return GetYUVFrameSize(s0) * GetNumIpipeBuffers(streams) +
         GetYUVFrameSize(s1) * GetNumSecondaryResizeBuffers(streams) +
         GetYUVFrameSize(s2) * GetNumQuickvewResizeBuffers(streams) + GetEncoderBufferSize(s0) +
         GetEncoderBufferSize(s1) + GetEncoderBufferSize(s2) + 4 * GetRtpBufferSize(streams, s0) +
         4 * GetRtpBufferSize(streams, s1) + 12 * aw * ah + 27705344;
}

bool StandardPlatformResourceModel::GetBitRateRange(const StreamDescription& stream, int& min,
                                                    int& max, int& step, int& suggested) const {
  suggested = 1000000;
  int largest_compression = 500;
  int ratio = 60;
  bool result = false;
  const SD::tEncodingType encoding = stream.getEncodingType();
  if (encoding == SD::kEncodingMpeg4 || encoding == SD::kEncodingH264) {
    min = 50000;
    max = 3000000;
    step = 50000;
    result = true;
  } else if (encoding == SD::kEncodingJpeg || encoding == SD::kEncodingMjpeg) {
    min = 50000;
    max = 12000000;
    step = 50000;
    largest_compression = maxJpegCompressionRatio_;
    ratio = 30;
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
  if (encoding == SD::kEncodingMpeg4)
    ratio = InterpolateCompRatioArray(w * h, f, mpeg4CompRatio, 16);
  else if (encoding == SD::kEncodingH264)
    ratio = InterpolateCompRatioArray(w * h, f, h264CompRatioBaseIP, 16);
  const uint32_t raw =
      static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 16u / 100u * static_cast<uint32_t>(f / 10);
  max = static_cast<int>(std::min<int64_t>(max, raw / 8));
  if (largest_compression != 0)
    min = static_cast<int>(std::max<int64_t>(min, raw / static_cast<uint32_t>(largest_compression)));
  if (ratio != 0)
    suggested = static_cast<int>(raw / static_cast<uint32_t>(ratio));
  suggested = step * (suggested / step);
  return result;
}

void StandardPlatformResourceModel::UpdateMaxAndSuggestedGop(const StreamDescription& stream,
                                                             int& max, int& suggested, int step) {
  const int f = stream.getFramesPerKiloSecond();
  if (f == 0)
    return;
  suggested = f / 1000;
  int c = f / 200;
  if (step != 0 && c % step != 0)
    c += step;
  max = std::min(max, c);
}

bool StandardPlatformResourceModel::GetGopRange(const StreamDescription& stream, int& min,
                                                int& max, int& step, int& suggested) const {
  suggested = 30;
  bool result = false;
  if (stream.getEncodingType() == SD::kEncodingMpeg4 ||
      stream.getEncodingType() == SD::kEncodingH264) {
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

int StandardPlatformResourceModel::InterpolateTwoPoints(int x, int x0, int y0, int x1, int y1) {
  if (x0 == x1)
    return y0;
  return static_cast<int>(y0 + int64_t{x - x0} * (y1 - y0) / (x1 - x0));
}

int StandardPlatformResourceModel::InterpolateCompRatioArray(int pixels, int fpks,
                                                             const tBitrateStruct* table, int n) {
  if (n <= 0 || table == nullptr)
    throw osa::Exception("Interpolate Failed");
  enum { kLL, kHL, kLH, kHH };
  const tBitrateStruct* best[4] = {nullptr, nullptr, nullptr, nullptr};
  int64_t best_distance[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const int64_t dp = int64_t{table[i].pixels} - pixels;
    const int64_t df = int64_t{table[i].fpks} - fpks;
    const int64_t distance = std::llabs(dp) + 230 * std::llabs(df);
    if (distance == 0)
      return table[i].ratio;
    const int hood = dp < 0 ? (df < 0 ? kLL : kLH) : (df < 0 ? kHL : kHH);
    if (best[hood] == nullptr || distance < best_distance[hood]) {
      best[hood] = &table[i];
      best_distance[hood] = distance;
    }
  }
  auto fill = [&](int to, int from) {
    if (best[to] == nullptr)
      best[to] = best[from];
  };
  fill(kHH, kLH);
  fill(kLH, kHH);
  fill(kHL, kLL);
  fill(kLL, kHL);
  fill(kHH, kHL);
  fill(kLH, kLL);
  fill(kHL, kHH);
  fill(kLL, kLH);
  for (const tBitrateStruct* b : best) {
    if (b == nullptr)
      throw osa::Exception("Interpolate Failed");
  }
  const tBitrateStruct& ll = *best[kLL];
  const tBitrateStruct& hl = *best[kHL];
  const tBitrateStruct& lh = *best[kLH];
  const tBitrateStruct& hh = *best[kHH];
  if (hh.pixels == pixels && hl.pixels == pixels)
    return InterpolateTwoPoints(fpks, hh.fpks, hh.ratio, hl.fpks, hl.ratio);
  const int r_low = InterpolateTwoPoints(pixels, ll.pixels, ll.ratio, hl.pixels, hl.ratio);
  const int f_low = InterpolateTwoPoints(pixels, ll.pixels, ll.fpks, hl.pixels, hl.fpks);
  const int r_high = InterpolateTwoPoints(pixels, lh.pixels, lh.ratio, hh.pixels, hh.ratio);
  const int f_high = InterpolateTwoPoints(pixels, lh.pixels, lh.fpks, hh.pixels, hh.fpks);
  return InterpolateTwoPoints(fpks, f_low, r_low, f_high, r_high);
}

bool StandardPlatformResourceModel::AreResolutionsCompatible(int width, int height,
                                                             int target_width, int target_height,
                                                             bool log) const {
  if (target_width == 0 || target_height == 0)
    return true;
  const int64_t rx = int64_t{width} * 1000 / target_width;
  const int64_t ry = int64_t{height} * 1000 / target_height;
  if (rx <= 4000 && ry <= 4000)
    return true;
  if (log)
    logger_->Error("ResourceModel FAIL: resizer limit violation (%d > %d) or (%d > %d)",
                   static_cast<int>(rx), 4000, static_cast<int>(ry), 4000);
  return false;
}

std::list<std::string> StandardPlatformResourceModel::GetImageProcessingOptions() const {
  if ((platform_ & 1u) != 0)
    return {};
  return {"", "AdvancedSharpening"};
}

int StandardPlatformResourceModel::ComputeAnalyticsFrameRate(
    const StreamCollection& streams) const {
  const int r = SensorRate(streams);
  if (r <= 0)
    throw osa::Exception("Invalid frame rate");
  if (r >= 10000)
    return r / ((r + 5000) / 10000);
  return r * ((r / 2 + 10000) / r);
}

void StandardPlatformResourceModel::AnalyticsFrameSize(const StreamCollection& streams, int& width,
                                                       int& height, float& sx, float& sy) const {
  const StreamDescription& s0 = streams.video.at(0);
  int source_w = s0.getImageWidth();
  int source_h = s0.getImageHeight();
  if (frameSource != nullptr) {
    int bin_x = 1, bin_y = 1;
    frameSource->GetSourceSettings(streams, source_w, source_h, bin_x, bin_y);
  }
  width = 320;
  height = 184;
  if (frameSource != nullptr)
    frameSource->FindAnalyticsFrameSize(streams, width, height);
  sx = sy = 1.0f;
  if (source_h != 0 && height != 0 && width != 0 && source_w != 0) {
    const float x = (static_cast<float>(width) / height) /
                    (static_cast<float>(source_w) / source_h);
    if (x < 1) {
      sx = x;
      sy = 1;
    } else {
      sx = 1;
      sy = 1 / x;
    }
  }
}

unsigned StandardPlatformResourceModel::GetMinBitsPerSecond(const StreamDescription& stream) const {
  int min = 0, max = 0, step = 0, suggested = 0;
  const unsigned bps = static_cast<unsigned>(std::max(stream.getBitsPerSecond(), 0));
  if (stream.getEncodingType() != SD::kEncodingNone) {
    GetBitRateRange(stream, min, max, step, suggested);
    return std::max(bps, static_cast<unsigned>(std::max(min, 0)));
  }
  int smallest = INT_MAX;
  for (SD::tEncodingType e : {SD::kEncodingMpeg4, SD::kEncodingH264, SD::kEncodingJpeg,
                              SD::kEncodingMjpeg}) {
    StreamDescription copy = stream;
    copy.setEncodingType(e);
    GetBitRateRange(copy, min, max, step, suggested);
    smallest = std::min(smallest, min);
  }
  return std::max(bps, static_cast<unsigned>(std::max(smallest, 0)));
}

int StandardPlatformResourceModel::GetMinQuality(const StreamDescription& stream) const {
  return static_cast<unsigned>(stream.getQuality()) < 20u ? 20 : stream.getQuality();
}

}  // namespace tavik::vorlan
