#pragma once

#include <memory>

#include "tavik/core/Delegate.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::interfaces {
class IRestartProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The web service's one way to restart the device and to learn that it is
// about to restart: the request goes to the system's restart service over the
// bus ("com.vantrel.system.restart"); when that fails, the reboot script
// "restart.sh -k -s" is queued as a post-request job instead.
//
// Thread-safe: RequestRestart runs on the caller's thread; the restart event
// fires on the bus connection's listen thread, and its delegates must not
// block it. Subscribing is guarded by the event's own lock.
class RestartImp : public IVorlanService {
 public:
  // The form the service registry makes: a bus client on the environment's
  // shared connection. Throws when the bus cannot be reached.
  explicit RestartImp(VorlanEnv* env);
  // Over a given provider (owned), without environment: a failed request is
  // then answered true without a fallback job.
  explicit RestartImp(interfaces::IRestartProvider* provider);
  ~RestartImp() override;
  RestartImp(const RestartImp&) = delete;
  RestartImp& operator=(const RestartImp&) = delete;

  // The environment's object, created on first use; throws "Invalid type
  // registered for imp<type>" or the environment's summon error.
  static RestartImp& SummonFrom(VorlanEnv* env);

  // The restart service's answer; true also when the request failed and the
  // fallback was taken (logged, never thrown).
  bool RequestRestart();
  // The event owns the delegate; it receives the argument of each "Restart"
  // signal.
  void AddDelegate(core::IVoidDelegate1<int>* delegate);
  // Removes and deletes every delegate bound to `target`.
  void RemoveDelegate(void* target);

 private:
  core::Logger* logger_;
  std::unique_ptr<interfaces::IRestartProvider> provider_;
  VorlanEnv* env_ = nullptr;
};

}  // namespace tavik::vorlan::imp
