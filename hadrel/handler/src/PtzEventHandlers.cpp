#include "tavik/hadrel/handler/PtzEventHandlers.h"

#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/interfaces/IPresetsV2Provider.h"
#include "tavik/interfaces/ITourProvider.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::handler {
namespace {

using tavik::core::IniFile;

std::unique_ptr<EventHandler> CreatePreset(HadrelEnv* env) {
  return std::make_unique<PresetEventHandler>(env);
}

std::unique_ptr<EventHandler> CreateTour(HadrelEnv* env) {
  return std::make_unique<TourEventHandler>(env);
}

const HandlerRegistrar kPresetRegistrar({"Preset", &CreatePreset, 0});
const HandlerRegistrar kTourRegistrar({"Tour", &CreateTour, 0});

void ReadId(const ConfigGroup& group, std::string& id, const tavik::core::Logger& logger) {
  if (IniFile::GroupHasValue(group, "Id")) {
    id = IniFile::GetValueFromGroup(group, "Id");
  }
  logger.Information("Configured preset to: \"%s\"", id.c_str());
}

}  // namespace

int GetMoveLevel(const Event& event) {
  return event.GetEventClass() > 0 ? 400 : 900;
}

PresetEventHandler::PresetEventHandler(HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      client_(tavik::interfaces::IPresetsV2Provider::CreateClient(env->GetMsgBus())) {}

PresetEventHandler::~PresetEventHandler() = default;

void PresetEventHandler::Configure(const ConfigGroup& group) {
  EventHandler::Configure(group);
  ReadId(group, id_, *logger_);
}

void PresetEventHandler::PerformAction(Event& event) {
  try {
    if (!IsConfigured()) {
      throw tavik::osa::Exception("PresetEventHandler: not configured");
    }
    logger_->Debug("PresetEventHandler::PerformAction");
    if (client_->IsAtPreset(id_)) {
      return;
    }
    client_->GoPreset(id_, 1.0, GetMoveLevel(event));
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("PresetEventHandler: Error: %s", e.what());
  } catch (...) {
    logger_->Error("PresetEventHandler: Error, unknown exception caught");
  }
}

TourEventHandler::TourEventHandler(HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      client_(tavik::interfaces::ITourProvider::CreateClient(env->GetMsgBus())) {}

TourEventHandler::~TourEventHandler() = default;

void TourEventHandler::Configure(const ConfigGroup& group) {
  EventHandler::Configure(group);
  ReadId(group, id_, *logger_);
}

void TourEventHandler::PerformAction(Event& event) {
  try {
    if (!IsConfigured()) {
      throw tavik::osa::Exception("TourEventHandler: not configured");
    }
    client_->StartTour(id_, GetMoveLevel(event));
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("%s", e.what());
  } catch (...) {
    logger_->Error("TourEventHandler: Error, unknown exception caught");
  }
}

}  // namespace tavik::hadrel::handler
