#pragma once

namespace tavik::core {
class Logger;
}

namespace tavik::gatrol::server {

class ServerEnv;

// The service's main loop on an environment.
class GatrolServer {
 public:
  explicit GatrolServer(ServerEnv& env);

  // Claims the bus name, releases the daemon parent and serves until SIGINT
  // or SIGTERM (or a failed wait); then withdraws from the bus, sets both
  // signals back to their default action and returns. Throws "pipe failed"
  // and what claiming the name throws; signals and pipe are restored on every
  // path. Run on the host's main thread, once at a time per process.
  void Run();

 private:
  ServerEnv& env_;
  tavik::core::Logger* logger_;
};

}  // namespace tavik::gatrol::server
