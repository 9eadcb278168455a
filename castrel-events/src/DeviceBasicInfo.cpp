#include "castrel/events/DeviceBasicInfo.h"

#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

tavik::settings::TavikSettingsClient* Checked(tavik::settings::TavikSettingsClient* settings) {
  if (settings == nullptr) {
    // The host catches this text as it stands.
    throw std::string("Can't construct DeviceBasicInfo from NULL client.");
  }
  return settings;
}

}  // namespace

DeviceBasicInfo::DeviceBasicInfo(tavik::settings::TavikSettingsClient* settings)
    : model_name_(Checked(settings)->GetValue("[Device/ReadOnly]ModelName")),
      camera_udn_(settings->GetValue("[Device/ReadOnly/Udn]Camera")),
      vantrel_udn_(settings->GetValue("[Device/ReadOnly/Udn]Vantrel")),
      friendly_name_(settings->GetValue("[Device]FriendlyName")) {}

}  // namespace castrel::events
