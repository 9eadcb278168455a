#pragma once

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::msgbus {
class IMsgBus;
}  // namespace tavik::msgbus

namespace tavik::vorlan::rest {

// "/internal/msgbus/<interface>/<method>": a GET calls the method on the
// system bus (destination and interface both <interface>, object path
// <interface> with "." as "/") with the arguments of the query parameter
// "payload" (see MsgBusPayload) and answers the reply's arguments as a JSON
// array; with "noreply" it only sends. Failures and the other methods get a
// plain "<code> <reason>" answer in text/html.
//
// The call runs with the web service's bus identity: the front web server
// lets only administrators on loopback reach this path.
class MsgBusHandler : public IRestHttpHandler {
 public:
  static constexpr const char* kPattern = "/internal/msgbus/*";
  static constexpr int kDefaultReplyWaitMs = 15000;

  // The web service's shared bus connection; throws "no MsgBus available"
  // when there is none.
  explicit MsgBusHandler(const ConstructorArgs& args);
  // `bus` (not owned) when given, else as above; waits `reply_wait_ms` for a
  // reply.
  MsgBusHandler(const ConstructorArgs& args, msgbus::IMsgBus* bus,
                int reply_wait_ms = kDefaultReplyWaitMs);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response) override;

  // Sets the code and, when the body is still empty, "<code> <reason>" as
  // text/html.
  static void PlainStatus(inet::HttpResponse& response, int code);

 private:
  void Refuse(inet::HttpResponse& response);

  msgbus::IMsgBus* bus_;
  int reply_wait_ms_;
};

}  // namespace tavik::vorlan::rest
