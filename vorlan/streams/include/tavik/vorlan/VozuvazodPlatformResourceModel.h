#pragma once

#include "tavik/vorlan/ExtendedPlatformResourceModel.h"

namespace tavik::vorlan {

// The camera's own cost model: a fixed 0.01 percent of CPU and image pipe,
// network bandwidth from the streams' bit rates, DSP load from their pixel
// rates, no memory limit. Uses the built-in settings (no environment).
class VozuvazodPlatformResourceModel : public ExtendedPlatformResourceModel {
 public:
  explicit VozuvazodPlatformResourceModel(uint32_t platform);
  ~VozuvazodPlatformResourceModel() override;

  std::list<std::string> GetImageProcessingOptions() const override { return {}; }
  float ComputeCpuUtilization(const StreamCollection&) const override { return 0.01f; }
  float ComputeIpipeUtilization(const StreamCollection&, bool&) const override { return 0.01f; }
  float ComputeBandwidthUtilization(const StreamCollection& streams) const override;
  float ComputeEncoderUtilization(const StreamCollection&) const override { return 0.0f; }
  float ComputeCoprocessorUtilization(const StreamCollection&) const override { return 0.0f; }
  float ComputeDspUtilization(const StreamCollection& streams) const override;
  int ValidateResources(const StreamCollection& streams,
                        const ResourceCollection& used) const override;
  int getMaxBitRateH264_IBP() const override { return 12000000; }
  int getMaxBitRateH264_IP() const override { return 12000000; }
  // 0 for encoding "NONE" or an unsized or disabled stream, else the
  // minimum of its bit-rate range.
  virtual int GetMinimumBitrate(const StreamDescription& stream) const;

  // Percent of the network bandwidth the stream takes sent to `clients`
  // sinks, plus one when `extra`.
  float SinkResourceUsage(const StreamDescription& stream, int clients, bool extra) const;
};

}  // namespace tavik::vorlan
