#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IFocusProvider;
class IIrisProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The web service's handle on the lens: bus clients of the zoom, focus and
// iris interfaces. Zoom operations go to the zoom interface; the maximum
// digital and optical magnifications are asked once, the view angle at 1x
// again while it is 0. The focus and iris clients are only handed out.
//
// Thread-safe: every public operation runs under the object's own recursive
// lock; bus calls are made under it.
class LensImp : public IVorlanService {
 public:
  explicit LensImp(VorlanEnv* env);
  // Takes the clients over; a null zoom means no zoom.
  LensImp(interfaces::IFocusProvider* focus, interfaces::IIrisProvider* iris,
          interfaces::IZoomProvider* zoom);
  ~LensImp() override;
  LensImp(const LensImp&) = delete;
  LensImp& operator=(const LensImp&) = delete;

  static LensImp* TryGet();
  // Throws "Invalid type registered for imp<name>" for an object of another type.
  static LensImp* Get();
  static interfaces::IFocusProvider* TryGetFocusProvider();
  static interfaces::IIrisProvider* TryGetIrisProvider();
  static interfaces::IFocusProvider* GetFocusProvider();
  static interfaces::IIrisProvider* GetIrisProvider();

  bool IsZoomSupported() const;
  void SetMagnificationThousandthsX(unsigned magnification, int priority);
  void SetMaxMagnificationThousandthsX(unsigned magnification);
  unsigned GetMagnificationThousandthsX();
  unsigned GetMaxMagnificationThousandthsX();
  unsigned GetMaxDigitalMagnificationThousandthsX();
  unsigned GetMaxOpticalMagnificationThousandthsX();
  unsigned GetHorizontalViewAngleAt1XThousandthsDegree();
  double GetHorizontalViewAngleAt1xDg() const;
  void ZoomRelative(interfaces::IZoomProvider::ZoomDirection direction, int priority);

 private:
  interfaces::IZoomProvider& Zoom() const;

  core::Logger* logger_;
  std::unique_ptr<interfaces::IFocusProvider> focus_;
  std::unique_ptr<interfaces::IIrisProvider> iris_;
  std::unique_ptr<interfaces::IZoomProvider> zoom_;
  std::optional<unsigned> max_digital_;
  std::optional<unsigned> max_optical_;
  mutable double view_angle_at_1x_ = 0.0;
  mutable std::recursive_mutex mutex_;
};

}  // namespace tavik::vorlan::imp
