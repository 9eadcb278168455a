#include "tavik/vorlan/MotionDetectionEnabledSource.h"

#include "tavik/vorlan/MotionDetectionManager.h"

namespace tavik::vorlan {

IServiceEnabledSource* MotionDetectionEnabledSource::Create(VorlanEnv* env) {
  return new MotionDetectionEnabledSource(&MotionDetectionManager::Get(env));
}

void MotionDetectionEnabledSource::AddListener(core::IVoidDelegate1<bool>* listener) {
  manager_->AddListener(listener);
}

void MotionDetectionEnabledSource::RemoveListener(void* target) {
  manager_->RemoveListener(target);
}

bool MotionDetectionEnabledSource::IsEnabled() const {
  return manager_->IsEnabled();
}

}  // namespace tavik::vorlan
