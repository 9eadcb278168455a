#pragma once

#include <memory>

#include "tavik/vorlan/onvif/IPtzSpace.h"

namespace tavik::vorlan::onvif {

// The generic zoom coordinate spaces, the device's only offered spaces, over
// the lens object (imp::LensImp::Get() on every call). A zoom position is the
// magnification as a fraction of the lens's maximum (both in thousandths of
// 1x). Errors of the lens on the calling thread pass on.

class AbsoluteGenericZoomSpace : public IAbsoluteZoomSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

  explicit AbsoluteGenericZoomSpace(VorlanEnv* env);

  // x 0..1.
  SpaceLimits GetLimits() const override;
  // Joins AbsoluteZoomPositionSpace; the node also gets HomeSupported.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // Throws InvalidPosition for a null vector or one out of range.
  bool CheckPosition(const tt__Vector1D* position) const override;
  // 0 at or below 1x, 1 at or above the maximum, else the fraction (so the
  // position jumps from 0 to 1000 / maximum just above 1x).
  void GetPosition(SoapContext* ctx, tt__Vector1D** out) const override;
  // The maximum times the position, truncated (0 passes magnification 0 on).
  void Move(const tt__Vector1D* position, int priority) const override;
};

class RelativeGenericZoomSpace : public IRelativeZoomSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";

  explicit RelativeGenericZoomSpace(VorlanEnv* env);

  // x -1..1.
  SpaceLimits GetLimits() const override;
  // Joins RelativeZoomTranslationSpace.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // Throws InvalidPosition for a null vector or one out of range.
  bool CheckPosition(const tt__Vector1D* translation) const override;
  // The current fraction plus the translation, clamped to 0..1.
  void Move(const tt__Vector1D* translation, int priority) const override;
};

// Continuous zoom in the direction of the velocity's sign (the lens zooms at
// its own speed), at priority 300. A positive time-out makes it a timed zoom:
// the start is posted to the space's timer thread, which arms a deadline of
// the UTC clock plus the time-out and stops the lens when it passes.
//
// Every move and stop supersedes what came before: it cancels the armed wait
// and discards a posted start that has not run yet, so a stop always leaves
// the lens stopped. A lens call that fails on the timer thread is logged at
// error level ("VelocityGenericZoomSpace"); the thread goes on with no wait
// armed.
//
// Move and Stop may be called from any thread; timer and lens calls of the
// space are serialised by one lock that the timer thread's handlers share,
// held across the lens call so that commands reach the lens in the order
// they were decided. The timer thread lives from construction to destruction;
// the destructor cancels the wait, joins the thread and does not tell the
// lens to stop. Construction throws the threading library's error when the
// thread cannot start.
class VelocityGenericZoomSpace : public IVelocityZoomSpace {
 public:
  static constexpr const char* kUri =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";

  explicit VelocityGenericZoomSpace(VorlanEnv* env);
  ~VelocityGenericZoomSpace() override;

  // x -1..1.
  SpaceLimits GetLimits() const override;
  // Joins ContinuousZoomVelocitySpace.
  void GetNode(SoapContext* ctx, tt__PTZNode* node) const override;
  void GetConfigurationOptions(SoapContext* ctx,
                               tt__PTZConfigurationOptions* options) const override;
  // Throws InvalidVelocity for a null vector or one out of range.
  bool CheckPosition(const tt__Vector1D* velocity) const override;
  // Velocity 0 stops; otherwise zooms, timed when the time-out is positive.
  void Move(const Duration& timeout, const tt__Vector1D* velocity) const override;
  void Stop() const override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The factories the registry holds, in this order.
IPtzSpace* NewAbsoluteGenericZoomSpace(VorlanEnv* env);
IPtzSpace* NewRelativeGenericZoomSpace(VorlanEnv* env);
IPtzSpace* NewVelocityGenericZoomSpace(VorlanEnv* env);

}  // namespace tavik::vorlan::onvif
