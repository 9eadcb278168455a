// gatrold: the authentication service. Builds the service environment on the
// settings server and the system bus, becomes a daemon unless --foreground is
// given, and serves "com.vantrel.system.security" until SIGINT or SIGTERM.
// "READY=1" goes out over the systemd notify protocol once the bus name is
// held; a failed start says why on standard error and sends "ERRNO=".
// "--provisioning DIR" names the folder of the device's password key and
// initial administrator password (default /etc/gatrol).

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/core/StdoutAppender.h"
#include "tavik/gatrol/server/GatrolServer.h"
#include "tavik/gatrol/server/ServerEnv.h"

namespace {

// The environment that also tells the service manager when the parent is
// released, which is when the bus name is held.
class HostEnv : public tavik::gatrol::server::ServerEnv {
 public:
  HostEnv(bool daemonize, const std::string& provisioning_dir)
      : ServerEnv(daemonize, provisioning_dir) {}
  void ReleaseParent() override {
    ServerEnv::ReleaseParent();
    sd_notify(0, "READY=1");
  }
};

int Usage() {
  std::fprintf(stderr, "usage: gatrold [--foreground] [--provisioning DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  std::string provisioning_dir = tavik::gatrol::server::ServerEnv::kDefaultProvisioningDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--foreground" || arg == "-f") {
      foreground = true;
    } else if (arg == "--provisioning" && i + 1 < argc) {
      provisioning_dir = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      return Usage();
    }
  }
  if (foreground) {
    // Until the settings say otherwise, the service's lines go to standard
    // output (the settings group "Applications/gatrol" may add more).
    tavik::core::Logger::AddAppender(new tavik::core::StdoutAppender(), true);
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kInfo, true);
  }
  try {
    auto env = std::make_unique<HostEnv>(!foreground, provisioning_dir);
    auto server = std::make_unique<tavik::gatrol::server::GatrolServer>(*env);
    server->Run();
    server.reset();
    env.reset();
  } catch (const std::exception& e) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "gatrold: %s\n", e.what());
    tavik::core::Logger::GetLogger("gatrold")->Error("start failed: %s", e.what());
    sd_notifyf(0, "ERRNO=%d", error);
    return 1;
  }
  return 0;
}
