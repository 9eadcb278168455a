// Requests of the SnmpConfiguration service (HTTP and envelope) through the
// runtime's serve steps, the dispatcher and the operations, over a local
// settings client that starts each input from the same settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "namespaces.inc"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/testing/TestService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavik::vorlan::VorlanEnv* env = [] {
    tavik::core::IniFile settings;
    settings.LoadFromString(
        "[Castrel/Compatibility/SnmpConfiguration]\nDefaultReadCommunityString = public\n"
        "DefaultWriteCommunityString = private\n[Device/ReadOnly]\n"
        "MacAddress = 00:11:22:33:44:55\n");
    return new tavik::vorlan::VorlanEnv(settings, nullptr);
  }();
  // The first byte chooses a forwarded or a local request.
  if (size == 0)
    return 0;
  env->GetTavikSettingsClient()->OverwriteSettings(
      tavik::settings::GroupNameCollection{"Networking/Snmp*"}, tavik::core::IniFile());
  const bool remote = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, remote ? "camera:80" : nullptr, &error);
  return 0;
}
