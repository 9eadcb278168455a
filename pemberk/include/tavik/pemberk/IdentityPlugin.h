#pragma once

#include "tavik/pemberk/BasicFilterPlugin.h"

namespace tavik::pemberk {

// Passes every buffer on unchanged; a branching point in a description.
class IdentityPlugin : public BasicFilterPlugin {
 public:
  // Named "IdentityPlugin".
  IdentityPlugin();
  explicit IdentityPlugin(const IPluginConfiguration& config);
  ~IdentityPlugin() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;
};

}  // namespace tavik::pemberk
