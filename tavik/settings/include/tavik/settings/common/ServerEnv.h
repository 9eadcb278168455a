#pragma once

namespace tavik::settings::server {

class SettingsManager;
class SerializationManager;

// What every client handler of one server shares. Owned by whoever runs the
// handlers, which keeps both managers alive longer than every handler.
struct ServerEnv {
  SettingsManager* pSettingsManager = nullptr;
  SerializationManager* pSerializationManager = nullptr;
};

}  // namespace tavik::settings::server
