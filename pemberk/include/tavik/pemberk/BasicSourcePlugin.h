#pragma once

#include <memory>
#include <string>

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/Source.h"

namespace tavik::pemberk {

// A plug-in with no input and one output, driven by its pipeline's runner
// thread: the subclass implements OnGenerateBuffer and pushes into
// GetSource().
class BasicSourcePlugin : public PipelinePlugin,
                          public PipelinePlugin::IConnectToSinkHandler,
                          public PipelinePlugin::IGenerateBufferHandler {
 public:
  explicit BasicSourcePlugin(const IPluginConfiguration& config);
  explicit BasicSourcePlugin(const char* name);
  void PipelinesConstructed() override;
  ~BasicSourcePlugin() override;

  void OnConnectToSink(Sink* sink) override;
  // Throws "<name>: Named sources are not supported by this plugin".
  void OnConnectToSink(const std::string& source_name, Sink* sink) override;
  bool OnDisconnectSink(const Sink* sink) override;
  bool OnGenerateBuffer(osa::TimeStruct& delay) override = 0;

  Source* GetSource() const { return source_.get(); }

 private:
  std::unique_ptr<Source> source_;
};

}  // namespace tavik::pemberk
