#pragma once

#include "tavik/vorlan/StandardPlatformResourceModel.h"

namespace tavik::vorlan {

// The cost model of a platform whose H.264 encoder has profiles and
// B-frames, whose resizer scales down by up to 8 and whose coprocessor memory
// is limited. Only H.264, JPEG and MJPEG have bit-rate ranges; only H.264 has a
// GOP range.
class ExtendedPlatformResourceModel : public StandardPlatformResourceModel {
 public:
  static const tBitrateStruct h264CompRatioMainIP[16];
  static const tBitrateStruct h264CompRatioMainIBP[16];
  static const tBitrateStruct h264CompRatioHighIP[16];
  static const tBitrateStruct h264CompRatioHighIBP[16];
  struct CopMemRow {
    int pixelLimit;
    int h264Primary;
    int h264Other;
    int other;
  };
  static const CopMemRow copMemTable[11];

  ExtendedPlatformResourceModel(uint32_t platform, VorlanEnv* env);
  ~ExtendedPlatformResourceModel() override;

  using StandardPlatformResourceModel::AreResolutionsCompatible;

  bool GetBitRateRange(const StreamDescription& stream, int& min, int& max, int& step,
                       int& suggested) const override;
  bool GetGopRange(const StreamDescription& stream, int& min, int& max, int& step,
                   int& suggested) const override;
  int GetMinFramerateKhzForBframes() const override { return 2000; }
  bool AreResolutionsCompatible(int width, int height, int target_width, int target_height,
                                bool log) const override;
  float ComputeCpuUtilization(const StreamCollection& streams) const override;
  float ComputeIpipeUtilization(const StreamCollection& streams, bool& flag) const override;
  float ComputeEncoderUtilization(const StreamCollection& streams) const override;
  float ComputeCoprocessorUtilization(const StreamCollection& streams) const override;
  float ComputeDspUtilization(const StreamCollection& streams) const override;
  // 3 when stream 1 or 2 is H.264 and stream 0 is not; 4 over a limit or
  // beyond 115000000 bytes of contiguous or coprocessor memory. Throws
  // "Something is terribly wrong with image size." for a stream above
  // 114999999 pixels.
  int ValidateResources(const StreamCollection& streams,
                        const ResourceCollection& used) const override;
  virtual int getMaxBitRateH264_IBP() const { return 6500000; }
  virtual int getMaxBitRateH264_IP() const { return 6500000; }

  // Coprocessor memory of the three streams, bytes.
  int64_t CoprocessorMemory(const StreamCollection& streams) const;
  unsigned GetMinBitsPerSecond(const StreamDescription& stream) const;
  float SensorIpipeCpuUsage(int sensor_rate, int rate) const;
  float overlayCpuUsage(int fpks, int width, int height, int sinks, bool flag) const;
  float CopThreadsCpuUsage(const StreamCollection& streams) const;
  float UserDataCpuUsage(unsigned min_bps, const StreamDescription& stream) const;
  float SinkCpuUsage9081(StreamDescription::tEncodingType encoding, int fpks, unsigned min_bps,
                         int clients, bool extra, int64_t pixel_rate) const;
};

}  // namespace tavik::vorlan
