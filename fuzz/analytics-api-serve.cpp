// Request bytes through the VideoAnalytics service's serve path as a
// connection delivers them: the SOAP runtime's HTTP and envelope readers, the
// dispatch of the profile operations, their requests against a scratch
// profile store (scene conversions included) and the reply's status line.
// No session library is installed: running a profile fails as it would
// without one. The settings server the profile manager reads runs beside the
// harness (inside scripts/isolate, on the fixed socket).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "SoapIO.h"
#include "SoapRequest.h"
#include "tavik/inet/TcpSocket.h"

namespace {

constexpr std::size_t kMaxRequest = 32 * 1024;  // well inside a socket's buffer

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The settings server, ended with the harness.
void StartSettingsServer(const std::string& dir) {
  const std::string ini = dir + "/settings-server.ini";
  std::filesystem::create_directories(dir + "/defaults");
  Write(ini, "[TavikSettingsServer]\nDataDir = " + dir + "/data\nStartupScriptsDir = " + dir +
                 "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " + dir + "/defaults\n");
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(SETTINGS_SERVER, SETTINGS_SERVER, "--foreground", ini.c_str(), nullptr);
    _exit(127);
  }
  struct stat st;
  for (int i = 0; i < 1000 && stat("/tmp/sockets/tavik-settings-server", &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A store of at most 4 profiles and a repository with the plug-ins' manifests
// and documents (the scene analyzer, two behaviours and one that comes with an
// engine), in a folder of the run's own.
void MakeScratchStore() {
  char pattern[] = "/tmp/fuzz-analytics-api-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  StartSettingsServer(dir);
  std::filesystem::create_directories(dir + "/profiles");
  const struct {
    const char* folder;
    const char* source;
  } kPlugins[] = {
      {"sceneanalyzer", "analytics/engines/sceneanalyzer/plugin/"},
      {"camerasabotage", "analytics/rules/camerasabotage/"},
      {"loiteringdetection", "analytics/rules/loiteringdetection/"},
      {"directionalmotionrule", "analytics/rules/standins/directionalmotion/"},
      {"directionalmotion", "analytics/engines/directional-motion/plugin/"},
  };
  for (const auto& p : kPlugins) {
    const std::string plugin = dir + "/plugins/" + p.folder;
    std::filesystem::create_directories(plugin);
    const std::string source = std::string(TAVIK_SOURCE_DIR "/") + p.source;
    for (const char* file : {"Manifest.xml", "DefaultConfig.xml", "VantrelDefaultConfig.xml"}) {
      if (std::filesystem::exists(source + file))
        Write(plugin + "/" + file, Read(source + file));
    }
    Write(plugin + "/lib" + p.folder + ".so", "");
  }
  Write(dir + "/profiles/profiles.xml", "<?xml version=\"1.0\"?><profiles/>");
  std::string settings = Read(TAVIK_SOURCE_DIR "/analytics/conf/analytics.ini");
  const struct {
    const char* key;
    std::string value;
  } kValues[] = {
      {"pluginRepository", dir + "/plugins/"},
      {"profilesDir", dir + "/profiles/"},
      {"profilesXML", dir + "/profiles/profiles.xml"},
      {"defaultProfile", TAVIK_SOURCE_DIR "/analytics/conf/DefaultProfile.xml"},
      {"maxProfiles", "4"},
  };
  for (const auto& v : kValues) {
    settings = std::regex_replace(settings,
                                  std::regex(std::string("<") + v.key + ">[^<]*</" + v.key + ">"),
                                  std::string("<") + v.key + ">" + v.value + "</" + v.key + ">");
  }
  Write(dir + "/analytics.ini", settings);
  setenv("ANALYTICS_INI", (dir + "/analytics.ini").c_str(), 1);
  // No session library of the system's on the loader's path.
  unsetenv("LD_LIBRARY_PATH");
}

analytics::sorvik::SoapIO& Service() {
  static analytics::sorvik::SoapIO* io = [] {
    MakeScratchStore();
    analyticsapi::SoapRequest::GetProfileManager();
    return new analytics::sorvik::SoapIO();
  }();
  return *io;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxRequest)
    return 0;
  analytics::sorvik::SoapIO& io = Service();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return 0;
  if (size > 0 && write(pair[0], data, size) < 0) {
    close(pair[0]);
    close(pair[1]);
    return 0;
  }
  shutdown(pair[0], SHUT_WR);
  // The reply is read as it is written: a scene outgrows the socket's buffer.
  std::thread reader([peer = pair[0]] {
    char reply[4096];
    while (recv(peer, reply, sizeof reply, 0) > 0) {
    }
  });
  tavik::osa::TcpSocket* socket = nullptr;
  try {
    socket = new tavik::osa::TcpSocket(static_cast<tavik::osa::SOCKET>(pair[1]), 1024, nullptr);
  } catch (...) {
    close(pair[1]);
  }
  if (socket)
    io.ServeConnection(socket);  // closes the server's end: the reader ends
  reader.join();
  close(pair[0]);
  return 0;
}
