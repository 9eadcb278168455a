#include "tavik/vorlan/onvif/PanTiltSpaces.h"

#include <algorithm>
#include <cstdint>

#include "Truncate.h"
#include "soapH.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {
namespace {

using imp::PositioningImp;

constexpr int kVelocityPriority = 300;

IPtzSpace::SpaceLimits TiltLimitsDegrees(VorlanEnv* env, float x_min, float x_max) {
  int min = 0, max = 0;
  PositioningImp::SummonFrom(env)->GetTiltPositionLimitsDegrees(min, max);
  return {x_min, x_max, static_cast<float>(min), static_cast<float>(max)};
}

// Thousandths of a degree reduced to whole degrees.
int PanDegrees(VorlanEnv* env) {
  return PositioningImp::GetPanInterface(env)->GetPosition() / 1000;
}

int TiltDegrees(VorlanEnv* env) {
  return PositioningImp::GetTiltInterface(env)->GetPosition() / 1000;
}

void SetPosition(PositioningImp* positioning, const std::optional<int>& pan,
                 const std::optional<int>& tilt, const PositioningImp::SpeedTuple& speed,
                 int priority) {
  PositioningImp::PtzTuple target;
  target.units = PositioningImp::kCentidegrees;
  target.hasPan = pan.has_value();
  target.pan = pan.value_or(0);
  target.hasTilt = tilt.has_value();
  target.tilt = tilt.value_or(0);
  positioning->SetPosition(target, speed, priority);
}

float* NewFloat(SoapContext* ctx, float value) {
  auto* p = static_cast<float*>(ctx->AllocInit(sizeof(float)));
  *p = value;
  return p;
}

}  // namespace

// Absolute, in degrees.

AbsoluteSphericalPanTiltSpace::AbsoluteSphericalPanTiltSpace(VorlanEnv* env)
    : AbsoluteSphericalPanTiltSpace(env, kUri) {}

AbsoluteSphericalPanTiltSpace::AbsoluteSphericalPanTiltSpace(VorlanEnv* env, const std::string& uri)
    : IAbsolutePanTiltSpace(env, uri) {}

IPtzSpace::SpaceLimits AbsoluteSphericalPanTiltSpace::GetLimits() const {
  return TiltLimitsDegrees(env_, -180.0f, 180.0f);
}

void AbsoluteSphericalPanTiltSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kAbsolutePanTiltPosition, true);
}

void AbsoluteSphericalPanTiltSpace::GetConfigurationOptions(
    SoapContext* ctx, tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kAbsolutePanTiltPosition);
}

void AbsoluteSphericalPanTiltSpace::Move(int priority, const tt__Vector2D* position,
                                         const PositioningImp::SpeedTuple& speed) const {
  if (position == nullptr)
    return;
  PositioningImp* positioning = PositioningImp::SummonFrom(env_);
  SetPosition(positioning, ConvertToInternalPan(position->x), ConvertToInternalTilt(position->y),
              speed, priority);
}

void AbsoluteSphericalPanTiltSpace::GetPosition(SoapContext* ctx, tt__Vector2D** out) const {
  const int pan = PositioningImp::GetPanInterface(env_)->GetPosition();
  const int tilt = PositioningImp::GetTiltInterface(env_)->GetPosition();
  auto* vector = static_cast<tt__Vector2D*>(ctx->AllocInit(sizeof(tt__Vector2D)));
  vector->x = NewFloat(ctx, ConvertToExternalPan(pan / 10));
  vector->y = NewFloat(ctx, ConvertToExternalTilt(tilt / 10));
  vector->space = ctx->new_string(GetUri());
  *out = vector;
}

bool AbsoluteSphericalPanTiltSpace::CheckPosition(const tt__Vector2D* position) const {
  if (position == nullptr || !IsValidPosition(position->x, position->y))
    throw Fault::Generate(Fault::InvalidPosition);
  return true;
}

float AbsoluteSphericalPanTiltSpace::ConvertToExternalPan(int hundredths) const {
  if (hundredths == 0)
    return -180.0f;
  if (hundredths == 36000)
    return 180.0f;
  return static_cast<float>((18000 - static_cast<std::int64_t>(hundredths)) / 100);
}

float AbsoluteSphericalPanTiltSpace::ConvertToExternalTilt(int hundredths) const {
  return static_cast<float>(hundredths / 100);
}

std::optional<int> AbsoluteSphericalPanTiltSpace::ConvertToInternalPan(const float* degrees) const {
  if (degrees == nullptr)
    return std::nullopt;
  const std::int64_t whole = TruncateBounded(*degrees);
  if (whole == -180)
    return 0;
  if (whole == 180)
    return 36000;
  return SaturateToInt((180 - whole) * 100);
}

