// Reads arbitrary text as an INI file: every value is read through the typed
// getters, and the saved text reads back to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavik::core::IniFile ini;
  ini.LoadFromString(text);
  volatile double sink = 0;
  for (const auto& [group, keys] : ini) {
    for (const auto& [key, value] : keys) {
      sink = sink + ini.GetIntOrDefault(group, key, 0) + ini.GetDoubleOrDefault(group, key, 0) +
             (ini.GetBoolOrDefault(group, key, false) ? 1 : 0);
      std::string next = key;
      tavik::core::IniFile::GetNextKeyName(next);
    }
    if (group.find('#') != std::string::npos)
      sink = sink + tavik::core::IniFile::GetGroupIndexStr(group).size();
  }
  const std::string saved = ini.SaveToString();
  tavik::core::IniFile again;
  again.LoadFromString(saved);
  if (again.SaveToString() != saved || !again.ContainsSettings(ini) || !ini.ContainsSettings(again))
    std::abort();
  return 0;
}
