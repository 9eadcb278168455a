#include "tavik/vorlan/imp/LensImp.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IFocusProvider.h"
#include "tavik/interfaces/IIrisProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {

LensImp::LensImp(VorlanEnv* env)
    : LensImp(interfaces::IFocusProvider::CreateClient(&MsgBusImp::GetMsgBus(env)),
              interfaces::IIrisProvider::CreateClient(&MsgBusImp::GetMsgBus(env)),
              interfaces::IZoomProvider::CreateClient(&MsgBusImp::GetMsgBus(env))) {}

LensImp::LensImp(interfaces::IFocusProvider* focus, interfaces::IIrisProvider* iris,
                 interfaces::IZoomProvider* zoom)
    : logger_(core::Logger::GetLogger("LensImp")), focus_(focus), iris_(iris), zoom_(zoom) {}

LensImp::~LensImp() = default;

LensImp* LensImp::TryGet() {
  return VorlanEnv::Get()->TrySummonImpAs<LensImp>();
}

LensImp* LensImp::Get() {
  return &VorlanEnv::Get()->SummonImpAs<LensImp>();
}

interfaces::IFocusProvider* LensImp::TryGetFocusProvider() {
  LensImp* lens = TryGet();
  return lens ? lens->focus_.get() : nullptr;
}

interfaces::IIrisProvider* LensImp::TryGetIrisProvider() {
  LensImp* lens = TryGet();
  return lens ? lens->iris_.get() : nullptr;
}

interfaces::IFocusProvider* LensImp::GetFocusProvider() {
  return Get()->focus_.get();
}

interfaces::IIrisProvider* LensImp::GetIrisProvider() {
  return Get()->iris_.get();
}

interfaces::IZoomProvider& LensImp::Zoom() const {
  if (!zoom_)
    throw osa::Exception("LensImp: no zoom");
  return *zoom_;
}

bool LensImp::IsZoomSupported() const {
  return zoom_ != nullptr;
}

void LensImp::SetMagnificationThousandthsX(unsigned magnification, int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Zoom().SetMagnificationThousandthsX(magnification, priority);
}

void LensImp::SetMaxMagnificationThousandthsX(unsigned magnification) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Zoom().SetMaxMagnificationThousandthsX(magnification);
}

unsigned LensImp::GetMagnificationThousandthsX() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Zoom().GetMagnificationThousandthsX();
}

unsigned LensImp::GetMaxMagnificationThousandthsX() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Zoom().GetMaxMagnificationThousandthsX();
}

unsigned LensImp::GetMaxDigitalMagnificationThousandthsX() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!max_digital_)
    max_digital_ = Zoom().GetMaxDigitalMagnificationThousandthsX();
  return *max_digital_;
}

unsigned LensImp::GetMaxOpticalMagnificationThousandthsX() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!max_optical_)
    max_optical_ = Zoom().GetMaxOpticalMagnificationThousandthsX();
  return *max_optical_;
}

unsigned LensImp::GetHorizontalViewAngleAt1XThousandthsDegree() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Zoom().GetHorizontalViewAngleAt1XThousandthsDegree();
}

double LensImp::GetHorizontalViewAngleAt1xDg() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_angle_at_1x_ == 0.0)
    view_angle_at_1x_ = Zoom().GetHorizontalViewAngleAt1XThousandthsDegree() / 1000.0;
  return view_angle_at_1x_;
}

void LensImp::ZoomRelative(interfaces::IZoomProvider::ZoomDirection direction, int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Zoom().ZoomRelative(direction, priority);
}

static const ImpRegistration<LensImp> kRegistration([](VorlanEnv* env) -> IVorlanService* {
  return new LensImp(env);
});

}  // namespace tavik::vorlan::imp
