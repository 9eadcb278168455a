#pragma once

#include <memory>
#include <string>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::interfaces {
class IPresetsV2Provider;
class ITourProvider;
}  // namespace tavik::interfaces

namespace tavik::hadrel {
class HadrelEnv;
}

namespace tavik::hadrel::handler {

// The move level passed with a preset or tour request: 400 for events caused
// by an alarm input (event class above 0), 900 for every other event.
int GetMoveLevel(const Event& event);

// The handler type "Preset": sends the camera to the preset named by "Id"
// unless it already stands there. Not configured while "Id" is empty.
//
// Configure runs on the monitor's thread, PerformAction on the firing
// source's thread.
class PresetEventHandler : public EventHandler {
 public:
  // Creates the presets client on the environment's bus.
  explicit PresetEventHandler(HadrelEnv* env);
  ~PresetEventHandler() override;

  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return !id_.empty(); }
  // Never throws: failures are logged, nothing is retried.
  void PerformAction(Event& event) override;

  const std::string& GetId() const { return id_; }

 private:
  tavik::core::Logger* logger_;
  std::string id_;
  std::unique_ptr<tavik::interfaces::IPresetsV2Provider> client_;
};

// The handler type "Tour": starts the tour named by "Id" on every event, also
// while that tour runs. Not configured while "Id" is empty.
class TourEventHandler : public EventHandler {
 public:
  // Creates the tour client on the environment's bus.
  explicit TourEventHandler(HadrelEnv* env);
  ~TourEventHandler() override;

  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return !id_.empty(); }
  // Never throws: failures are logged, nothing is retried.
  void PerformAction(Event& event) override;

  const std::string& GetId() const { return id_; }

 private:
  tavik::core::Logger* logger_;
  std::string id_;
  std::unique_ptr<tavik::interfaces::ITourProvider> client_;
};

}  // namespace tavik::hadrel::handler
