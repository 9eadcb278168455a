#pragma once

#include <memory>
#include <string>

#include "tavik/castrel_events/IoBankCollection.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class VorlanEnv;

// The camera's relay outputs: the banks of the relay provider on the bus
// (read once at construction), a relay's token "<bank>##<index>", its
// parameters as a cycle of period and duty, triggers, defaults, and the bank
// a service URI selects.
//
// One owner: the SOAP thread. No lock.
class RelayImp : public IVorlanService {
 public:
  static constexpr unsigned kMonostable = 3;  // the pulse mode

  struct tRelayConfiguration {
    unsigned period = 10;   // tenths of a second: (on + off) / 100 ms
    int dutyCycle = 50;     // percent of the period the relay is on
    unsigned pulses = 1;    // on/off cycles per trigger
    unsigned polarity = 0;  // non-zero: closed at rest
    unsigned enabled = 0;   // the provider's reported flag; never written back
    unsigned mode = kMonostable;
  };

  // Over a relay client on the environment's bus connection.
  explicit RelayImp(VorlanEnv* env);
  // Takes over `provider`.
  RelayImp(VorlanEnv* env, interfaces::IRelayV3Provider* provider);
  ~RelayImp() override;
  RelayImp(const RelayImp&) = delete;
  RelayImp& operator=(const RelayImp&) = delete;

  static RelayImp& Get();
  static RelayImp& SummonFrom(VorlanEnv* env);

  int GetTotalRelayCount() const;
  // The client fault "Invalid bank arguments" for a bank not in the table.
  int GetRelayCount(const std::string& bank) const;
  const castrel_events::IoBankCollection& GetBankCollection() const { return banks_; }
  bool IsValid(const std::string& bank, unsigned index) const;
  bool IsValid(const std::string& token) const;

  // The bank forms throw the client fault "Invalid bank arguments", the
  // token forms "Invalid token", for a relay that does not exist.
  void GetRelayConfiguration(const std::string& bank, unsigned index,
                             tRelayConfiguration& config) const;
  void GetRelayConfiguration(const std::string& token, tRelayConfiguration& config) const;
  void SetRelayConfiguration(const std::string& bank, unsigned index,
                             const tRelayConfiguration& config) const;
  void SetRelayConfiguration(const std::string& token, const tRelayConfiguration& config) const;
  unsigned GetRelayMode(const std::string& bank, unsigned index) const;
  unsigned GetRelayMode(const std::string& token) const;
  void TriggerRelay(const std::string& bank, unsigned index, unsigned mode) const;
  void TriggerRelay(const std::string& token, unsigned mode) const;
  void ResetRelayConfigurationToDefault(const std::string& bank, unsigned index) const;

  // The client fault "<uri> is not associated with an alarm device" past the
  // last bank.
  std::string GetBankNameFromUri(const std::string& uri) const;

  // The record of a provider's answer: period (on + off) / 100, duty
  // on / period; a cycle under 100 ms reads as period 0 and duty 0.
  static tRelayConfiguration FromParameters(bool polarity, bool enabled, unsigned mode,
                                            unsigned on_ms, unsigned off_ms, unsigned pulses);

 private:
  void CheckValid(const std::string& bank, unsigned index) const;
  void ReadToken(const std::string& token, std::string& bank, unsigned& index) const;

  core::Logger* logger_;
  std::unique_ptr<interfaces::IRelayV3Provider> provider_;
  castrel_events::IoBankCollection banks_;
};

}  // namespace tavik::vorlan
