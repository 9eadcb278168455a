#pragma once

#include "tavik/vorlan/ServiceSources.h"

namespace tavik::vorlan {

class MotionDetectionManager;
class VorlanEnv;

// Enabled while motion detection is switched on; listeners are held by the
// motion detection manager, which must outlive the source.
//
// Thread rules are the manager's.
class MotionDetectionEnabledSource : public IServiceEnabledSource {
 public:
  explicit MotionDetectionEnabledSource(MotionDetectionManager* manager) : manager_(manager) {}
  // Over the environment's manager; throws as summoning it does.
  static IServiceEnabledSource* Create(VorlanEnv* env);

  void AddListener(core::IVoidDelegate1<bool>* listener) override;
  void RemoveListener(void* target) override;
  bool IsEnabled() const override;

 private:
  MotionDetectionManager* manager_;  // not owned
};

}  // namespace tavik::vorlan
