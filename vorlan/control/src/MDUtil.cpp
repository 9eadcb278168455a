#include "MDUtil.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/MotionDetectionManager.h"

namespace tavik::vorlan {

MotionDetectionConfiguration MDUtil::FreshConfiguration(std::uint64_t* resizes) const {
  const MotionDetectionConfiguration current = manager_.GetConfiguration(resizes);
  return MotionDetectionConfiguration(MotionDetectionManager::MaxRegions(), current.map.GetRows(),
                                      current.map.GetColumns(), current.enabled);
}

void MDUtil::SetRegions(const MotionDetection__MDRegionList* list) {
  if (list == nullptr)
    return;
  std::uint64_t resizes = 0;
  MotionDetectionConfiguration configuration = FreshConfiguration(&resizes);
  ReadMotionDetectionConfiguration(configuration, *list);
  manager_.SetConfig(configuration, resizes);
}

void MDUtil::ClearRegions() {
  std::uint64_t resizes = 0;
  MotionDetectionConfiguration configuration = FreshConfiguration(&resizes);
  manager_.SetConfig(configuration, resizes);
}

void MDUtil::ReadMotionDetectionConfiguration(MotionDetectionConfiguration& configuration,
                                              const MotionDetection__MDRegionList& list) {
  for (int i = 0; i < list.__sizeregion && list.region != nullptr; ++i) {
    const MotionDetection__Region& request = list.region[i];
    const std::string name = request.name ? request.name : "";
    unsigned number = 0;
    if (std::sscanf(name.c_str(), "Region%u", &number) != 1)
      throw ClientFaultException("Invalid region name: " + name);
    if (number - 1u >= configuration.regions.size())
      throw ClientFaultException("Invalid region: " + name);
    ConfigureRegion(configuration.regions[number - 1], configuration.map,
                    static_cast<char>(0x30 + number), request);
  }
}

void MDUtil::ConfigureRegion(Region& region, RegionMap& map, char label,
                             const MotionDetection__Region& request) {
  const MotionDetection__coordinate* upper_left = nullptr;
  const MotionDetection__coordinate* lower_right = nullptr;
  for (int i = 0; i < request.__sizecoordinate && request.coordinate != nullptr; ++i) {
    const MotionDetection__coordinate& c = request.coordinate[i];
    if (c.position == nullptr)
      continue;
    if (std::strcmp(c.position, "upperLeft") == 0)
      upper_left = &c;
    else if (std::strcmp(c.position, "lowerRight") == 0)
      lower_right = &c;
  }
  if (upper_left == nullptr || lower_right == nullptr)
    throw ClientFaultException("Missing upperLeft or lowerRight coordinate");
  map.OverlayMap(label, upper_left->row, upper_left->column, lower_right->row, lower_right->column,
                 request.mask ? request.mask : "");
  region.name = request.name ? request.name : "";
  region.sensitivity = request.sensitivity;
  region.alarmEnabled = request.alarmEnabled;
  // A region left without cells keeps threshold 0 rather than dividing by 0.
  const int cells = map.CountRegionLabels(label);
  region.threshold = cells == 0 ? 0.0 : (static_cast<double>(request.threshold) / cells) * 100.0;
}

MotionDetection__MDRegionList* MDUtil::GetRegions() const {
  const MotionDetectionConfiguration configuration = manager_.GetConfiguration();
  struct soap* soap = context_.getSoap();
  auto* list = soap_new_MotionDetection__MDRegionList(soap);
  if (list == nullptr)
    throw std::bad_alloc();
  const RegionMap& map = configuration.map;
  int count = 0;
  for (std::size_t i = 0; i < configuration.regions.size(); ++i)
    count += map.HasRegionIdx(static_cast<int>(i)) ? 1 : 0;
  list->__sizeregion = count;
  list->region = count == 0 ? nullptr : soap_new_MotionDetection__Region(soap, count);
  if (count != 0 && list->region == nullptr)
    throw std::bad_alloc();
  int n = 0;
  for (std::size_t i = 0; i < configuration.regions.size(); ++i) {
    if (!map.HasRegionIdx(static_cast<int>(i)))
      continue;
    const Region& stored = configuration.regions[i];
    const char label = static_cast<char>(0x31 + i);
    MotionDetection__Region& entry = list->region[n++];
    entry.name = context_.new_string("Region" + std::to_string(i + 1));
    entry.__sizecoordinate = 2;
    entry.coordinate = soap_new_MotionDetection__coordinate(soap, 2);
    if (entry.coordinate == nullptr)
      throw std::bad_alloc();
    entry.coordinate[0].position = context_.new_string("upperLeft");
    entry.coordinate[0].row = 0;
    entry.coordinate[0].column = 0;
    entry.coordinate[1].position = context_.new_string("lowerRight");
    entry.coordinate[1].row = map.GetRows();
    entry.coordinate[1].column = map.GetColumns();
    entry.sensitivity = stored.sensitivity;
    entry.alarmEnabled = stored.alarmEnabled;
    entry.threshold = static_cast<int>((map.CountRegionLabels(label) * stored.threshold) / 100.0);
    std::string mask = map.GetMask(label);
    if (!mask.empty() && mask.back() != '=')
      mask += '=';
    entry.mask = context_.new_string(mask);
  }
  return list;
}

}  // namespace tavik::vorlan
