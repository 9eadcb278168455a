#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::interfaces {
class IRelayV3Provider;
}

namespace tavik::hadrel {
class HadrelEnv;
}

namespace tavik::hadrel::handler {

// The handler type "Relay": triggers one relay of the relay service for each
// event that passes its filters. With any of "Polarity", "Mode",
// "OnInterval.msec", "OffInterval.msec" or "PulseCount" in its group it
// stores its own parameters on the relay first (the missing ones at their
// defaults); otherwise it reads the relay's stored ones and triggers it in the
// stored mode.
//
// Configure runs on the monitor's thread, PerformAction on the firing source's
// thread; the stored parameters it reads back change only there.
class RelayEventHandler : public EventHandler {
 public:
  // Creates the relay client on the environment's bus.
  explicit RelayEventHandler(HadrelEnv* env);
  ~RelayEventHandler() override;

  // Bus failures while looking for the first bank that is not dynamic
  // propagate.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return index_ != -1; }
  // Never throws: a failure is logged and the relay is not triggered.
  void PerformAction(Event& event) override;

  const std::string& GetBankName() const { return bank_name_; }
  int GetIndex() const { return index_; }
  bool HasOwnParameters() const { return own_parameters_; }
  bool GetPolarity() const { return polarity_; }
  std::uint32_t GetMode() const { return mode_; }
  std::uint32_t GetOnInterval() const { return on_interval_; }
  std::uint32_t GetOffInterval() const { return off_interval_; }
  std::uint32_t GetPulseCount() const { return pulse_count_; }

 private:
  tavik::core::Logger* logger_;
  std::unique_ptr<tavik::interfaces::IRelayV3Provider> relay_;
  std::string bank_name_;
  int index_ = -1;
  bool own_parameters_ = false;
  bool polarity_ = false;
  std::uint32_t mode_ = 3;
  std::uint32_t on_interval_ = 500;
  std::uint32_t off_interval_ = 500;
  std::uint32_t pulse_count_ = 1;
};

}  // namespace tavik::hadrel::handler
