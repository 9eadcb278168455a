#include "tavik/vorlan/DynamicSettingsManager.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "soapH.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::streamconfiguration {

using stl::CheckNull;

DynamicSettingsManager::DynamicSettingsManager(IDynamicSettingsHandler* handler)
    : handler_(handler) {}

DynamicSettingsManager::~DynamicSettingsManager() { handler_ = nullptr; }

void DynamicSettingsManager::ApplyDynamicSettings(
    const StreamConfiguration__StreamIDSettingsList& list) {
  std::vector<std::tuple<std::string, std::string, std::string>> changes;
  for (int i = 0; i < list.__sizestreamIDSettings; ++i) {
    const StreamConfiguration__StreamIDSettings& entry = list.streamIDSettings[i];
    const StreamConfiguration__StreamID* stream = CheckNull("stream", entry.stream);
    const std::string url = "rtsp://127.0.0.1/stream" + std::to_string(int64_t{stream->id} + 1);
    const StreamConfiguration__StreamSettings* settings = CheckNull("settings", entry.settings);
    for (int j = 0; j < settings->__sizesetting; ++j) {
      const StreamConfiguration__Setting& setting = settings->setting[j];
      const std::string name = CheckNull("name", setting.name);
      if (name == "bitrate") {
        changes.emplace_back(url, "bits.per.second",
                             std::to_string(*CheckNull("intValue", setting.intValue)));
      } else if (name == "framerate") {
        const char* text = CheckNull("decimalValue", setting.decimalValue);
        // The value is decimal text: rounding keeps 1.001 at 1001, where the
        // truncated binary product would give 1000.
        const double fpks = std::round(SoapContext::ParseDecimal(text) * 1000.0);
        if (!(fpks >= std::numeric_limits<int>::min() && fpks <= std::numeric_limits<int>::max()))
          throw ClientFaultException(std::string("Invalid framerate: ") + text);
        changes.emplace_back(url, "frames.per.kilo.second",
                             std::to_string(static_cast<int>(fpks)));
      } else {
        throw ClientFaultException("Unsupported setting: " + name);
      }
    }
  }
  for (const auto& [url, name, value] : changes)
    handler_->ApplyDynamicSetting(url, name, value);
}

}  // namespace tavik::vorlan::streamconfiguration
