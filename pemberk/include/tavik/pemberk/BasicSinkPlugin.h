#pragma once

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/SinkCollection.h"

namespace tavik::pemberk {

// A plug-in with one input ("default") and no output: the subclass
// implements OnBuffer, called on the pushing thread with each buffer and its
// ownership.
class BasicSinkPlugin : public PipelinePlugin, public Sink::IBufferHandler {
 public:
  explicit BasicSinkPlugin(const IPluginConfiguration& config);
  explicit BasicSinkPlugin(const char* name);
  void PipelinesConstructed() override;
  ~BasicSinkPlugin() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override = 0;

 private:
  SinkCollection sinks_;
};

}  // namespace tavik::pemberk
