// castrel-events-host: the event compatibility host. Builds the library's
// environment on the settings server and the write end of a command pipe,
// then the SSDP server, the root device manager and the description
// handlers; announces the device and reads the one-byte commands of the pipe:
// "s" announce again, "r" and "p" rebuild everything but the environment,
// "n" stop. After the first announcement the VMS registration and the video
// loss logger run; "s" tells the registration of a changed description.
// Announces every "AdvertiseSeconds" and when the camera's address
// changed. "READY=1" goes out once the first announcement was made; a failed
// start says why and sends "ERRNO=".
//
//   castrel-events-host [--foreground]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/DdfHandlers.h"
#include "castrel/events/GenaSources.h"
#include "castrel/events/SystemManagerUpnp.h"
#include "castrel/events/UpnpRootDevice.h"
#include "castrel/events/UpnpRootDeviceMgr.h"
#include "castrel/events/UpnpSsdp.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace {

using castrel::events::CastrelEventsEnv;

std::atomic<bool> stop_requested{false};

void OnSignal(int /*signal*/) {
  stop_requested = true;
}

// The keys of "Applications/castrel-events/upnp".
struct UpnpSettings {
  std::string ssdp_address = "239.255.255.250:1900";
  std::vector<castrel::events::NotifyPort> notify_ports{{"1900", "1900"}};
  castrel::events::DeviceXmlFile files{"http://0.0.0.0/Device.xml",
                                       "/etc/castrel-events/Device.xml",
                                       "/var/run/castrel-events/Device.xml"};
  int advertise_seconds = 900;
};

UpnpSettings ReadSettings(tavik::settings::TavikSettingsClient& settings) {
  tavik::core::IniFile ini;
  const std::string group = CastrelEventsEnv::kCastrelEventsUpnpGroup;
  settings.GetSettings(group, ini);
  UpnpSettings out;
  out.ssdp_address = ini.GetValueOrDefault(group, "SsdpAddress", out.ssdp_address);
  const std::string ports = ini.GetValueOrDefault(group, "NotifyPorts", "1900:1900");
  out.notify_ports.clear();
  std::stringstream list(ports);
  std::string entry;
  while (std::getline(list, entry, ',')) {
    const auto colon = entry.find(':');
    if (entry.empty()) {
      continue;
    }
    if (colon == std::string::npos) {
      out.notify_ports.push_back({entry, entry});
    } else {
      out.notify_ports.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
    }
  }
  out.files.descriptionUrl =
      ini.GetValueOrDefault(group, "DescriptionUrl", out.files.descriptionUrl);
  out.files.inputPath = ini.GetValueOrDefault(group, "DescriptionInput", out.files.inputPath);
  out.files.outputPath = ini.GetValueOrDefault(group, "DescriptionOutput", out.files.outputPath);
  out.advertise_seconds = ini.GetIntOrDefault(group, "AdvertiseSeconds", 900);
  if (out.advertise_seconds < 1) {
    out.advertise_seconds = 900;
  }
  return out;
}

// Everything the commands "r" and "p" rebuild; built in order, deleted in
// reverse.
class Presentation {
 public:
  Presentation(CastrelEventsEnv& env, const UpnpSettings& settings) {
    server_ =
        std::make_unique<castrel::events::UpnpDiscServer>(_ipaddr_t(settings.ssdp_address.c_str()));
    manager_ = std::make_unique<castrel::events::UpnpRootDeviceMgr>(
        settings.files, settings.notify_ports, &env, server_.get());
    subscription_ = server_->Subscribe(manager_.get());
    auto& root = manager_->GetRootDevice();
    // The banks first: a dynamic bank's name then keeps its placeholders and
    // follows later changes of the friendly name.
    banks_ = std::make_unique<castrel::events::DdfAlarmRelayDeviceHandler>(&env, &root, &env);
    basic_ = std::make_unique<castrel::events::DdfBasicInformationHandler>(
        &env, &root, env.GetTavikSettingsClient());
    camera_ = std::make_unique<castrel::events::DdfCameraServiceHandler>(
        &env, env.GetServicesProvider(), &root);
    manager_->ForceAdvertise(true);
    // The registration reads the description's checksum when it is built.
    registration_ = std::make_unique<castrel::events::SystemManagerUpnp>(&env, manager_.get());
    event_logger_ = std::make_unique<castrel::events::EventLogger>(&env);
    checksum_ = root.GetLastSerializedChecksum();
  }
  ~Presentation() {
    // The good-bye to the system manager goes before the SSDP bye-byes.
    event_logger_.reset();
    registration_.reset();
    camera_.reset();
    basic_.reset();
    banks_.reset();
    try {
      server_->Unsubscribe(subscription_);
    } catch (...) {
      // Gone already.
    }
    manager_.reset();  // the bye-byes
    server_.reset();
  }
  castrel::events::UpnpRootDeviceMgr& Manager() { return *manager_; }
  // Tells the registration when the description written last differs from
  // the one before.
  void CheckDescription() {
    const std::string checksum = manager_->GetRootDevice().GetLastSerializedChecksum();
    if (checksum != checksum_) {
      checksum_ = checksum;
      try {
        registration_->DeviceDescriptionChanged();
      } catch (const std::exception& e) {
        tavik::core::Logger::GetLogger("castrel-events-host")
            ->Warning("Description change not queued: %s", e.what());
      }
    }
  }

