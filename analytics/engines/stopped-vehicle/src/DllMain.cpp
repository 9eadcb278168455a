// The library's entry point: CreateFactory of the stopped vehicle engine.

#include "StoppedVehicleManifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/engines/EngineEntry.h"

namespace stoppedvehicle_engine {

using FactoryImpl = analytics::engines::ManifestEngineFactory<Plugin, StoppedVehicleManifest>;

}  // namespace stoppedvehicle_engine

SCENA_EXPORT_FACTORY(stoppedvehicle_engine::FactoryImpl)
