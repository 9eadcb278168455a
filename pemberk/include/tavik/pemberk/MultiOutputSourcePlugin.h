#pragma once

#include <string>

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/SourceCollection.h"

namespace tavik::pemberk {

// A plug-in with no input and named outputs, which the subclass creates in
// its constructor with CreateSource; it implements OnGenerateBuffer.
class MultiOutputSourcePlugin : public PipelinePlugin,
                                public PipelinePlugin::IConnectToSinkHandler,
                                public PipelinePlugin::IGenerateBufferHandler {
 public:
  explicit MultiOutputSourcePlugin(const IPluginConfiguration& config);
  explicit MultiOutputSourcePlugin(const char* name);
  void PipelinesConstructed() override;
  ~MultiOutputSourcePlugin() override;

  // Throws "<name>: Unnamed sources are not supported by this plugin".
  void OnConnectToSink(Sink* sink) override;
  // Throws "No source named <name> exists in collection".
  void OnConnectToSink(const std::string& source_name, Sink* sink) override;
  bool OnDisconnectSink(const Sink* sink) override;
  bool OnGenerateBuffer(osa::TimeStruct& delay) override = 0;

  // Throws "A source named <name> already exists".
  Source* CreateSource(const std::string& name);
  Source* GetSource(const std::string& name) const;

 private:
  SourceCollection sources_;
};

}  // namespace tavik::pemberk