 private:
  std::unique_ptr<castrel::events::UpnpDiscServer> server_;
  std::unique_ptr<castrel::events::UpnpRootDeviceMgr> manager_;
  unsigned subscription_ = 0;
  std::unique_ptr<castrel::events::DdfAlarmRelayDeviceHandler> banks_;
  std::unique_ptr<castrel::events::DdfBasicInformationHandler> basic_;
  std::unique_ptr<castrel::events::DdfCameraServiceHandler> camera_;
  std::unique_ptr<castrel::events::SystemManagerUpnp> registration_;
  std::unique_ptr<castrel::events::EventLogger> event_logger_;
  std::string checksum_;
};

void Announce(Presentation& presentation, tavik::core::Logger& logger) {
  try {
    presentation.Manager().ForceAdvertise(true);
  } catch (const std::exception& e) {
    logger.Error("Announcing failed: %s", e.what());
  }
}

int Run(bool foreground) {
  auto& logger = *tavik::core::Logger::GetLogger("castrel-events-host");
  int commands[2] = {-1, -1};
  if (pipe2(commands, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  if (!foreground && daemon(0, 1) != 0) {
    throw std::runtime_error(std::string("daemon: ") + std::strerror(errno));
  }
  tavik::settings::TavikSettingsClient settings(
      tavik::settings::TavikSettingsClient::kMultiThreaded);
  tavik::settings::LogManager log_manager(&settings, CastrelEventsEnv::kCastrelEventsGroup);
  auto env = std::make_unique<CastrelEventsEnv>(&settings, commands[1]);
  settings.Subscribe(env.get(), CastrelEventsEnv::kCastrelEventsUpnpGroup);
  UpnpSettings upnp = ReadSettings(settings);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(upnp.files.outputPath).parent_path(),
                                      ignored);
  auto presentation = std::make_unique<Presentation>(*env, upnp);
  sd_notify(0, "READY=1");
  logger.Information("announced %s",
                     CastrelEventsEnv::GetDeviceUrl(upnp.files.descriptionUrl).c_str());

  using Clock = std::chrono::steady_clock;
  auto next_announcement = Clock::now() + std::chrono::seconds(upnp.advertise_seconds);
  while (!stop_requested) {
    pollfd p{commands[0], POLLIN, 0};
    const int ready = poll(&p, 1, 1000);
    if (ready > 0) {
      char command = 0;
      if (read(commands[0], &command, 1) == 1) {
        logger.Debug("command '%c'", command);
        if (command == 'n') {
          break;
        }
        if (command == 's') {
          Announce(*presentation, logger);
          presentation->CheckDescription();
        } else if (command == 'r' || command == 'p') {
          presentation.reset();
          upnp = ReadSettings(settings);
          presentation = std::make_unique<Presentation>(*env, upnp);
        }
      }
    }
    if (env->IpAddressChanged() || Clock::now() >= next_announcement) {
      Announce(*presentation, logger);
      next_announcement = Clock::now() + std::chrono::seconds(upnp.advertise_seconds);
    }
  }
  presentation.reset();
  settings.UnSubscribe(env.get());
  env.reset();
  close(commands[0]);
  close(commands[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--foreground" || arg == "-f") {
      foreground = true;
    } else {
      std::fprintf(stderr, "usage: castrel-events-host [--foreground]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::string why;
  try {
    const int rc = Run(foreground);
    tavik::core::Logger::Shutdown();
    return rc;
  } catch (const std::string& text) {
    why = text;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown failure";
  }
  tavik::core::Logger::GetLogger("castrel-events-host")->Error("cannot start: %s", why.c_str());
  std::fprintf(stderr, "castrel-events-host: cannot start: %s\n", why.c_str());
  sd_notifyf(0, "ERRNO=%d", errno != 0 ? errno : 5);
  return 1;
}
