#include "tavik/vorlan/imp/MsgBusImp.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/interfaces/ISystemPolicyV1Provider.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan::imp {

MsgBusImp::MsgBusImp(VorlanEnv* /*env*/) : logger_(core::Logger::GetLogger("MsgBusImp")) {
  bus_.StartServer();
}

MsgBusImp::~MsgBusImp() = default;

msgbus::IMsgBus& MsgBusImp::GetMsgBus(VorlanEnv* env) {
  return env->SummonImpAs<MsgBusImp>().bus_;
}

msgbus::IMsgBus* MsgBusImp::TryGetMsgBus(VorlanEnv* env) {
  MsgBusImp* imp = env->TrySummonImpAs<MsgBusImp>();
  return imp == nullptr ? nullptr : &imp->bus_;
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) { return new MsgBusImp(env); }
const ImpRegistration<MsgBusImp> kRegistration(&Spawn);
}  // namespace

}  // namespace tavik::vorlan::imp

// The providers the web service's objects reach over the shared connection.
TAVIK_VORLAN_REGISTER_PROVIDER_IMP(tavik::interfaces::IAudioProvider);
TAVIK_VORLAN_REGISTER_PROVIDER_IMP(tavik::interfaces::ISecurityProvider);
TAVIK_VORLAN_REGISTER_PROVIDER_IMP(tavik::interfaces::ISmRegistrationProvider);
TAVIK_VORLAN_REGISTER_PROVIDER_IMP(tavik::interfaces::ISystemPolicyV1Provider);
TAVIK_VORLAN_REGISTER_PROVIDER_IMP(tavik::interfaces::INetworkingV2Provider);

// The type identity of the registration provider imp.
extern "C" const std::type_info* ProviderImp__GetTypeInfo__() {
  return &typeid(tavik::vorlan::imp::ProviderImp<tavik::interfaces::ISmRegistrationProvider>);
}
