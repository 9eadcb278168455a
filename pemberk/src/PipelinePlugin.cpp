#include "tavik/pemberk/PipelinePlugin.h"

#include <utility>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Interlocked.h"
#include "tavik/pemberk/ISourceListener.h"

namespace tavik::pemberk {

class PipelinePlugin::PipelinePluginImpl : public ISourceListener {
 public:
  PipelinePluginImpl(PipelinePlugin* owner, const std::string& instance_name)
      : plugin(owner), logger(core::Logger::GetLogger(instance_name)), name(instance_name) {}
  ~PipelinePluginImpl() override { logger->Trace("Disposing of Plugin \"%s\"", name.c_str()); }

  PipelinePlugin* plugin;
  core::Logger* logger;
  std::string name;
  IGenerateBufferHandler* generate_handler = nullptr;
  IConnectToSinkHandler* connect_handler = nullptr;
  IGetSinkHandler* get_sink_handler = nullptr;
  osa::InterlockedObj interlocked;
  // Changed only through `interlocked`.
  int ref_count = 1;
  std::shared_ptr<const void> lifetime = std::make_shared<int>(0);
};

PipelinePlugin::PipelinePlugin(const IPluginConfiguration& config)
    : impl_(new PipelinePluginImpl(this, config.GetPluginName())), logger_(impl_->logger) {}

PipelinePlugin::PipelinePlugin(const char* name)
    : impl_(new PipelinePluginImpl(this, name)), logger_(impl_->logger) {}

void PipelinePlugin::PipelinesConstructed() {}

PipelinePlugin::~PipelinePlugin() {
  delete impl_;
}

std::string PipelinePlugin::GetName() const {
  return impl_->name;
}

void PipelinePlugin::SetConnectToSinkHandler(IConnectToSinkHandler* handler) {
  impl_->connect_handler = handler;
}
void PipelinePlugin::SetGenerateBufferHandler(IGenerateBufferHandler* handler) {
  impl_->generate_handler = handler;
}
void PipelinePlugin::SetGetSinkHandler(IGetSinkHandler* handler) {
  impl_->get_sink_handler = handler;
}

namespace {

[[noreturn]] void ThrowNoSource(const std::string& name) {
  throw osa::Exception("Unable to connect to plugin " + name + ": No source available");
}

}  // namespace

void PipelinePlugin::ConnectToSink(Sink* sink) {
  if (impl_->connect_handler == nullptr) {
    ThrowNoSource(impl_->name);
  }
  impl_->connect_handler->OnConnectToSink(sink);
}

void PipelinePlugin::ConnectToSink(const std::string& source_name, Sink* sink) {
  if (impl_->connect_handler == nullptr) {
    ThrowNoSource(impl_->name);
  }
  impl_->connect_handler->OnConnectToSink(source_name, sink);
}

bool PipelinePlugin::DisconnectSink(const Sink* sink) {
  if (impl_->connect_handler == nullptr) {
    logger_->Warning("DisconnectSink was not implemented");
    return false;
  }
  return impl_->connect_handler->OnDisconnectSink(sink);
}

Sink* PipelinePlugin::GetSink(const std::string& name) {
  if (impl_->get_sink_handler == nullptr) {
    logger_->Warning(
        "Attempt to get sink \"%s\" from a plugin that doesn't implement IGetSinkHandler",
        name.c_str());
    return nullptr;
  }
  return impl_->get_sink_handler->OnGetSink(name);
}

Sink* PipelinePlugin::GetSink() {
  return GetSink("default");
}

bool PipelinePlugin::GenerateBuffer(osa::TimeStruct& delay) {
  if (impl_->generate_handler == nullptr) {
    logger_->Warning("IGenerateBufferHandler not implemented!");
    return false;
  }
  return impl_->generate_handler->OnGenerateBuffer(delay);
}

void PipelinePlugin::Error(const std::string& message) const {
  logger_->Error("%s", message.c_str());
  throw osa::Exception(impl_->name + ": " + message);
}

void PipelinePlugin::IncRefCount() {
  impl_->interlocked.Increment(impl_->ref_count);
}

void PipelinePlugin::Destroy(PipelinePlugin* plugin) {
  if (plugin == nullptr) {
    return;
  }
  if (plugin->impl_->interlocked.Decrement(plugin->impl_->ref_count) < 1) {
    delete plugin;
  }
}

std::weak_ptr<const void> PipelinePlugin::GetLifetimeToken() const {
  return impl_->lifetime;
}

void PipelinePlugin::swap(PipelinePlugin& other) noexcept {
  std::swap(impl_, other.impl_);
  std::swap(logger_, other.logger_);
  impl_->plugin = this;
  other.impl_->plugin = &other;
}

}  // namespace tavik::pemberk
