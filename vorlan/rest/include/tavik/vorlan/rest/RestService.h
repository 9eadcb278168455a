#pragma once

#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::inet {
class HttpServer;
}  // namespace tavik::inet

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::rest {

// The REST server of the web service: an HTTP server of its own on the local
// socket "rest-server" (/tmp/sockets/rest-server), serving every registered
// handler on one thread, one request at a time. Registered with the service
// registry, so it opens when the web service starts.
class RestService : public IVorlanService {
 public:
  static constexpr const char* kSocketName = "rest-server";
  // Seconds one request may take: longer than the bus bridge's wait.
  static constexpr unsigned kRequestDeadline = 20;

  // Opens the server and starts its thread; throws when the server or a
  // handler cannot be made (the web service then runs without REST).
  explicit RestService(VorlanEnv* env, const std::string& socket_name = kSocketName);
  // Stops the server; never throws.
  ~RestService() override;
  RestService(const RestService&) = delete;
  RestService& operator=(const RestService&) = delete;

 private:
  core::Logger* logger_;
  std::unique_ptr<inet::HttpServer> server_;
};

}  // namespace tavik::vorlan::rest
