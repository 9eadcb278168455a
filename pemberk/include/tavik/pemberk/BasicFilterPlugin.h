#pragma once

#include <memory>
#include <string>

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/SinkCollection.h"
#include "tavik/pemberk/Source.h"

namespace tavik::pemberk {

// A plug-in with one input ("default") and one output: the subclass
// implements OnBuffer and passes buffers on through GetSource().
class BasicFilterPlugin : public PipelinePlugin,
                          public PipelinePlugin::IConnectToSinkHandler,
                          public Sink::IBufferHandler {
 public:
  explicit BasicFilterPlugin(const IPluginConfiguration& config);
  explicit BasicFilterPlugin(const char* name);
  void PipelinesConstructed() override;
  ~BasicFilterPlugin() override;

  void OnConnectToSink(Sink* sink) override;
  // Throws "<name>: Named sources are not supported by this plugin".
  void OnConnectToSink(const std::string& source_name, Sink* sink) override;
  bool OnDisconnectSink(const Sink* sink) override;
  void OnBuffer(const Sink* sink, Buffer* buffer) override = 0;

  Source* GetSource() const { return source_.get(); }

 private:
  std::unique_ptr<Source> source_;
  SinkCollection sinks_;
};

}  // namespace tavik::pemberk
