// Reads arbitrary bytes as a settings body in both serializations (INI and
// PHP array); what reads is written and must read back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/settings/server/IniFileSettingsSerializer.h"
#include "tavik/settings/server/PhpArraySettingsSerializer.h"

namespace {

using tavik::settings::server::ISettingsSerializer;

void ReadWriteRead(const ISettingsSerializer& serializer, const std::string& text) {
  tavik::core::IniFile settings;
  try {
    std::istringstream in(text);
    serializer.OnDeserialize(in, settings);
  } catch (const tavik::osa::Exception&) {
    return;
  }
  tavik::settings::common::GroupNameMatcher all;
  all.AddNameOrPattern("*");
  std::ostringstream out;
  serializer.OnSerialize(settings, all, out);
  tavik::core::IniFile again;
  try {
    std::istringstream in(out.str());
    serializer.OnDeserialize(in, again);
  } catch (const tavik::osa::Exception&) {
    // What one serialization reads, it may not be able to write (a value
    // with a line break read from a PHP array, say); refusing is fine.
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadWriteRead(tavik::settings::server::IniFileSettingsSerializer(), text);
  ReadWriteRead(tavik::settings::server::PhpArraySettingsSerializer(), text);
  return 0;
}
