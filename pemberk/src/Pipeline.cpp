#include "tavik/pemberk/Pipeline.h"

#include <list>

namespace tavik::pemberk {

class Pipeline::PipelineImpl : public PipelinePlugin::IGenerateBufferHandler,
                               public PipelinePlugin::IConnectToSinkHandler,
                               public PipelinePlugin::IGetSinkHandler {
 public:
  explicit PipelineImpl(Pipeline* pipeline) : owner(pipeline) {}

  bool OnGenerateBuffer(osa::TimeStruct& delay) override {
    if (plugins.empty()) {
      owner->GetLogger()->Warning("GenerateBuffer called on empty pipeline");
      return false;
    }
    return plugins.front()->GenerateBuffer(delay);
  }

  void OnConnectToSink(Sink* sink) override {
    if (plugins.empty()) {
      owner->Error("Can't connect a Sink to an empty Pipeline");
    }
    plugins.back()->ConnectToSink(sink);
    attached = true;
  }

  void OnConnectToSink(const std::string& source_name, Sink* sink) override {
    if (plugins.empty()) {
      owner->Error("Can't connect a Sink to an empty Pipeline");
    }
    plugins.back()->ConnectToSink(source_name, sink);
    attached = true;
  }

  bool OnDisconnectSink(const Sink* sink) override {
    if (plugins.empty()) {
      owner->GetLogger()->Warning("Tried to disconnect a Sink from an empty Pipeline");
      return false;
    }
    return plugins.back()->DisconnectSink(sink);
  }

  Sink* OnGetSink(const std::string& name) override {
    if (plugins.empty()) {
      owner->GetLogger()->Warning("Tried to get Sink \"%s\" from empty pipeline", name.c_str());
      return nullptr;
    }
    return plugins.front()->GetSink(name);
  }

  Pipeline* owner;
  std::list<PipelinePlugin*> plugins;
  bool attached = false;
};

Pipeline::Pipeline() : PipelinePlugin("Pipeline"), pipeline_(std::make_unique<PipelineImpl>(this)) {
  SetGenerateBufferHandler(pipeline_.get());
  SetConnectToSinkHandler(pipeline_.get());
  SetGetSinkHandler(pipeline_.get());
}

Pipeline::~Pipeline() {
  logger_->Debug("Pipeline closing");
  try {
    for (PipelinePlugin* plugin : pipeline_->plugins) {
      PipelinePlugin::Destroy(plugin);
    }
  } catch (...) {
    logger_->Error("Failed to dispose Pipeline");
  }
}

void Pipeline::AppendPlugin(PipelinePlugin* plugin) {
  if (plugin == nullptr) {
    Error("pPlugin must not be NULL");
  }
  if (pipeline_->attached) {
    PipelinePlugin::Destroy(plugin);
    Error("Can't append to a Pipeline after it has been attached to a Sink");
  }
  try {
    if (!pipeline_->plugins.empty()) {
      Sink* sink = plugin->GetSink();
      if (sink == nullptr) {
        PipelinePlugin::Destroy(plugin);
        plugin = nullptr;
        Error("Attempt to put a source plugin at the end of the pipeline");
      }
      pipeline_->plugins.back()->ConnectToSink(sink);
    }
    pipeline_->plugins.push_back(plugin);
  } catch (...) {
    PipelinePlugin::Destroy(plugin);
    throw;
  }
}

}  // namespace tavik::pemberk
