#pragma once

#include <string>

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/SinkCollection.h"
#include "tavik/pemberk/SourceCollection.h"

namespace tavik::pemberk {

// A plug-in with one input ("default") and named outputs, which the subclass
// creates in its constructor with CreateSource; it implements OnBuffer.
class MultiOutputFilterPlugin : public PipelinePlugin,
                                public PipelinePlugin::IConnectToSinkHandler,
                                public Sink::IBufferHandler {
 public:
  explicit MultiOutputFilterPlugin(const IPluginConfiguration& config);
  explicit MultiOutputFilterPlugin(const char* name);
  void PipelinesConstructed() override;
  ~MultiOutputFilterPlugin() override;

  // Throws "<name>: Unnamed sources are not supported by this plugin".
  void OnConnectToSink(Sink* sink) override;
  void OnConnectToSink(const std::string& source_name, Sink* sink) override;
  bool OnDisconnectSink(const Sink* sink) override;
  void OnBuffer(const Sink* sink, Buffer* buffer) override = 0;

  Source* CreateSource(const std::string& name);
  Source* GetSource(const std::string& name) const;

 private:
  SourceCollection sources_;
  SinkCollection sinks_;
};

}  // namespace tavik::pemberk
