#include "tavik/hadrel/handler/RelayEventHandler.h"

#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::handler {
namespace {

using tavik::core::IniFile;

std::unique_ptr<EventHandler> Create(HadrelEnv* env) {
  return std::make_unique<RelayEventHandler>(env);
}

const HandlerRegistrar kRegistrar({"Relay", &Create, 0});

}  // namespace

RelayEventHandler::RelayEventHandler(HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      relay_(tavik::interfaces::IRelayV3Provider::CreateClient(env->GetMsgBus())) {}

RelayEventHandler::~RelayEventHandler() = default;

void RelayEventHandler::Configure(const ConfigGroup& group) {
  EventHandler::Configure(group);
  index_ = IniFile::GetIntOrDefaultFromGroup(group, "Index", 0);
  if (IniFile::GroupHasValue(group, "BankName")) {
    bank_name_ = IniFile::GetValueFromGroup(group, "BankName");
  } else {
    for (const std::string& bank : relay_->GetBankNames()) {
      if (!relay_->IsBankDynamic(bank)) {
        bank_name_ = bank;
        break;
      }
    }
  }
  const bool own = IniFile::GroupHasValue(group, "Polarity") ||
                   IniFile::GroupHasValue(group, "Mode") ||
                   IniFile::GroupHasValue(group, "OnInterval.msec") ||
                   IniFile::GroupHasValue(group, "OffInterval.msec") ||
                   IniFile::GroupHasValue(group, "PulseCount");
  if (own) {
    own_parameters_ = true;
    polarity_ = IniFile::GetBoolOrDefaultFromGroup(group, "Polarity", false);
    const int mode = IniFile::GetIntOrDefaultFromGroup(group, "Mode", 3);
    mode_ = (mode < 0 || mode > 3) ? 3u : static_cast<std::uint32_t>(mode);
    const int on = IniFile::GetIntOrDefaultFromGroup(group, "OnInterval.msec", 500);
    on_interval_ = on < 0 ? 500u : static_cast<std::uint32_t>(on);
    const int off = IniFile::GetIntOrDefaultFromGroup(group, "OffInterval.msec", 500);
    off_interval_ = off < 0 ? 500u : static_cast<std::uint32_t>(off);
    const int pulses = IniFile::GetIntOrDefaultFromGroup(group, "PulseCount", 1);
    pulse_count_ = pulses < 1 ? 1u : static_cast<std::uint32_t>(pulses);
  }
  logger_->Information("Configured relay at index: %d", index_);
}

void RelayEventHandler::PerformAction(Event& /*event*/) {
  try {
    if (!IsConfigured()) {
      throw tavik::osa::Exception("RelayEventHandler: not configured");
    }
    const auto index = static_cast<unsigned>(index_);
    if (own_parameters_) {
      relay_->SetRelayParameters(bank_name_, index, polarity_, mode_, on_interval_, off_interval_,
                                 pulse_count_);
    } else {
      // The client hands the polarity back as its result and an enabled flag
      // through the first out-value; the trigger needs neither.
      bool enabled = false;
      unsigned mode = 0, on = 0, off = 0, pulses = 0;
      relay_->GetRelayParameters(bank_name_, index, enabled, mode, on, off, pulses);
      mode_ = mode;
      on_interval_ = on;
      off_interval_ = off;
      pulse_count_ = pulses;
    }
    relay_->TriggerRelay(bank_name_, index, mode_);
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("%s", e.what());
  } catch (...) {
    logger_->Error("RelayEventHandler: Error, unknown exception caught");
  }
}

}  // namespace tavik::hadrel::handler
