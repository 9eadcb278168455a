#pragma once

#include <cstddef>

#include "Configuration.h"
#include "ParametersTable.h"
#include "StoppedVehicleManifest.h"
#include "analytics/engines/CoreEnginePlugin.h"
#include "stoppedvehicle/StoppedVehicleCore.h"

namespace stoppedvehicle_engine {

// The stopped vehicle detection core as the engine plug-in sees it.
struct StoppedVehicleCoreTable {
  using Handle = StoppedVehicleHandle;
  using StaticParameters = StoppedVehicleStaticParameters;
  using OutData = ::OutData;
  using MetadataObject = ::MetadataObject;
  using Configuration = stoppedvehicle_engine::Configuration;

  static constexpr const char* kName = "stoppedvehicle engine";
  static constexpr int kMaxOutEvents = SV_MAX_OUT_EVENTS;
  static constexpr int kMaxOutObjects = SV_MAX_OUT_OBJECTS;
  static constexpr int kEventResetBackground = STOPPEDVEHICLE_EVENT_RESETBACKGROUND;
  static constexpr int kEventResetBackgroundEnd = STOPPEDVEHICLE_EVENT_RESETBACKGROUND_END;

  static Handle Create(const StaticParameters* params) { return StoppedVehicle_create(params); }
  static int Delete(Handle handle) { return StoppedVehicle_delete(handle); }
  static int Control(Handle handle, int request, void* data, int size) {
    return StoppedVehicle_control(handle, request, data, size);
  }
  static int Process(Handle handle, const ImageBuffer* image, OutData* out, AlgDataBuffer* quad) {
    return StoppedVehicle_process(handle, image, out, quad);
  }
  static const analytics::Manifest& TheManifest() { return StoppedVehicleManifest::TheManifest; }
  static void LoadTables() {
    ParametersTable::Instance().LoadTable(StoppedVehicleManifest::ParametersTablePath());
  }
  static bool GenerateQuadImage() { return ParametersTable::Instance().GenerateQuadImage() != 0; }

  // The configuration, then the zones: the configuration clears the zone
  // masks that the zones then draw. False when the sensitivity table has no
  // row for the scene.
  static bool ApplyConfiguration(Handle handle, const Configuration& configuration) {
    ConfigList config{};
    SharedROI zones{};
    for (ROI& z : zones.zone) {
      z.id = -1;
    }
    int written = 0;
    if (!configuration.GetConfig(config, written) || !configuration.GetROI(zones, written)) {
      return false;
    }
    Control(handle, PA_SET_CONFIG, &config, sizeof config);
    Control(handle, PA_SET_ZONES, &zones, sizeof zones);
    return true;
  }

  static int QuadHeight(std::size_t, std::size_t, std::size_t height) {
    return static_cast<int>(height);
  }
};

// The stopped vehicle engine: takes "S420" frames, runs the detection core
// on them and publishes its output record to the connected metadata sinks,
// then adds object tracks and the background-building indicator to the
// frame's overlay. Thread-safe (see CoreEnginePlugin).
using Plugin = analytics::engines::CoreEnginePlugin<StoppedVehicleCoreTable>;

}  // namespace stoppedvehicle_engine
