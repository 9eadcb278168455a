// The library's entry point: CreateFactory of the directional motion engine.

#include "DirectionalMotionManifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/engines/EngineEntry.h"

namespace directionalmotion_engine {

using FactoryImpl = analytics::engines::ManifestEngineFactory<Plugin, DirectionalMotionManifest>;

}  // namespace directionalmotion_engine

SCENA_EXPORT_FACTORY(directionalmotion_engine::FactoryImpl)
