#pragma once

#include <memory>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {

// Holds a client proxy of the bus interface I over the shared connection of
// MsgBusImp. Calls on GetProvider() become bus calls to the service that
// serves I. Holds no state after construction.
//
// Register an instance with `TAVIK_VORLAN_REGISTER_PROVIDER_IMP(I)` at the end
// of the source file that uses it.
template <class I>
class ProviderImp : public IVorlanService {
 public:
  explicit ProviderImp(I* provider)
      : logger_(core::Logger::GetLogger("")), provider_(provider) {}
  ~ProviderImp() override = default;

  I* GetProvider() const { return provider_.get(); }

  // Summons MsgBusImp first (so the bus is disposed of after every provider)
  // and makes the client proxy. Throws "provider is NULL" when no proxy is
  // made.
  static IVorlanService* Spawn(VorlanEnv* env) {
    msgbus::IMsgBus& bus = MsgBusImp::GetMsgBus(env);
    std::unique_ptr<I> provider(I::CreateClient(&bus));
    if (!provider)
      throw osa::Exception("provider is NULL");
    return new ProviderImp<I>(provider.release());
  }

 private:
  core::Logger* logger_;
  std::unique_ptr<I> provider_;
};

}  // namespace tavik::vorlan::imp

#define TAVIK_VORLAN_PROVIDER_IMP_CAT2(a, b) a##b
#define TAVIK_VORLAN_PROVIDER_IMP_CAT(a, b) TAVIK_VORLAN_PROVIDER_IMP_CAT2(a, b)
// Registers ProviderImp<I> in the service registry (static initialiser).
#define TAVIK_VORLAN_REGISTER_PROVIDER_IMP(I)                                                \
  static const ::tavik::vorlan::ImpRegistration<::tavik::vorlan::imp::ProviderImp<I>>        \
      TAVIK_VORLAN_PROVIDER_IMP_CAT(tavik_vorlan_provider_imp_, __LINE__)(                   \
          &::tavik::vorlan::imp::ProviderImp<I>::Spawn)
