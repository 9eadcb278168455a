#pragma once

#include "tavik/pemberk/BasicFilterPlugin.h"

namespace tavik::pemberk {

// Passes every buffer on unchanged, and declares on its input and output a
// format (code 0) with one integer property per configuration key, so that
// the plug-ins on both sides must agree with it. Constructed in code only.
class FormatFilterPlugin : public BasicFilterPlugin {
 public:
  explicit FormatFilterPlugin(const IPluginConfiguration& config);
  ~FormatFilterPlugin() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;
};

}  // namespace tavik::pemberk
