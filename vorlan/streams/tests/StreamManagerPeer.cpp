// A web service process for the stream manager's end-to-end test: builds the
// environment over the settings server and the system bus named by
// DBUS_SYSTEM_BUS_ADDRESS, summons the stream manager (which takes over the
// recorded sessions) and answers one line per command on standard output:
//
//   connect <video|audio> <stream type> <rtp url or ->  session <id> <rtp url>
//   play|keepalive|disconnect <id>                      ok
//   list                                                sessions [<id> ...]
//   reconfigure <width> <height>                        ok (primary stream resized and saved)
//   quit                                                bye (after an orderly shutdown)
//
// A failing command answers "error <text>". Logs go to standard error.
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace {

using tavik::vorlan::StreamManager;
using tavik::vorlan::imp::StreamConfigurationImp;

std::string List(const StreamManager& manager) {
  std::list<std::string> ids;
  manager.PopulateSessionList(ids, StreamManager::kAllSessions);
  std::string line = "sessions";
  for (const std::string& id : ids)
    line += " " + id;
  return line;
}

std::string Run(StreamManager& manager, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "connect") {
    std::string media;
    int type = 0;
    std::string rtp;
    in >> media >> type >> rtp;
    if (rtp == "-")
      rtp.clear();
    const auto cfg = StreamConfigurationImp::Get()->CreateStreamConfigurator(
        tavik::vorlan::ResourceCollection::EMPTY);
    const auto& list = media == "audio" ? cfg->streams.audio : cfg->streams.video;
    std::string id;
    manager.ConnectToStream(list.at(static_cast<std::size_t>(type)), id, rtp);
    return "session " + id + " " + rtp;
  }
  std::string id;
  in >> id;
  if (command == "play") {
    manager.Play(id);
  } else if (command == "keepalive") {
    manager.KeepaliveSession(id);
  } else if (command == "disconnect") {
    manager.Disconnect(id);
  } else if (command == "list") {
    return List(manager);
  } else if (command == "reconfigure") {
    const int width = std::stoi(id);
    int height = 0;
    in >> height;
    StreamConfigurationImp* streams = StreamConfigurationImp::Get();
    auto cfg = streams->CreateStreamConfigurator(tavik::vorlan::ResourceCollection::EMPTY);
    cfg->streams.name = "Resized";
    auto& primary = cfg->streams.video.at(0);
    primary.setImageWidth(width);
    primary.setImageHeight(height);
    primary.setSensorSettingId(-1);
    cfg->AdjustBitrates();
    streams->SaveConfiguration(cfg);
  } else {
    return "error unknown command " + command;
  }
  return "ok";
}

}  // namespace

int main() {
  try {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kDebug, true);
    auto bus = std::make_unique<tavik::msgbus::MsgBus>();
    bus->StartServer();
    std::unique_ptr<tavik::interfaces::INetworkingV2Provider> networking(
        tavik::interfaces::INetworkingV2Provider::CreateClient(bus.get()));
    tavik::osa::NetworkUtils::SetProvider(networking.get());
    auto client = std::make_unique<tavik::settings::TavikSettingsClient>(
        tavik::settings::TavikSettingsClient::kMultiThreaded);
    auto env = std::make_unique<tavik::vorlan::VorlanEnv>(client.get());
    StreamManager& manager = StreamManager::SummonFrom(env.get());
    std::cout << "ready " << List(manager) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit")
        break;
      try {
        std::cout << Run(manager, line) << std::endl;
      } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
      }
    }
    env.reset();
    client.reset();
    tavik::osa::NetworkUtils::SetProvider(nullptr);
    networking.reset();
    bus.reset();
    std::cout << "bye" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
}
