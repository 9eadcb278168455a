// Feeds arbitrary bytes to one settings connection (the server's client
// handler) over streams, against an in-memory settings store, as a peer on
// the settings socket would send them.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/settings/common/ClientHandler.h"
#include "tavik/settings/common/ServerEnv.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/SettingsManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavik::settings::server;
  SettingsManager manager;
  SerializationManager serializers;
  ServerEnv env{&manager, &serializers};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  ClientHandler handler(&env, &in, &out);
  try {
    handler.Run();
  } catch (const tavik::osa::Exception&) {
    // An unreadable body ends the connection.
  }
  return 0;
}