std::optional<int> AbsoluteSphericalPanTiltSpace::ConvertToInternalTilt(
    const float* degrees) const {
  if (degrees == nullptr)
    return std::nullopt;
  return SaturateToInt(TruncateBounded(*degrees) * 100);
}

// Absolute, generic: pan 1.0 = 180 degrees, tilt 1.0 = 90 degrees.

AbsoluteGenericPanTiltSpace::AbsoluteGenericPanTiltSpace(VorlanEnv* env)
    : AbsoluteSphericalPanTiltSpace(env, kUri) {}

IPtzSpace::SpaceLimits AbsoluteGenericPanTiltSpace::GetLimits() const {
  SpaceLimits limits = TiltLimitsDegrees(env_, -1.0f, 1.0f);
  limits.y_min = RoundDecimal(limits.y_min / 90.0f, 2);
  limits.y_max = RoundDecimal(limits.y_max / 90.0f, 2);
  return limits;
}

float AbsoluteGenericPanTiltSpace::ConvertToExternalPan(int hundredths) const {
  return RoundDecimal(AbsoluteSphericalPanTiltSpace::ConvertToExternalPan(hundredths) / 180.0f, 2);
}

float AbsoluteGenericPanTiltSpace::ConvertToExternalTilt(int hundredths) const {
  return RoundDecimal(AbsoluteSphericalPanTiltSpace::ConvertToExternalTilt(hundredths) / 90.0f, 2);
}

std::optional<int> AbsoluteGenericPanTiltSpace::ConvertToInternalPan(const float* value) const {
  if (value == nullptr)
    return std::nullopt;
  const float degrees = *value * 180.0f;
  return AbsoluteSphericalPanTiltSpace::ConvertToInternalPan(&degrees);
}

std::optional<int> AbsoluteGenericPanTiltSpace::ConvertToInternalTilt(const float* value) const {
  if (value == nullptr)
    return std::nullopt;
  const float degrees = *value * 90.0f;
  return AbsoluteSphericalPanTiltSpace::ConvertToInternalTilt(&degrees);
}

// Relative, in degrees.

RelativeSphericalPanTiltSpace::RelativeSphericalPanTiltSpace(VorlanEnv* env)
    : RelativeSphericalPanTiltSpace(env, kUri) {}

RelativeSphericalPanTiltSpace::RelativeSphericalPanTiltSpace(VorlanEnv* env, const std::string& uri)
    : IRelativePanTiltSpace(env, uri) {}

IPtzSpace::SpaceLimits RelativeSphericalPanTiltSpace::GetLimits() const {
  SpaceLimits limits = TiltLimitsDegrees(env_, -180.0f, 180.0f);
  ConvertToRelativeTiltLimits(limits);
  return limits;
}

void RelativeSphericalPanTiltSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kRelativePanTiltTranslation, false);
}

void RelativeSphericalPanTiltSpace::GetConfigurationOptions(
    SoapContext* ctx, tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kRelativePanTiltTranslation);
}

void RelativeSphericalPanTiltSpace::Move(int priority, const tt__Vector2D* translation,
                                         const PositioningImp::SpeedTuple& speed) const {
  if (translation == nullptr)
    return;
  PositioningImp* positioning = PositioningImp::SummonFrom(env_);
  SetPosition(positioning, TranslatePan(translation->x), TranslateTilt(translation->y), speed,
              priority);
}

bool RelativeSphericalPanTiltSpace::CheckPosition(const tt__Vector2D* translation) const {
  if (translation == nullptr || !IsValidPosition(translation->x, translation->y))
    throw Fault::Generate(Fault::InvalidPosition);
  return true;
}

std::optional<int> RelativeSphericalPanTiltSpace::TranslatePan(const float* degrees) const {
  if (degrees == nullptr)
    return std::nullopt;
  // ONVIF pan runs the other way: a positive translation lowers the target.
  std::int64_t target = PanDegrees(env_) - TruncateBounded(*degrees);
  if (target < 0)
    target += 360;
  return SaturateToInt(target * 100);
}

std::optional<int> RelativeSphericalPanTiltSpace::TranslateTilt(const float* degrees) const {
  if (degrees == nullptr)
    return std::nullopt;
  int min = 0, max = 0;
  PositioningImp::SummonFrom(env_)->GetTiltPositionLimitsDegrees(min, max);
  const std::int64_t target = TiltDegrees(env_) + TruncateBounded(*degrees);
  const std::int64_t clamped = target <= min ? min : std::min<std::int64_t>(target, max);
  return SaturateToInt(clamped * 100);
}

// Relative, generic.

RelativeGenericPanTiltSpace::RelativeGenericPanTiltSpace(VorlanEnv* env)
    : RelativeSphericalPanTiltSpace(env, kUri) {}

