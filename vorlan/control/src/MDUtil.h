#pragma once

#include <cstdint>

#include "tavik/vorlan/SoapContext.h"

struct MotionDetection__MDRegionList;
struct MotionDetection__Region;

namespace tavik::vorlan {

class MotionDetectionConfiguration;
class MotionDetectionManager;
class RegionMap;
struct Region;

// The MotionDetection service's conversions between SOAP region lists and the
// manager's configuration. No state: replies are allocated in the request's
// memory. Faults are ClientFaultException; "Invalid bounding box" is the
// grid's osa::Exception.
class MDUtil {
 public:
  MDUtil(const SoapContext& context, MotionDetectionManager& manager)
      : context_(context), manager_(manager) {}

  // A fresh configuration on the manager's grid size and enabled flag, the
  // list painted into it, then SetConfig. No list: nothing happens.
  void SetRegions(const MotionDetection__MDRegionList* list);
  void ClearRegions();
  // One entry per region with cells, whole-grid boxes.
  MotionDetection__MDRegionList* GetRegions() const;

  // The list's regions into `configuration` (faults stop it).
  static void ReadMotionDetectionConfiguration(MotionDetectionConfiguration& configuration,
                                               const MotionDetection__MDRegionList& list);
  static void ConfigureRegion(Region& region, RegionMap& map, char label,
                              const MotionDetection__Region& request);

 private:
  MotionDetectionConfiguration FreshConfiguration(std::uint64_t* resizes) const;

  const SoapContext& context_;
  MotionDetectionManager& manager_;
};

}  // namespace tavik::vorlan
