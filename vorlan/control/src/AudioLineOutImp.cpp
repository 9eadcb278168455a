#include "tavik/vorlan/imp/AudioLineOutImp.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IAudioLineOutProvider.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {

namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new AudioLineOutImp(env);
}

const ImpRegistration<AudioLineOutImp> kRegistration(&Spawn);

}  // namespace

AudioLineOutImp::AudioLineOutImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("AudioLineOutImp")),
      provider_(interfaces::IAudioLineOutProvider::CreateClient(&MsgBusImp::GetMsgBus(env))) {}

AudioLineOutImp::AudioLineOutImp(interfaces::IAudioLineOutProvider* provider)
    : logger_(core::Logger::GetLogger("AudioLineOutImp")), provider_(provider) {}

AudioLineOutImp::~AudioLineOutImp() = default;

interfaces::IAudioLineOutProvider* AudioLineOutImp::TryGetAudioLineOutProvider(VorlanEnv* env) {
  if (env == nullptr)
    return nullptr;
  // TrySummonImp gives null, and never throws, when no object can be had.
  auto* imp = dynamic_cast<AudioLineOutImp*>(env->TrySummonImp(TypeInfo::Of<AudioLineOutImp>()));
  return imp == nullptr ? nullptr : imp->provider_.get();
}

}  // namespace tavik::vorlan::imp