IPtzSpace::SpaceLimits RelativeGenericPanTiltSpace::GetLimits() const {
  SpaceLimits limits = RelativeSphericalPanTiltSpace::GetLimits();
  limits.x_min = -1.0f;
  limits.x_max = 1.0f;
  limits.y_min = RoundDecimal(limits.y_min / 90.0f, 2);
  limits.y_max = RoundDecimal(limits.y_max / 90.0f, 2);
  ConvertToRelativeTiltLimits(limits);
  return limits;
}

std::optional<int> RelativeGenericPanTiltSpace::TranslatePan(const float* value) const {
  if (value == nullptr)
    return std::nullopt;
  const float degrees = *value * 180.0f;
  return RelativeSphericalPanTiltSpace::TranslatePan(&degrees);
}

std::optional<int> RelativeGenericPanTiltSpace::TranslateTilt(const float* value) const {
  if (value == nullptr)
    return std::nullopt;
  const float degrees = RoundDecimal(*value * 90.0f, 2);
  return RelativeSphericalPanTiltSpace::TranslateTilt(&degrees);
}

// Continuous velocity.

VelocityGenericPanTiltSpace::VelocityGenericPanTiltSpace(VorlanEnv* env)
    : IVelocityPanTiltSpace(env, kUri) {}

IPtzSpace::SpaceLimits VelocityGenericPanTiltSpace::GetLimits() const {
  return {-1.0f, 1.0f, -1.0f, 1.0f};
}

void VelocityGenericPanTiltSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kContinuousPanTiltVelocity, false);
}

void VelocityGenericPanTiltSpace::GetConfigurationOptions(
    SoapContext* ctx, tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kContinuousPanTiltVelocity);
}

bool VelocityGenericPanTiltSpace::CheckPosition(const tt__Vector2D* velocity) const {
  if (velocity == nullptr || !IsValidPosition(velocity->x, velocity->y))
    throw Fault::Generate(Fault::InvalidVelocity);
  return true;
}

void VelocityGenericPanTiltSpace::Move(const Duration& timeout,
                                       const tt__Vector2D* velocity) const {
  if (velocity == nullptr)
    return;
  const std::optional<int> pan = NormalizePan(velocity->x);
  const std::optional<int> tilt = NormalizeTilt(velocity->y);
  PositioningImp::SummonFrom(env_)->SetVelocity(pan ? &*pan : nullptr, tilt ? &*tilt : nullptr,
                                                timeout, kVelocityPriority);
}

void VelocityGenericPanTiltSpace::Stop() const {
  const int zero = 0;
  PositioningImp::SummonFrom(env_)->SetVelocity(&zero, &zero, Duration::FromSeconds(10),
                                                kVelocityPriority);
}

std::optional<int> VelocityGenericPanTiltSpace::NormalizePan(const float* velocity) const {
  if (velocity == nullptr)
    return std::nullopt;
  int pan = 0, tilt = 0;
  PositioningImp::SummonFrom(env_)->GetVariableVelocityLimits(pan, tilt);
  return TruncateToInt(static_cast<float>(pan) * *velocity);
}

std::optional<int> VelocityGenericPanTiltSpace::NormalizeTilt(const float* velocity) const {
  if (velocity == nullptr)
    return std::nullopt;
  int pan = 0, tilt = 0;
  PositioningImp::SummonFrom(env_)->GetVariableVelocityLimits(pan, tilt);
  return TruncateToInt(static_cast<float>(tilt) * *velocity);
}

// Speed of absolute and relative moves.

SpeedGenericPanTiltSpace::SpeedGenericPanTiltSpace(VorlanEnv*) : ISpeedPanTiltSpace(kUri) {}

IPtzSpace::SpaceLimits SpeedGenericPanTiltSpace::GetLimits() const {
  return {0.0f, 1.0f, 0.0f, 1.0f};
}

void SpeedGenericPanTiltSpace::GetNode(SoapContext* ctx, tt__PTZNode* node) const {
  AddToNode(ctx, node, SpaceList::kPanTiltSpeed, false);
}

void SpeedGenericPanTiltSpace::GetConfigurationOptions(SoapContext* ctx,
                                                       tt__PTZConfigurationOptions* options) const {
  AddToOptions(ctx, options, SpaceList::kPanTiltSpeed);
}

bool SpeedGenericPanTiltSpace::CheckSpeed(const tt__Vector2D* speed) const {
  if (speed == nullptr)
    return true;
  // Both speeds are checked against the one range the space describes.
  if (!IsValidPosition(speed->x ? *speed->x : 1.0f) ||
      !IsValidPosition(speed->y ? *speed->y : 1.0f))
    throw Fault::Generate(Fault::InvalidSpeed);
  return true;
}

}  // namespace tavik::vorlan::onvif
