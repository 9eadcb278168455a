#include "tavik/castrel_events/AlarmBankCollection.h"

#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::castrel_events {

using tavik::interfaces::IAlarmV3Provider;

AlarmBankCollection::AlarmBankCollection(tavik::settings::TavikSettingsClient* settings,
                                         tavik::msgbus::IMsgBus* bus,
                                         castrel::events::CastrelEventsEnv* env)
    : alarm_(IAlarmV3Provider::CreateClient(bus)) {
  Build(settings, env);
}

AlarmBankCollection::AlarmBankCollection(tavik::settings::TavikSettingsClient* settings,
                                         IAlarmV3Provider* alarm,
                                         castrel::events::CastrelEventsEnv* env)
    : alarm_(alarm) {
  Build(settings, env);
}

AlarmBankCollection::~AlarmBankCollection() {
  try {
    utils_.clear();
    alarm_.reset();
  } catch (...) {
    // A destructor never throws.
  }
}

void AlarmBankCollection::Build(tavik::settings::TavikSettingsClient* settings,
                                castrel::events::CastrelEventsEnv* env) {
  base_udn_ = settings->GetValue("[Device/ReadOnly/Udn]AlarmArray");
  for (const std::string& name : alarm_->GetBankNames()) {
    banks_.AddBank(name, alarm_->GetBankAlarmCount(name), alarm_->IsBankDynamic(name));
  }
  bool first = true;
  for (const auto& bank : banks_.GetBankMap()) {
    const bool bank_group = first ? bank.dynamic : true;
    first = false;
    utils_[bank.name] =
        std::make_unique<AlarmUtil>(bank.name, bank_group, settings, alarm_.get(), env);
  }
}

AlarmUtil* AlarmBankCollection::GetAlarmUtil(const std::string& bank) {
  const auto it = utils_.find(bank);
  if (it == utils_.end()) {
    throw tavik::osa::Exception("No bank named " + bank);
  }
  return it->second.get();
}

const AlarmUtil* AlarmBankCollection::GetAlarmUtil(const std::string& bank) const {
  const auto it = utils_.find(bank);
  if (it == utils_.end()) {
    throw tavik::osa::Exception("No bank named " + bank);
  }
  return it->second.get();
}

std::string AlarmBankCollection::GetUdnForBank(const IoBankCollection::Bank& bank) const {
  return IoBankCollection::GenerateUdnForBank(base_udn_, bank);
}

}  // namespace tavik::castrel_events
