#include "tavik/pemberk/FormatFilterPlugin.h"

#include <string>
#include <vector>

namespace tavik::pemberk {

FormatFilterPlugin::FormatFilterPlugin(const IPluginConfiguration& config)
    : BasicFilterPlugin(config) {
  std::vector<std::string> keys;
  config.GetKeys(keys);
  BufferFormat format;
  for (const std::string& key : keys) {
    const int value = config.GetIntOrDefault(key.c_str(), -1);
    logger_->Trace("Setting format: %s -> %d", key.c_str(), value);
    format.Set(key.c_str(), value);
  }
  GetSource()->SetFormat(format);
  GetSink()->SetFormat(format);
}

FormatFilterPlugin::~FormatFilterPlugin() = default;

void FormatFilterPlugin::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  GetSource()->PushBuffer(buffer);
}

}  // namespace tavik::pemberk
