#include "tavik/hadrel/source/AlarmEventSource.h"

#include "tavik/core/Delegate.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/event/AlarmEvent.h"
#include "tavik/osa/Exception.h"
#include "tavik/stl/CheckNull.h"

namespace tavik::hadrel::source {

using tavik::interfaces::IAlarmV3Provider;

AlarmCommon::AlarmCommon(HadrelEnv* env)
    : provider_(IAlarmV3Provider::CreateClient(tavik::stl::CheckNull("pEnv", env)->GetMsgBus())) {}

AlarmCommon::~AlarmCommon() = default;

AlarmCommon* AlarmCommon::GetInstance(HadrelEnv* env) {
  tavik::stl::CheckNull("pEnv", env);
  auto* common = dynamic_cast<AlarmCommon*>(env->GetComponent(kComponentId));
  if (common == nullptr) {
    auto created = std::make_unique<AlarmCommon>(env);
    common = created.get();
    env->RegisterComponent(kComponentId, std::move(created));
  }
  return common;
}

AlarmEventSource::AlarmEventSource(const std::string& name, HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      provider_(AlarmCommon::GetInstance(tavik::stl::CheckNull("pEnv", env))->GetProvider()),
      name_(name) {
  provider_->OnStateChange().AddDelegate(
      tavik::core::CreateDelegate(this, &AlarmEventSource::HandleStateChange));
}

AlarmEventSource::~AlarmEventSource() {
  try {
    provider_->OnStateChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

void AlarmEventSource::Configure(const ConfigGroup& group) {
  EventSource::Configure(group);
  const int index = tavik::core::IniFile::GetIntOrDefaultFromGroup(group, "Index", 0);
  std::string bank;
  bool have_bank = tavik::core::IniFile::TryGetValueFromGroup(bank, group, "BankName");
  if (!have_bank) {
    // Bus calls: made before the lock, so a change being dispatched is not
    // held up by them.
    for (const std::string& candidate : provider_->GetBankNames()) {
      if (!provider_->IsBankDynamic(candidate)) {
        bank = candidate;
        have_bank = true;
        break;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(watched_mutex_);
    index_ = static_cast<unsigned>(index);
    if (have_bank) {
      bank_name_ = bank;
    }
  }
  logger_->Information("Configured alarm %d", index);
}

void AlarmEventSource::StartListening() {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("AlarmEventSource::StartListening not configured");
  }
  logger_->Information("AlarmEventSource started");
}

void AlarmEventSource::StopListening() {
  provider_->OnStateChange().RemoveDelegate(this);
  logger_->Information("AlarmEventSource stopped");
}

void AlarmEventSource::HandleStateChange(const IAlarmV3Provider::StateChangeEventArgs& args) {
  logger_->Debug("Received state change for alarm %s:%d -> %d", args.bankName.c_str(),
                 static_cast<int>(args.alarmIndex), args.state ? 1 : 0);
  {
    std::lock_guard<std::mutex> lock(watched_mutex_);
    if (args.alarmIndex != index_ || args.bankName != bank_name_) {
      return;
    }
  }
  event::AlarmEvent event({{"eventType", name_},
                           {"alarmIndex", std::to_string(args.alarmIndex)},
                           {"alarmBank", args.bankName},
                           {"alarmState", args.state ? "1" : "0"}});
  logger_->Information("firing");
  FireEvent(event);
}

std::string AlarmEventSource::GetBankName() const {
  std::lock_guard<std::mutex> lock(watched_mutex_);
  return bank_name_;
}

unsigned AlarmEventSource::GetIndex() const {
  std::lock_guard<std::mutex> lock(watched_mutex_);
  return index_;
}

}  // namespace tavik::hadrel::source
