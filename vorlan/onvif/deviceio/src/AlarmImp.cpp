#include "tavik/vorlan/AlarmImp.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan {

namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new AlarmImp(env);
}

const ImpRegistration<AlarmImp> kRegistration(&Spawn);

// The manager, summoned before the bank collection takes the provider over:
// a provider it never received is deleted here.
onvif::eventing::SubscriptionManagerImp* SummonManager(VorlanEnv* env,
                                                       interfaces::IAlarmV3Provider* provider) {
  try {
    return &onvif::eventing::SubscriptionManagerImp::SummonFrom(env);
  } catch (...) {
    delete provider;
    throw;
  }
}

}  // namespace

AlarmImp::AlarmImp(VorlanEnv* env)
    : AlarmImp(env, interfaces::IAlarmV3Provider::CreateClient(&imp::MsgBusImp::GetMsgBus(env))) {}

AlarmImp::AlarmImp(VorlanEnv* env, interfaces::IAlarmV3Provider* provider)
    : logger_(core::Logger::GetLogger("AlarmImp")),
      env_(env),
      manager_(SummonManager(env, provider)),
      provider_(provider),
      banks_(env->GetTavikSettingsClient(), provider, nullptr) {
  if (env->topicSet) {
    env->topicSet->Register(kTopic)
        .AddSourceDescription("InputToken", "tt:ReferenceToken", true)
        .AddDataDescription("LogicalState", "xsd:boolean", true);
  }
  provider_->OnStateChange().AddDelegate(core::CreateDelegate(this, &AlarmImp::OnStateChange));
}

AlarmImp::~AlarmImp() {
  try {
    provider_->OnStateChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

AlarmImp& AlarmImp::Get() {
  return SummonFrom(VorlanEnv::Get());
}

AlarmImp& AlarmImp::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<AlarmImp>();
}

int AlarmImp::GetAlarmCount() const {
  return static_cast<int>(banks_.GetBankCollection().GetTotalPortCount());
}

const castrel_events::IoBankCollection& AlarmImp::GetBankCollection() const {
  return banks_.GetBankCollection();
}

void AlarmImp::ReadToken(const std::string& token, std::string& bank, unsigned& index) const {
  std::uint32_t i = 0;
  if (!banks_.GetBankCollection().TryConvertTokenToBank(token, bank, i))
    throw ClientFaultException("Invalid token");
  index = i;
}

void AlarmImp::GetAlarmConfiguration(const std::string& bank, unsigned index,
                                     tAlarmConfiguration& config) const {
  const castrel_events::AlarmUtil* util = banks_.GetAlarmUtil(bank);
  bool success = false, idle_closed = false, supervised = false;
  unsigned debounce_ms = 0;
  util->GetAlarmConfiguration(index, success, idle_closed, supervised, debounce_ms);
  config.idleClosed = idle_closed ? 1 : 0;
  config.supervised = supervised ? 1 : 0;
  config.debounce = debounce_ms / 100.0;
  config.enabled = util->GetEnabledArray().at(index);
  config.severity = util->GetSeverity(index);
}

void AlarmImp::GetAlarmConfiguration(const std::string& token, tAlarmConfiguration& config) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  GetAlarmConfiguration(bank, index, config);
}

void AlarmImp::SetAlarmConfiguration(const std::string& bank, unsigned index,
                                     const tAlarmConfiguration& config) const {
  // The bus carries unsigned 32-bit milliseconds: a time outside them has no
  // form there.
  const double ms = std::trunc(config.debounce * 100);
  if (!(ms >= 0 && ms <= 4294967295.0))
    throw std::out_of_range("Debounce time out of range");
  castrel_events::AlarmUtil* util =
      const_cast<castrel_events::AlarmBankCollection&>(banks_).GetAlarmUtil(bank);
  util->SetAlarmConfiguration(index, true, config.idleClosed != 0, config.supervised == 1,
                              static_cast<unsigned>(ms));
  util->SetEnabledAndSeverity(index, config.enabled, config.severity);
}

void AlarmImp::SetAlarmConfiguration(const std::string& token,
                                     const tAlarmConfiguration& config) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  SetAlarmConfiguration(bank, index, config);
}

std::string AlarmImp::GetBankNameFromUri(const std::string& uri) const {
  logger_->Debug("Determining bank index from URI: %s", uri.c_str());
  std::string bank;
  if (!banks_.GetBankCollection().TryGetBankNameFromUri(uri, bank))
    throw ClientFaultException(uri + " is not associated with an alarm device");
  return bank;
}

const castrel_events::AlarmUtil& AlarmImp::GetAlarmUtilForUri(const std::string& uri) const {
  return *banks_.GetAlarmUtil(GetBankNameFromUri(uri));
}

void AlarmImp::OnStateChange(const interfaces::IAlarmV3Provider::StateChangeEventArgs& args) {
  // Runs on the bus thread: nothing may escape into the bus library.
  try {
    onvif::eventing::Message message(env_, onvif::eventing::WsTopic(kTopic, false, nullptr),
                                     env_->Now());
    message
        .AddSource("InputToken", castrel_events::IoBankCollection::ConvertBankToToken(
                                     args.bankName, args.alarmIndex))
        .AddData("LogicalState", args.state ? "true" : "false");
    manager_->OnMessageList(std::vector<onvif::eventing::Message>{message});
  } catch (const std::exception& e) {
    logger_->Error("Failed to publish the state of input %s##%u: %s", args.bankName.c_str(),
                   args.alarmIndex, e.what());
  } catch (...) {
    logger_->Error("Failed to publish the state of input %s##%u", args.bankName.c_str(),
                   args.alarmIndex);
  }
}

}  // namespace tavik::vorlan
