// Request bytes (HTTP and envelope) through the dispatcher to the device I/O
// and vendor I/O operations and the VMS's relay and alarm array services,
// over in-process relay and alarm providers with two banks each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "namespaces.inc"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/vorlan/AlarmImp.h"
#include "tavik/vorlan/RelayImp.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace {

using tavik::interfaces::IAlarmV3Provider;
using tavik::interfaces::IRelayV3Provider;

class Relays : public IRelayV3Provider {
 public:
  std::vector<std::string> GetBankNames() const override { return {"A", "B"}; }
  unsigned GetBankRelayCount(const std::string&) const override { return 2; }
  bool IsBankDynamic(const std::string& bank) const override { return bank == "A"; }
  unsigned GetTotalRelayCount() const override { return 4; }
  bool GetRelayParameters(const std::string&, unsigned index, bool& enabled, unsigned& mode,
                          unsigned& on, unsigned& off, unsigned& count) const override {
    enabled = true;
    mode = index == 0 ? 3 : 1;
    on = index == 0 ? 500 : 40;
    off = index == 0 ? 500 : 50;
    count = 1;
    return index == 1;
  }
  void SetRelayParameters(const std::string&, unsigned, bool, unsigned, unsigned, unsigned,
                          unsigned) override {}
  void TriggerRelay(const std::string&, unsigned, unsigned) override {}
};

class Alarms : public IAlarmV3Provider {
 public:
  std::vector<std::string> GetBankNames() const override { return {"A", "B"}; }
  unsigned GetBankAlarmCount(const std::string&) const override { return 2; }
  bool IsBankDynamic(const std::string& bank) const override { return bank == "A"; }
  unsigned GetTotalAlarmCount() const override { return 4; }
  bool GetAlarmState(const std::string&, unsigned) const override { return false; }
  bool GetAlarmConfiguration(const std::string&, unsigned index, bool& idle_closed,
                             bool& supervised, unsigned& debounce) const override {
    idle_closed = index == 1;
    supervised = index == 1;
    debounce = 250;
    return true;
  }
  void SetAlarmConfiguration(const std::string&, unsigned, bool, bool, bool, unsigned) override {}
};

tavik::vorlan::VorlanEnv* MakeEnv() {
  using namespace tavik::vorlan;
  auto* env = new VorlanEnv(tavik::core::IniFile(), nullptr);
  env->AddImp(TypeInfo::Of<onvif::eventing::SubscriptionManagerImp>(),
              new onvif::eventing::SubscriptionManagerImp(env));
  env->AddImp(TypeInfo::Of<RelayImp>(), new RelayImp(env, new Relays));
  env->AddImp(TypeInfo::Of<AlarmImp>(), new AlarmImp(env, new Alarms));
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavik::vorlan::VorlanEnv* env = MakeEnv();
  (void)env;
  // The first byte chooses a forwarded or a local request.
  if (size == 0)
    return 0;
  const bool remote = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, remote ? "camera:80" : nullptr, &error);
  return 0;
}
