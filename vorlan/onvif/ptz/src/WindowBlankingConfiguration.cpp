// The WindowBlankingConfiguration service: the privacy blocks of the
// picture for the VMS, over the window-blanking manager.
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/WindowBlankingManager.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "WindowBlankingConfiguration";
constexpr double kWholeScreen = 100.0;

template <class T>
T* New(const SoapContext& context, unsigned count = 1) {
  return static_cast<T*>(context.AllocInit(static_cast<unsigned>(sizeof(T) * count)));
}

// The regions between the SOAP records and the manager's, in the request's
// memory.
class WBUtil {
 public:
  WBUtil(const SoapContext& context, WindowBlankingManager& manager)
      : context_(context), manager_(manager) {}

  // Adds the request's region, or replaces the one of its name, unless it
  // covers more of the screen than the hardware can blank.
  void AddOrUpdateRegion(const WindowBlankingConfiguration__ScreenRectangleRegion* request) {
    if (request == nullptr)
      return;
    WindowBlankingRegion region;
    region.name = "Empty";
    ConfigureRegion(region, *request);
    if (manager_.GetMaxScreenPercentage() < kWholeScreen) {
      const double coverage = manager_.GetScreenPercent(region);
      if (coverage > manager_.GetMaxScreenPercentage())
        throw ClientFaultException("Area of new region exceeds HW capabilities.");
    }
    manager_.AddRegion(region);
  }

  WindowBlankingConfiguration__ScreenRectangleRegionList* GetRegions() const {
    const auto regions = manager_.GetRegions();
    auto* list = New<WindowBlankingConfiguration__ScreenRectangleRegionList>(context_);
    if (regions.empty())
      return list;
    list->region = New<WindowBlankingConfiguration__ScreenRectangleRegion>(
        context_, static_cast<unsigned>(regions.size()));
    list->__sizeregion = static_cast<int>(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const WindowBlankingRegion& from = *regions[i];
      WindowBlankingConfiguration__ScreenRectangleRegion& to = list->region[i];
      to.name = context_.new_string(from.name);
      to.color = New<WindowBlankingConfiguration__RgbaColor>(context_);
      to.color->r = from.red;
      to.color->g = from.green;
      to.color->b = from.blue;
      to.color->a = New<unsigned short>(context_);
      *to.color->a = from.alpha;
      to.rectangle = New<WindowBlankingConfiguration__ScreenRectangle>(context_);
      to.rectangle->topLeft = Point(from.topLeftX, from.topLeftY);
      to.rectangle->bottomRight = Point(from.bottomRightX, from.bottomRightY);
    }
    return list;
  }

 private:
  static void ConfigureRegion(WindowBlankingRegion& region,
                              const WindowBlankingConfiguration__ScreenRectangleRegion& request) {
    const auto* rectangle = request.rectangle;
    if (rectangle == nullptr || rectangle->topLeft == nullptr || rectangle->bottomRight == nullptr)
      throw ClientFaultException("Missing upperLeft or lowerRight coordinate");
    if (request.name != nullptr)
      region.name = request.name;
    if (request.color == nullptr) {
      region.red = region.green = region.blue = 128;
      region.alpha = 255;
    } else {
      region.red = request.color->r;
      region.green = request.color->g;
      region.blue = request.color->b;
      region.alpha = request.color->a ? static_cast<std::uint8_t>(*request.color->a & 0xff) : 255;
    }
    region.topLeftX = rectangle->topLeft->x;
    region.topLeftY = rectangle->topLeft->y;
    region.bottomRightX = rectangle->bottomRight->x;
    region.bottomRightY = rectangle->bottomRight->y;
  }

  WindowBlankingConfiguration__ScreenCoordinate* Point(double x, double y) const {
    auto* point = New<WindowBlankingConfiguration__ScreenCoordinate>(context_);
    point->x = x;
    point->y = y;
    return point;
  }

  const SoapContext& context_;
  WindowBlankingManager& manager_;
};

// One operation, logged as "WindowBlankingConfiguration:<Op>"; `work` runs with the manager
// summoned.
template <class Work>
int Run(const char* operation, struct soap* soap, Work work) {
  return RunSoapCommand(kService, operation, soap, [&work](const SoapContext& context) {
    work(WindowBlankingManager::Get(context.getEnv()), context);
  });
}

