// The library's entry point: CreateFactory of the abandoned object engine.

#include "AbandonedObjectManifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/engines/EngineEntry.h"

namespace abandonedobject_engine {

using FactoryImpl = analytics::engines::ManifestEngineFactory<Plugin, AbandonedObjectManifest>;

}  // namespace abandonedobject_engine

SCENA_EXPORT_FACTORY(abandonedobject_engine::FactoryImpl)
