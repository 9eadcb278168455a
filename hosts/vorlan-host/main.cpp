// vorlan-host: the web service. Constructs the application object (a daemon
// unless --foreground is given), runs it until SIGINT, SIGTERM or a job asks
// it to stop, and destroys it. SOAP requests arrive on the local socket
// "vorlan-server" from the front web server; "READY=1" goes to the service
// manager once the socket listens.
//
// Built twice: as vorlan-host, and as vorlan-test-host with the test service
// (key "Test") for the tests of the service behind the front web server.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/core/StdoutAppender.h"
#include "tavik/vorlan/VorlanApp.h"

#ifdef VORLAN_TEST_HOST
#include "tavik/vorlan/testing/TestService.h"
#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#endif
#include "namespaces.inc"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vorlan-host [--foreground]\n");
  return 2;
}

void LogFailure(const char* what) {
  std::fprintf(stderr, "vorlan-host: %s\n", what);
  tavik::core::Logger::GetLogger("vorlan-host")->Error("%s", what);
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--foreground" || arg == "-f")
      foreground = true;
    else if (arg == "--help" || arg == "-h")
      return Usage(), 0;
    else
      return Usage();
  }
  if (foreground) {
    // Until the settings say otherwise, the service's lines go to standard
    // output (the settings group "Applications/vorlan" may add more).
    tavik::core::Logger::AddAppender(new tavik::core::StdoutAppender(), true);
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kInfo, true);
  }
#ifdef VORLAN_TEST_HOST
  tavik::vorlan::testing::RegisterTestService();
#endif
  // The layers below also throw bare strings.
  try {
    tavik::vorlan::VorlanApp app(!foreground);
    app.Run();
  } catch (const std::exception& e) {
    LogFailure(e.what());
    return 1;
  } catch (const char* text) {
    LogFailure(text ? text : "(null)");
    return 1;
  } catch (const std::string& text) {
    LogFailure(text.c_str());
    return 1;
  } catch (...) {
    LogFailure("unknown exception");
    return 1;
  }
  return 0;
}
