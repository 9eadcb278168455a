#pragma once

#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/pemberk/PipelinePlugin.h"

namespace tavik::pemberk {

class PemberkEnv;

// Makes plug-ins from their configuration.
class IPluginFactory {
 public:
  // A plug-in holding one reference for the caller (give it back with
  // PipelinePlugin::Destroy). Failures are exceptions.
  virtual PipelinePlugin* CreatePlugin(const IPluginConfiguration& config) = 0;
  virtual ~IPluginFactory() = default;
};

// The factory of one plug-in type, built in or exported by a module.
using PluginFactoryFunction = PipelinePlugin* (*)(PemberkEnv* env,
                                                  const IPluginConfiguration& config);

}  // namespace tavik::pemberk
