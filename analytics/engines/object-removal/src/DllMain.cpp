// The library's entry point: CreateFactory of the object removal engine.

#include "Manifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/engines/EngineEntry.h"

namespace objectremoval_engine {

using FactoryImpl = analytics::engines::ManifestEngineFactory<Plugin, Manifest>;

}  // namespace objectremoval_engine

SCENA_EXPORT_FACTORY(objectremoval_engine::FactoryImpl)
