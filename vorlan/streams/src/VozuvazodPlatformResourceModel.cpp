#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan {

namespace {

using SD = StreamDescription;

bool OverLimit(float percent) { return !(percent <= 100.0f); }

}  // namespace

VozuvazodPlatformResourceModel::VozuvazodPlatformResourceModel(uint32_t platform)
    : ExtendedPlatformResourceModel(platform, nullptr) {}

VozuvazodPlatformResourceModel::~VozuvazodPlatformResourceModel() = default;

int VozuvazodPlatformResourceModel::GetMinimumBitrate(const StreamDescription& stream) const {
  if (stream.getEncodingType() == SD::kEncodingNone || stream.getImageWidth() == 0 ||
      stream.getImageHeight() == 0 || stream.getFramesPerKiloSecond() == 0)
    return 0;
  int min = 0, max = 0, step = 0, suggested = 0;
  GetBitRateRange(stream, min, max, step, suggested);
  return min;
}

float VozuvazodPlatformResourceModel::SinkResourceUsage(const StreamDescription& stream,
                                                        int clients, bool extra) const {
  const int b = stream.getBitsPerSecond() != 0 ? stream.getBitsPerSecond()
                                               : GetMinimumBitrate(stream);
  return static_cast<float>(b) / static_cast<float>(maxNetworkBandwidthBps_) * 100.0f *
         static_cast<float>(clients + (extra ? 1 : 0));
}

float VozuvazodPlatformResourceModel::ComputeBandwidthUtilization(
    const StreamCollection& streams) const {
  float sum = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s)
    sum += SinkResourceUsage(streams.video.at(s), 2, true);
  return sum;
}

float VozuvazodPlatformResourceModel::ComputeDspUtilization(
    const StreamCollection& streams) const {
  float sum = 0;
  for (tStream::Type s = tStream::kFirst; s <= tStream::kThird; ++s) {
    const StreamDescription& d = streams.video.at(s);
    if (d.getFramesPerKiloSecond() == 0)
      continue;
    const float megapixels = static_cast<float>(d.getImageWidth()) * d.getImageHeight() *
                             (d.getFramesPerKiloSecond() / 1000.0f) / 1000000.0f;
    const bool high = d.getProfile() == SD::kProfileHigh ||
                      d.getEncodingType() == SD::kEncodingJpeg ||
                      d.getEncodingType() == SD::kEncodingMjpeg;
    sum += megapixels / (high ? 129.09091f : 104.545456f);
  }
  return 100.0f * sum;
}

int VozuvazodPlatformResourceModel::ValidateResources(const StreamCollection&,
                                                      const ResourceCollection& used) const {
  return OverLimit(used.ipipe) || OverLimit(used.dsp) || OverLimit(used.bw) ||
                 OverLimit(used.cpu) || OverLimit(used.coproc)
             ? kOverLimit
             : kFits;
}

}  // namespace tavik::vorlan
