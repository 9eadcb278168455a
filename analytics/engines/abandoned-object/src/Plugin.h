#pragma once

#include <cstddef>

#include "AbandonedObjectManifest.h"
#include "Configuration.h"
#include "ParametersTable.h"
#include "abandonedobject/AbandonedObjectCore.h"
#include "analytics/engines/CoreEnginePlugin.h"

namespace abandonedobject_engine {

// The abandoned object detection core as the engine plug-in sees it.
struct AbandonedObjectCoreTable {
  using Handle = abandonedobject::AbandonedObjectHandle;
  using StaticParameters = abandonedobject::AbandonedObjectStaticParameters;
  using OutData = abandonedobject::OutData;
  using MetadataObject = abandonedobject::MetadataObject;
  using Configuration = abandonedobject_engine::Configuration;

  static constexpr const char* kName = "abandonedobject engine";
  static constexpr int kMaxOutEvents = abandonedobject::AO_MAX_OUT_EVENTS;
  static constexpr int kMaxOutObjects = abandonedobject::AO_MAX_OUT_OBJECTS;
  static constexpr int kEventResetBackground = abandonedobject::ABANDONEDOBJECT_EVENT_RESETBACKGROUND;
  static constexpr int kEventResetBackgroundEnd =
      abandonedobject::ABANDONEDOBJECT_EVENT_RESETBACKGROUND_END;

  static Handle Create(const StaticParameters* params) {
    return abandonedobject::AbandonedObject_create(params);
  }
  static int Delete(Handle handle) { return abandonedobject::AbandonedObject_delete(handle); }
  static int Control(Handle handle, int request, void* data, int size) {
    return abandonedobject::AbandonedObject_control(handle, request, data, size);
  }
  static int Process(Handle handle, const ImageBuffer* image, OutData* out, AlgDataBuffer* quad) {
    return abandonedobject::AbandonedObject_process(handle, image, out, quad);
  }
  static const analytics::Manifest& TheManifest() { return AbandonedObjectManifest::TheManifest; }
  static void LoadTables() {
    ParametersTable::Instance().LoadTable(AbandonedObjectManifest::ParametersTablePath());
  }
  static bool GenerateQuadImage() { return ParametersTable::Instance().GenerateQuadImage() != 0; }

  // The configuration, then the zones: the configuration clears the zone
  // masks that the zones then draw. False when the configuration has no
  // parameter set for its scene.
  static bool ApplyConfiguration(Handle handle, const Configuration& configuration) {
    abandonedobject::ConfigList config{};
    abandonedobject::SharedROI zones{};
    for (abandonedobject::ROI& z : zones.zone) {
      z.id = -1;
      z.enable = 0;
    }
    if (!configuration.GetConfig(config) || !configuration.GetROI(zones)) {
      return false;
    }
    Control(handle, PA_SET_CONFIG, &config, sizeof config);
    Control(handle, PA_SET_ZONES, &zones, sizeof zones);
    return true;
  }

  // The height passed with the quad image is the used size over the frame width.
  static int QuadHeight(std::size_t usedSize, std::size_t width, std::size_t) {
    return static_cast<int>(usedSize / width);
  }
};

// The abandoned object engine: takes "S420" frames, runs the detection core
// on them and publishes its output record to the connected metadata sinks,
// then adds object tracks and the background-building indicator to the
// frame's overlay. Thread-safe (see CoreEnginePlugin).
using Plugin = analytics::engines::CoreEnginePlugin<AbandonedObjectCoreTable>;

}  // namespace abandonedobject_engine
