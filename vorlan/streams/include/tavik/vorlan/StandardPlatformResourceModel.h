#pragma once

#include <cstdint>

#include "tavik/vorlan/IPipeResourceModel.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class VorlanEnv;

// The standard cost model, whose formulas and tables the platform models
// derive from. Reads "Video/Overrides" ("max.comp.ratio.jpeg",
// "max.bitrate.scale.10th", "max.network.bandwidth.bps") once, only when given
// an environment. Frame rates are in fpks, bit rates in bits per second.
class StandardPlatformResourceModel : public IPipeResourceModel {
 public:
  struct EncodingOverhead {
    float perFrame;
    float perBit;
    float perPixelFrame;
    float perPixelBit;
  };
  struct tBitrateStruct {
    int32_t pixels;
    int32_t fpks;
    int32_t ratio;
  };
  static const EncodingOverhead kOverhead[3];
  static const tBitrateStruct mpeg4CompRatio[16];
  static const tBitrateStruct h264CompRatioBaseIP[16];

  // Throws what the settings client throws while reading the overrides.
  StandardPlatformResourceModel(uint32_t platform, VorlanEnv* env);
  ~StandardPlatformResourceModel() override;

  using IPipeResourceModel::AreResolutionsCompatible;
  using IPipeResourceModel::CheckResources;

  int CheckResources(const StreamCollection& streams, const ResourceCollection& base_usage,
                     ResourceCollection& used, bool log) const override;
  bool GetBitRateRange(const StreamDescription& stream, int& min, int& max, int& step,
                       int& suggested) const override;
  bool GetGopRange(const StreamDescription& stream, int& min, int& max, int& step,
                   int& suggested) const override;
  bool AreResolutionsCompatible(int width, int height, int target_width, int target_height,
                                bool log) const override;
  std::list<std::string> GetImageProcessingOptions() const override;

  virtual float ComputeCpuUtilization(const StreamCollection& streams) const;
  virtual float ComputeIpipeUtilization(const StreamCollection& streams, bool& flag) const;
  virtual float ComputeBandwidthUtilization(const StreamCollection& streams) const;
  virtual float ComputeEncoderUtilization(const StreamCollection& streams) const;
  virtual float ComputeCoprocessorUtilization(const StreamCollection& streams) const;
  virtual float ComputeDspUtilization(const StreamCollection& streams) const;
  virtual int ValidateResources(const StreamCollection& streams,
                                const ResourceCollection& used) const;

  int GetCmemUsage(const StreamCollection& streams) const;
  // Throws tavik::osa::Exception "Invalid frame rate" when the sensor rate is
  // not above 0.
  int ComputeAnalyticsFrameRate(const StreamCollection& streams) const;
  void AnalyticsFrameSize(const StreamCollection& streams, int& width, int& height, float& sx,
                          float& sy) const;
  void GetSensorOutSize(const StreamCollection& streams, int& width, int& height, int& bin_x,
                        int& bin_y) const;
  // The frame source's sensor rate for stream 0, or stream 0's rate.
  int SensorRate(const StreamCollection& streams) const;
  unsigned GetMinBitsPerSecond(const StreamDescription& stream) const;
  int GetMinQuality(const StreamDescription& stream) const;
  int GetMaxEncodedSize(const StreamDescription& stream) const;
  int GetYUVFrameSize(const StreamDescription& stream) const;
  int GetAverageJpegEncodedSize(const StreamDescription& stream) const;
  int GetEncoderBufferSize(const StreamDescription& stream) const;
  int GetRtpBufferSize(const StreamCollection& streams, const StreamDescription& stream) const;
  int GetNumIpipeBuffers(const StreamCollection& streams) const;
  int GetNumSecondaryResizeBuffers(const StreamCollection& streams) const;
  int GetNumQuickvewResizeBuffers(const StreamCollection& streams) const;

  float SensorCpuUsage(int sensor_rate) const;
  float ipipeCpuUsage(int sensor_rate, int primary_rate) const;
  float resizerCpuUsage(int primary_rate, int rate) const;
  float overlayCpuUsage(int fpks, int width, int height, int sinks, bool flag) const;
  float EncoderCpuUsage(StreamDescription::tEncodingType encoding, int fpks) const;
  float UserDataCpuUsage(unsigned min_bps, const StreamDescription& stream) const;
  float SinkCpuUsage(StreamDescription::tEncodingType encoding, int fpks, unsigned min_bps,
                     int sinks, bool extra) const;

  static float CalculateOverhead(float frames, float pixels, float bits,
                                 const EncodingOverhead& row);
  float CalculateEncodingOverhead(const StreamDescription& stream) const;

  static float ComputeTimeFilterUtilization(int width, int height, float fps);
  static float ComputeResizerUtilization(int in_width, int in_height, int out_width,
                                         int out_height, float fps);
  static float ComputeResizerUtilization(const StreamDescription& src,
                                         const StreamDescription& dst);
  static float ComputeIpipeResizerUtilization(int in_width, int in_height, int out_width,
                                              int out_height, float fps);

  static int InterpolateTwoPoints(int x, int x0, int y0, int x1, int y1);
  // Throws tavik::osa::Exception "Interpolate Failed".
  static int InterpolateCompRatioArray(int pixels, int fpks, const tBitrateStruct* table, int n);
  static void UpdateMaxAndSuggestedGop(const StreamDescription& stream, int& max, int& suggested,
                                       int step);

  // Crops (src_w, src_h) to the aspect of (dst_w, dst_h); unchanged when any is 0.
  static void CropToAspect(int& src_w, int& src_h, int dst_w, int dst_h);

 protected:
  VorlanEnv* env_;
  uint32_t platform_;
  int maxJpegCompressionRatio_ = 120;
  int maxBitrateScaleTenths_ = 18;
  int maxNetworkBandwidthBps_ = 41943040;
  core::Logger* logger_;
};

}  // namespace tavik::vorlan
