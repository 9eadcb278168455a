// tavik-settings-server: the settings server. Reads its configuration INI
// (group "TavikSettingsServer": DataDir, StartupScriptsDir, the logging keys
// "log.level", "log.stdout", "log.syslog", "log.file", and PkiKeyFile with
// PkiStoreDir to take restricted settings from the PKI store; group
// "TavikSettingsServer/BaseDirs": the default trees), becomes a daemon unless
// --foreground is given, and serves /tmp/sockets/tavik-settings-server until
// SIGINT or SIGTERM. Readiness goes out over the systemd notify protocol.

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StdoutAppender.h"
#include "tavik/settings/server/TavikSettingsServer.h"

#ifdef TAVIK_HAVE_PKI
#include "PkiStoreProxy.h"
#include "tavik/settings/server/TavpkiRestrictedSettingsLoader.h"
#endif

namespace {

constexpr const char* kDefaultConfiguration = "/etc/tavik-settings/settings-server.ini";
constexpr const char* kServerGroup = "TavikSettingsServer";

int Usage() {
  std::fprintf(stderr, "usage: tavik-settings-server [--foreground] [configuration.ini]\n");
  return 2;
}

void ConfigureLogging(const tavik::core::IniFile& configuration, bool foreground) {
  using tavik::core::Logger;
  const bool configured = configuration.HasValue(kServerGroup, "log.level") ||
                          configuration.HasValue(kServerGroup, "log.stdout") ||
                          configuration.HasValue(kServerGroup, "log.syslog") ||
                          configuration.HasValue(kServerGroup, "log.file");
  if (configured) {
    Logger::ConfigureLogging(configuration, kServerGroup);
    return;
  }
  if (foreground) {
    Logger::AddAppender(new tavik::core::StdoutAppender(), true);
  } else {
    tavik::core::IniFile syslog_only;
    syslog_only.SetValue(kServerGroup, "log.syslog", "true");
    syslog_only.SetValue(kServerGroup, "log.syslog.ident", "tavik-settings-server");
    Logger::ConfigureLogging(syslog_only, kServerGroup);
  }
  Logger::SetLevelDefault(Logger::kInfo, true);
}

// The restricted loader: over the PKI store when the configuration names its
// key, else the server's own (which loads nothing).
std::unique_ptr<tavik::settings::server::IRestrictedSettingsLoader> MakeRestrictedLoader(
    const tavik::core::IniFile& configuration) {
  std::string key_file;
  if (!configuration.TryGetValue(key_file, kServerGroup, "PkiKeyFile")) {
    return nullptr;
  }
#ifdef TAVIK_HAVE_PKI
  std::string store_dir = tavik::platform::pki::PkiStore::kDefaultStoreDirectory;
  configuration.TryGetValue(store_dir, kServerGroup, "PkiStoreDir");
  using tavik::settings::server::PkiStoreProxy;
  using tavik::settings::server::TavpkiRestrictedSettingsLoader;
  auto proxy = std::make_unique<PkiStoreProxy>(tavik::platform::pki::PkiStore(store_dir, key_file));
  return std::make_unique<TavpkiRestrictedSettingsLoader>(proxy.release(), true);
#else
  throw std::runtime_error("PkiKeyFile is set but this build has no PKI store");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  std::string configuration_path = kDefaultConfiguration;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--foreground" || arg == "-f") {
      foreground = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (positional++ == 0) {
      configuration_path = arg;
    } else {
      return Usage();
    }
  }

  tavik::core::IniFile configuration;
  std::unique_ptr<tavik::settings::server::IRestrictedSettingsLoader> restricted_loader;
  try {
    configuration.Load(configuration_path.c_str());
    ConfigureLogging(configuration, foreground);
    restricted_loader = MakeRestrictedLoader(configuration);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik-settings-server: %s\n", e.what());
    return 1;
  }

  // The socket lives here; on the camera the directory comes with the
  // system, on a PC the host makes it.
  if (::mkdir("/tmp/sockets", 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "tavik-settings-server: cannot create /tmp/sockets: %s\n",
                 std::strerror(errno));
    return 1;
  }

  try {
    // Daemonising forks here: only the child returns.
    tavik::settings::server::TavikSettingsServer server(configuration, !foreground,
                                                        std::move(restricted_loader));
    server.SetReadyCallback([foreground] {
      if (foreground) {
        std::fprintf(stderr,
                     "tavik-settings-server: serving on /tmp/sockets/tavik-settings-server\n");
      }
      // A daemon is no longer the process its starter spawned.
      sd_notifyf(0, "READY=1\nMAINPID=%lu", static_cast<unsigned long>(::getpid()));
    });
    server.Run();
    sd_notify(0, "STOPPING=1");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik-settings-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
