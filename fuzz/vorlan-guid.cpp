// GUID texts of configuration items as a client sends them: every text the
// check accepts comes out as the 38-character lower-case form, and a refused
// text stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/CheckGuid.h"

namespace {

const tavik::settings::TavikSettingsClient& Settings() {
  static const auto* client = [] {
    tavik::core::IniFile ini;
    ini.SetValue("Networking/Snmp/V3/UserV3#{11111111-1111-1111-1111-111111111111}", "Name",
                 "alice");
    return new tavik::settings::TavikSettingsClient(tavik::settings::TavikSettingsClient::kLocal,
                                                    ini);
  }();
  return *client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string guid = text;
  tavik::vorlan::CheckGuid check(Settings(), "Networking/Snmp/V3/UserV3#", "Name", "alice", guid);
  if (check.error.empty()) {
    if (guid.size() != tavik::vorlan::CheckGuid::kGuidLength || guid.front() != '{' ||
        guid.back() != '}')
      std::abort();
    for (char c : guid) {
      if (c >= 'A' && c <= 'Z')
        std::abort();
    }
  } else if (check.error == "invalid guid" && guid != text) {
    std::abort();
  }
  return 0;
}
