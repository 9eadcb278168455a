#include "tavik/vorlan/onvif/IPtzSpace.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "soapH.h"
#include "tavik/core/StringUtil.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {
namespace {

template <class T>
T* New(SoapContext* ctx) {
  return static_cast<T*>(ctx->AllocInit(sizeof(T)));
}

tt__FloatRange* NewRange(SoapContext* ctx, float min, float max) {
  auto* range = New<tt__FloatRange>(ctx);
  range->Min = min;
  range->Max = max;
  return range;
}

// Moves the list's elements into an array one longer and copies the
// description into the last element.
template <class T>
void Grow(SoapContext* ctx, int& count, T*& list, const T& description) {
  const unsigned n = count > 0 ? static_cast<unsigned>(count) : 0u;
  if (n > 0)
    list = static_cast<T*>(ctx->Realloc(list, n * sizeof(T), (n + 1) * sizeof(T)));
  else
    list = static_cast<T*>(ctx->AllocInit(sizeof(T)));
  list[n] = description;
  count = static_cast<int>(n + 1);
}

}  // namespace

IPtzSpace::~IPtzSpace() = default;

bool IPtzSpace::IsValidPosition(const float* x, const float* y) const {
  const SpaceLimits limits = GetLimits();
  // Written as "inside" so that NaN, for which every comparison is false,
  // lies outside.
  if (x && !(*x >= limits.x_min && *x <= limits.x_max))
    return false;
  if (y && !(*y >= limits.y_min && *y <= limits.y_max))
    return false;
  return true;
}

bool IPtzSpace::IsValidPosition(float x) const {
  const SpaceLimits limits = GetLimits();
  return x >= limits.x_min && x <= limits.x_max;
}

tt__Space2DDescription* IPtzSpace::Create2DSpace(SoapContext* ctx) const {
  const SpaceLimits limits = GetLimits();
  auto* description = New<tt__Space2DDescription>(ctx);
  description->URI = ctx->new_string(uri_);
  description->XRange = NewRange(ctx, limits.x_min, limits.x_max);
  description->YRange = NewRange(ctx, limits.y_min, limits.y_max);
  return description;
}

tt__Space1DDescription* IPtzSpace::Create1DSpace(SoapContext* ctx) const {
  const SpaceLimits limits = GetLimits();
  auto* description = New<tt__Space1DDescription>(ctx);
  description->URI = ctx->new_string(uri_);
  description->XRange = NewRange(ctx, limits.x_min, limits.x_max);
  return description;
}

float IPtzSpace::RoundDecimal(float value, int digits) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.unsetf(std::ios_base::floatfield);
  text.setf(std::ios_base::fixed);
  text.precision(digits);
  text << static_cast<double>(value);
  // "nan" and "inf" do not parse and leave 0.
  double result = 0.0;
  core::StringUtil::TryParse(text.str(), result);
  return static_cast<float>(result);
}

void IPtzSpace::AddToNode(SoapContext* ctx, tt__PTZNode* node, SpaceList list, bool home) const {
  if (node->SupportedPTZSpaces == nullptr)
    node->SupportedPTZSpaces = New<tt__PTZSpaces>(ctx);
  if (home)
    node->HomeSupported = true;
  AddTo(ctx, node->SupportedPTZSpaces, list);
}

void IPtzSpace::AddToOptions(SoapContext* ctx, tt__PTZConfigurationOptions* options,
                             SpaceList list) const {
  if (options->Spaces == nullptr)
    options->Spaces = New<tt__PTZSpaces>(ctx);
  AddTo(ctx, options->Spaces, list);
}

void IPtzSpace::AddTo(SoapContext* ctx, tt__PTZSpaces* s, SpaceList list) const {
  switch (list) {
    case SpaceList::kAbsolutePanTiltPosition:
      Grow(ctx, s->__sizeAbsolutePanTiltPositionSpace, s->AbsolutePanTiltPositionSpace,
           *Create2DSpace(ctx));
      break;
    case SpaceList::kAbsoluteZoomPosition:
      Grow(ctx, s->__sizeAbsoluteZoomPositionSpace, s->AbsoluteZoomPositionSpace,
           *Create1DSpace(ctx));
      break;
    case SpaceList::kRelativePanTiltTranslation:
      Grow(ctx, s->__sizeRelativePanTiltTranslationSpace, s->RelativePanTiltTranslationSpace,
           *Create2DSpace(ctx));
      break;
    case SpaceList::kRelativeZoomTranslation:
      Grow(ctx, s->__sizeRelativeZoomTranslationSpace, s->RelativeZoomTranslationSpace,
           *Create1DSpace(ctx));
      break;
    case SpaceList::kContinuousPanTiltVelocity:
      Grow(ctx, s->__sizeContinuousPanTiltVelocitySpace, s->ContinuousPanTiltVelocitySpace,
           *Create2DSpace(ctx));
      break;
    case SpaceList::kContinuousZoomVelocity:
      Grow(ctx, s->__sizeContinuousZoomVelocitySpace, s->ContinuousZoomVelocitySpace,
           *Create1DSpace(ctx));
      break;
    case SpaceList::kPanTiltSpeed:
      Grow(ctx, s->__sizePanTiltSpeedSpace, s->PanTiltSpeedSpace, *Create1DSpace(ctx));
      break;
  }
}

void IRelativePanTiltSpace::ConvertToRelativeTiltLimits(SpaceLimits& limits) const {
  const double centre =
      (static_cast<double>(limits.y_min) + static_cast<double>(limits.y_max)) / 2.0;
  if (std::fabs(centre) > 0.000001) {
    limits.y_max = limits.y_max - limits.y_min;
    limits.y_min = -limits.y_max;
  }
}

imp::PositioningImp::SpeedTuple ISpeedPanTiltSpace::GetSpeedTuple(const tt__Vector2D* speed) const {
  if (speed == nullptr)
    return imp::PositioningImp::SpeedTuple();
  return imp::PositioningImp::SpeedTuple(speed->x, speed->y);
}

ISpaceProvider::~ISpaceProvider() = default;

}  // namespace tavik::vorlan::onvif
