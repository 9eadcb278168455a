// The five ready-made plug-in bases: how each wires its outputs and input to
// the plug-in's handlers.
#include "tavik/pemberk/BasicFilterPlugin.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/MultiOutputFilterPlugin.h"
#include "tavik/pemberk/MultiOutputSourcePlugin.h"

namespace tavik::pemberk {
namespace {

constexpr const char* kNamedUnsupported = "Named sources are not supported by this plugin";
constexpr const char* kUnnamedUnsupported = "Unnamed sources are not supported by this plugin";

}  // namespace

// BasicSourcePlugin

BasicSourcePlugin::BasicSourcePlugin(const IPluginConfiguration& config)
    : PipelinePlugin(config), source_(std::make_unique<Source>()) {
  SetConnectToSinkHandler(this);
  SetGenerateBufferHandler(this);
}

BasicSourcePlugin::BasicSourcePlugin(const char* name)
    : PipelinePlugin(name), source_(std::make_unique<Source>()) {
  SetConnectToSinkHandler(this);
  SetGenerateBufferHandler(this);
}

void BasicSourcePlugin::PipelinesConstructed() {}
BasicSourcePlugin::~BasicSourcePlugin() = default;

void BasicSourcePlugin::OnConnectToSink(Sink* sink) {
  source_->ConnectTo(sink);
}

void BasicSourcePlugin::OnConnectToSink(const std::string& /*source_name*/, Sink* /*sink*/) {
  Error(kNamedUnsupported);
}

bool BasicSourcePlugin::OnDisconnectSink(const Sink* sink) {
  return source_->Disconnect(sink);
}

// MultiOutputSourcePlugin

MultiOutputSourcePlugin::MultiOutputSourcePlugin(const IPluginConfiguration& config)
    : PipelinePlugin(config) {
  SetConnectToSinkHandler(this);
  SetGenerateBufferHandler(this);
}

MultiOutputSourcePlugin::MultiOutputSourcePlugin(const char* name) : PipelinePlugin(name) {
  SetConnectToSinkHandler(this);
  SetGenerateBufferHandler(this);
}

void MultiOutputSourcePlugin::PipelinesConstructed() {}
MultiOutputSourcePlugin::~MultiOutputSourcePlugin() = default;

void MultiOutputSourcePlugin::OnConnectToSink(Sink* /*sink*/) {
  Error(kUnnamedUnsupported);
}

void MultiOutputSourcePlugin::OnConnectToSink(const std::string& source_name, Sink* sink) {
  sources_.GetSource(source_name)->ConnectTo(sink);
}

bool MultiOutputSourcePlugin::OnDisconnectSink(const Sink* sink) {
  return sources_.DisconnectSink(sink);
}

Source* MultiOutputSourcePlugin::CreateSource(const std::string& name) {
  return sources_.CreateSource(name);
}

Source* MultiOutputSourcePlugin::GetSource(const std::string& name) const {
  return sources_.GetSource(name);
}

// BasicSinkPlugin

BasicSinkPlugin::BasicSinkPlugin(const IPluginConfiguration& config)
    : PipelinePlugin(config), sinks_(new Sink(this)) {
  SetGetSinkHandler(&sinks_);
}

BasicSinkPlugin::BasicSinkPlugin(const char* name) : PipelinePlugin(name), sinks_(new Sink(this)) {
  SetGetSinkHandler(&sinks_);
}

void BasicSinkPlugin::PipelinesConstructed() {}
BasicSinkPlugin::~BasicSinkPlugin() = default;

// BasicFilterPlugin

BasicFilterPlugin::BasicFilterPlugin(const IPluginConfiguration& config)
    : PipelinePlugin(config), source_(std::make_unique<Source>()), sinks_(new Sink(this)) {
  SetConnectToSinkHandler(this);
  SetGetSinkHandler(&sinks_);
}

BasicFilterPlugin::BasicFilterPlugin(const char* name)
    : PipelinePlugin(name), source_(std::make_unique<Source>()), sinks_(new Sink(this)) {
  SetConnectToSinkHandler(this);
  SetGetSinkHandler(&sinks_);
}

void BasicFilterPlugin::PipelinesConstructed() {}
BasicFilterPlugin::~BasicFilterPlugin() = default;

void BasicFilterPlugin::OnConnectToSink(Sink* sink) {
  source_->ConnectTo(sink);
}

void BasicFilterPlugin::OnConnectToSink(const std::string& /*source_name*/, Sink* /*sink*/) {
  Error(kNamedUnsupported);
}

bool BasicFilterPlugin::OnDisconnectSink(const Sink* sink) {
  return source_->Disconnect(sink);
}

// MultiOutputFilterPlugin

MultiOutputFilterPlugin::MultiOutputFilterPlugin(const IPluginConfiguration& config)
    : PipelinePlugin(config), sinks_(new Sink(this)) {
  SetConnectToSinkHandler(this);
  SetGetSinkHandler(&sinks_);
}

MultiOutputFilterPlugin::MultiOutputFilterPlugin(const char* name)
    : PipelinePlugin(name), sinks_(new Sink(this)) {
  SetConnectToSinkHandler(this);
  SetGetSinkHandler(&sinks_);
}

void MultiOutputFilterPlugin::PipelinesConstructed() {}
MultiOutputFilterPlugin::~MultiOutputFilterPlugin() = default;

void MultiOutputFilterPlugin::OnConnectToSink(Sink* /*sink*/) {
  Error(kUnnamedUnsupported);
}

void MultiOutputFilterPlugin::OnConnectToSink(const std::string& source_name, Sink* sink) {
  sources_.GetSource(source_name)->ConnectTo(sink);
}

bool MultiOutputFilterPlugin::OnDisconnectSink(const Sink* sink) {
  return sources_.DisconnectSink(sink);
}

Source* MultiOutputFilterPlugin::CreateSource(const std::string& name) {
  return sources_.CreateSource(name);
}

Source* MultiOutputFilterPlugin::GetSource(const std::string& name) const {
  return sources_.GetSource(name);
}

}  // namespace tavik::pemberk