// The name a region operation needs, checked before the bus is asked.
const char* RegionName(const char* name) {
  if (name == nullptr)
    throw ServerFaultException("Missing: regionName");
  return name;
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"CanEnable", &soap_serve___WindowBlankingConfiguration__CanEnable},
      {"DeleteRegion", &soap_serve___WindowBlankingConfiguration__DeleteRegion},
      {"GetMaximumScreenCoverage",
       &soap_serve___WindowBlankingConfiguration__GetMaximumScreenCoverage},
      {"GetScreenRectangleRegionList",
       &soap_serve___WindowBlankingConfiguration__GetScreenRectangleRegionList},
      {"GotoRegion", &soap_serve___WindowBlankingConfiguration__GotoRegion},
      {"IsEnabled", &soap_serve___WindowBlankingConfiguration__IsEnabled},
      {"IsSpeedCeilingEnabled", &soap_serve___WindowBlankingConfiguration__IsSpeedCeilingEnabled},
      {"SetEnabled", &soap_serve___WindowBlankingConfiguration__SetEnabled},
      {"SetSpeedCeilingEnabled", &soap_serve___WindowBlankingConfiguration__SetSpeedCeilingEnabled},
      {"UpdateOrAddScreenRectangleRegion",
       &soap_serve___WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __WindowBlankingConfiguration__CanEnable(
    struct soap* soap, WindowBlankingConfiguration__CanEnable*,
    WindowBlankingConfiguration__CanEnableResponse* response) {
  return Run("CanEnable", soap, [response](WindowBlankingManager& m, const SoapContext&) {
    response->canEnable = m.CanEnable();
  });
}

int __WindowBlankingConfiguration__DeleteRegion(
    struct soap* soap, WindowBlankingConfiguration__DeleteRegion* request,
    WindowBlankingConfiguration__DeleteRegionResponse*) {
  return Run("DeleteRegion", soap, [request](WindowBlankingManager& m, const SoapContext&) {
    m.DeleteRegion(RegionName(request ? request->regionName : nullptr));
  });
}

int __WindowBlankingConfiguration__GetMaximumScreenCoverage(
    struct soap* soap, WindowBlankingConfiguration__GetMaximumScreenCoverage*,
    WindowBlankingConfiguration__GetMaximumScreenCoverageResponse* response) {
  return Run("GetMaximumScreenCoverage", soap,
             [response](WindowBlankingManager& m, const SoapContext&) {
               response->percentage = m.GetMaxScreenPercentage();
             });
}

int __WindowBlankingConfiguration__GetScreenRectangleRegionList(
    struct soap* soap, WindowBlankingConfiguration__GetScreenRectangleRegionList*,
    WindowBlankingConfiguration__GetScreenRectangleRegionListResponse* response) {
  return Run("GetScreenRectangleRegionList", soap,
             [response](WindowBlankingManager& m, const SoapContext& context) {
               response->regionList = WBUtil(context, m).GetRegions();
             });
}

int __WindowBlankingConfiguration__GotoRegion(struct soap* soap,
                                              WindowBlankingConfiguration__GotoRegion* request,
                                              WindowBlankingConfiguration__GotoRegionResponse*) {
  return Run("GotoRegion", soap, [request](WindowBlankingManager& m, const SoapContext& context) {
    m.GotoRegion(RegionName(request ? request->regionName : nullptr), context.GetUserPtzPriority());
  });
}

int __WindowBlankingConfiguration__IsEnabled(
    struct soap* soap, WindowBlankingConfiguration__IsEnabled*,
    WindowBlankingConfiguration__IsEnabledResponse* response) {
  return Run("IsEnabled", soap, [response](WindowBlankingManager& m, const SoapContext&) {
    response->enabled = m.IsEnabled();
  });
}

int __WindowBlankingConfiguration__IsSpeedCeilingEnabled(
    struct soap* soap, WindowBlankingConfiguration__IsSpeedCeilingEnabled*,
    WindowBlankingConfiguration__IsSpeedCeilingEnabledResponse* response) {
  return Run("IsSpeedCeilingEnabled", soap,
             [response](WindowBlankingManager& m, const SoapContext&) {
               response->enabled = m.IsSpeedCeilingEnabled();
             });
}

int __WindowBlankingConfiguration__SetEnabled(struct soap* soap,
                                              WindowBlankingConfiguration__SetEnabled* request,
                                              WindowBlankingConfiguration__SetEnabledResponse*) {
  return Run("SetEnabled", soap, [request](WindowBlankingManager& m, const SoapContext&) {
    m.SetEnabled(request && request->enabled);
  });
}

int __WindowBlankingConfiguration__SetSpeedCeilingEnabled(
    struct soap* soap, WindowBlankingConfiguration__SetSpeedCeilingEnabled* request,
    WindowBlankingConfiguration__SetSpeedCeilingEnabledResponse*) {
  return Run("SetSpeedCeilingEnabled", soap,
             [request](WindowBlankingManager& m, const SoapContext&) {
               m.SetSpeedCeilingEnabled(request && request->enabled);
             });
}

int __WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion(
    struct soap* soap, WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion* request,
    WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegionResponse*) {
  return Run("UpdateOrAddScreenRectangleRegion", soap,
             [request](WindowBlankingManager& m, const SoapContext& context) {
               WBUtil(context, m).AddOrUpdateRegion(request ? request->region : nullptr);
             });
}
