#pragma once

#include <memory>

#include "tavik/hadrel/HadrelEnv.h"

namespace tavik::interfaces {
class IMotionStateProvider;
}

namespace tavik::hadrel::source {

// The motion-state client shared by every park source of the daemon,
// registered in the environment under kComponentId.
class MotionStateCommon : public HadrelEnv::IHadrelComponent {
 public:
  static constexpr const char* kComponentId = "MotionStateCommonComponent";

  // Creates the client on the environment's bus; throws "Parameter pEnv was
  // NULL" for a null environment.
  explicit MotionStateCommon(HadrelEnv* env);
  ~MotionStateCommon() override;

  tavik::interfaces::IMotionStateProvider* GetClient() const { return client_.get(); }

  // The one instance of the environment, created and registered on first
  // use. A component of another class under the id counts as none, and the
  // registration then throws "ComponentId ... already taken".
  static MotionStateCommon* GetInstance(HadrelEnv* env);

 private:
  std::unique_ptr<tavik::interfaces::IMotionStateProvider> client_;
};

}  // namespace tavik::hadrel::source
