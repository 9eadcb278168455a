#pragma once

namespace tavik::vorlan {

// The web service's application object. The constructor brings up the
// service's foundations (daemonising, settings, logging, the environment,
// the bus endpoint "com.vantrel.web.reload" and every registered
// implementation object); Run opens the SOAP server on the local socket
// "vorlan-server", loads the service descriptions, reports readiness to the
// service manager and runs the main loop until SIGINT, SIGTERM or a job asks
// the service to stop. Destruction shuts everything down in reverse order.
//
// Constructed, run and destroyed on one thread (the host's). Construction
// and Run throw tavik::osa::Exception (and whatever the layers below throw).
class VorlanApp {
 public:
  // With `daemonise` the process forks here; the starter waits until Run has
  // the server listening.
  explicit VorlanApp(bool daemonise);
  ~VorlanApp();
  VorlanApp(const VorlanApp&) = delete;
  VorlanApp& operator=(const VorlanApp&) = delete;

  void Run();

  class VorlanAppImpl;

 private:
  VorlanAppImpl* impl_;
};

}  // namespace tavik::vorlan
