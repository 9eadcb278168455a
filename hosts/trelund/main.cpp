// trelund: the imaging settings service's host. Builds the service, reports
// "READY=1" (or "ERRNO=<n>" when the service cannot be built) over the
// systemd notify protocol, applies settings changes until SIGTERM, and exits
// with the apply loop's result.

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "tavik/trelund/TrelundApp.h"

int main() {
  std::unique_ptr<tavik::trelund::TrelundApp> app;
  try {
    app = std::make_unique<tavik::trelund::TrelundApp>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trelund: %s\n", e.what());
    sd_notifyf(0, "ERRNO=%d", EIO);
    return 1;
  }
  sd_notify(0, "READY=1");
  const int result = app->Run();
  sd_notify(0, "STOPPING=1");
  app.reset();
  return result;
}
