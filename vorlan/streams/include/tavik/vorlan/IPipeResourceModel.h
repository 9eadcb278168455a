#pragma once

#include <list>
#include <string>

#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {

class IFrameSource;

// A cost model of the video platform: whether a set of video streams fits
// (utilisation percentages of CPU, image pipe, bandwidth, coprocessor and DSP,
// and contiguous memory) and which limits apply to one stream.
//
// Models keep no state their operations change; all operations are const.
class IPipeResourceModel {
 public:
  // Result codes of CheckResources and ValidateResources.
  static constexpr int kFits = 0;
  static constexpr int kBitRateTooLow = 3;
  static constexpr int kOverLimit = 4;

  virtual ~IPipeResourceModel();

  // baseUsage plus the streams' usage into `used`; 0, 3 or 4. The failure's
  // text is logged only when `log` is true.
  virtual int CheckResources(const StreamCollection& streams, const ResourceCollection& base_usage,
                             ResourceCollection& used, bool log) const = 0;
  virtual bool GetBitRateRange(const StreamDescription& stream, int& min, int& max, int& step,
                               int& suggested) const = 0;
  virtual bool GetGopRange(const StreamDescription& stream, int& min, int& max, int& step,
                           int& suggested) const = 0;
  virtual int GetMinFramerateKhzForBframes() const { return 0; }
  virtual bool AreResolutionsCompatible(int width, int height, int target_width,
                                        int target_height) const {
    return AreResolutionsCompatible(width, height, target_width, target_height, false);
  }
  virtual bool AreResolutionsCompatible(int width, int height, int target_width,
                                        int target_height, bool log) const = 0;
  virtual std::list<std::string> GetImageProcessingOptions() const = 0;

  int CheckResources(const StreamCollection& streams, const ResourceCollection& base_usage,
                     ResourceCollection& used) const {
    return CheckResources(streams, base_usage, used, false);
  }

  // Not owned; may be null. Set by the component collection.
  IFrameSource* frameSource = nullptr;
};

}  // namespace tavik::vorlan
