#include "tavik/vorlan/RelayImp.h"

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kInvalidBank = "Invalid bank arguments";

IVorlanService* Spawn(VorlanEnv* env) {
  return new RelayImp(env);
}

const ImpRegistration<RelayImp> kRegistration(&Spawn);

}  // namespace

RelayImp::RelayImp(VorlanEnv* env)
    : RelayImp(env, interfaces::IRelayV3Provider::CreateClient(&imp::MsgBusImp::GetMsgBus(env))) {}

RelayImp::RelayImp(VorlanEnv* /*env*/, interfaces::IRelayV3Provider* provider)
    : logger_(core::Logger::GetLogger("RelayImp")), provider_(provider) {
  for (const std::string& name : provider_->GetBankNames())
    banks_.AddBank(name, provider_->GetBankRelayCount(name), provider_->IsBankDynamic(name));
}

RelayImp::~RelayImp() = default;

RelayImp& RelayImp::Get() {
  return SummonFrom(VorlanEnv::Get());
}

RelayImp& RelayImp::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<RelayImp>();
}

int RelayImp::GetTotalRelayCount() const {
  return static_cast<int>(banks_.GetTotalPortCount());
}

int RelayImp::GetRelayCount(const std::string& bank) const {
  for (const auto& b : banks_.GetBankMap()) {
    if (b.name == bank)
      return static_cast<int>(b.port_count);
  }
  throw ClientFaultException(kInvalidBank);
}

bool RelayImp::IsValid(const std::string& bank, unsigned index) const {
  return banks_.IsValid(bank, index);
}

bool RelayImp::IsValid(const std::string& token) const {
  std::string bank;
  std::uint32_t index = 0;
  return banks_.TryConvertTokenToBank(token, bank, index);
}

void RelayImp::CheckValid(const std::string& bank, unsigned index) const {
  if (!banks_.IsValid(bank, index))
    throw ClientFaultException(kInvalidBank);
}

void RelayImp::ReadToken(const std::string& token, std::string& bank, unsigned& index) const {
  std::uint32_t i = 0;
  if (!banks_.TryConvertTokenToBank(token, bank, i))
    throw ClientFaultException("Invalid token");
  index = i;
}

RelayImp::tRelayConfiguration RelayImp::FromParameters(bool polarity, bool enabled, unsigned mode,
                                                       unsigned on_ms, unsigned off_ms,
                                                       unsigned pulses) {
  tRelayConfiguration config;
  // In 64 bits: two 32-bit times may not fit their sum.
  const unsigned long long cycle = static_cast<unsigned long long>(on_ms) + off_ms;
  config.period = static_cast<unsigned>(cycle / 100);
  // A cycle under 100 ms has no period to divide by: it reads as 0 and 0.
  config.dutyCycle = config.period == 0 ? 0 : static_cast<int>(on_ms / config.period);
  config.pulses = pulses;
  config.polarity = polarity ? 1 : 0;
  config.enabled = enabled ? 1 : 0;
  config.mode = mode;
  return config;
}

void RelayImp::GetRelayConfiguration(const std::string& bank, unsigned index,
                                     tRelayConfiguration& config) const {
  CheckValid(bank, index);
  bool enabled = false;
  unsigned mode = 0, on_ms = 0, off_ms = 0, pulses = 0;
  const bool polarity =
      provider_->GetRelayParameters(bank, index, enabled, mode, on_ms, off_ms, pulses);
  config = FromParameters(polarity, enabled, mode, on_ms, off_ms, pulses);
}

void RelayImp::GetRelayConfiguration(const std::string& token, tRelayConfiguration& config) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  GetRelayConfiguration(bank, index, config);
}

void RelayImp::SetRelayConfiguration(const std::string& bank, unsigned index,
                                     const tRelayConfiguration& config) const {
  CheckValid(bank, index);
  // A duty beyond the period (a provider's cycle that the period rounds
  // down) keeps the relay on for the whole cycle instead of wrapping the off
  // time round to some 49 days.
  const unsigned cycle_ms = config.period * 100;
  const unsigned duty = config.dutyCycle < 0 ? 0u : static_cast<unsigned>(config.dutyCycle);
  const unsigned on_ms = duty > 100 ? cycle_ms : config.period * duty;
  const unsigned off_ms = cycle_ms - on_ms;
  provider_->SetRelayParameters(bank, index, config.polarity != 0, config.mode, on_ms, off_ms,
                                config.pulses);
}

void RelayImp::SetRelayConfiguration(const std::string& token,
                                     const tRelayConfiguration& config) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  SetRelayConfiguration(bank, index, config);
}

unsigned RelayImp::GetRelayMode(const std::string& bank, unsigned index) const {
  tRelayConfiguration config;
  GetRelayConfiguration(bank, index, config);
  return config.mode;
}

unsigned RelayImp::GetRelayMode(const std::string& token) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  return GetRelayMode(bank, index);
}

void RelayImp::TriggerRelay(const std::string& bank, unsigned index, unsigned mode) const {
  CheckValid(bank, index);
  logger_->Information("Triggering relay (%s, %d) mode: %d", bank.c_str(), static_cast<int>(index),
                       static_cast<int>(mode));
  provider_->TriggerRelay(bank, index, mode);
}

void RelayImp::TriggerRelay(const std::string& token, unsigned mode) const {
  std::string bank;
  unsigned index = 0;
  ReadToken(token, bank, index);
  TriggerRelay(bank, index, mode);
}

void RelayImp::ResetRelayConfigurationToDefault(const std::string& bank, unsigned index) const {
  SetRelayConfiguration(bank, index, tRelayConfiguration{});
}

std::string RelayImp::GetBankNameFromUri(const std::string& uri) const {
  logger_->Debug("Determining bank index from URI: %s", uri.c_str());
  std::string bank;
  if (!banks_.TryGetBankNameFromUri(uri, bank))
    throw ClientFaultException(uri + " is not associated with an alarm device");
  return bank;
}

}  // namespace tavik::vorlan
