#include "tavik/vorlan/rest/MsgBusHandler.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusMsgArgumentDumper.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/rest/MsgBusPayload.h"

namespace tavik::vorlan::rest {

namespace {

constexpr const char* kPrefix = "/internal/msgbus/";

msgbus::IMsgBus* SharedBus(VorlanEnv* env) {
  msgbus::IMsgBus* bus = env != nullptr ? imp::MsgBusImp::TryGetMsgBus(env) : nullptr;
  if (bus == nullptr)
    throw osa::Exception(std::string("no MsgBus available"));
  return bus;
}

bool Accepted(const char* accept) {
  return accept != nullptr &&
         (std::strcmp(accept, "application/json") == 0 || std::strcmp(accept, "*/*") == 0 ||
          std::strcmp(accept, "application/*") == 0);
}

}  // namespace

MsgBusHandler::MsgBusHandler(const ConstructorArgs& args) : MsgBusHandler(args, nullptr) {}

MsgBusHandler::MsgBusHandler(const ConstructorArgs& args, msgbus::IMsgBus* bus, int reply_wait_ms)
    : IRestHttpHandler(args, "MsgBus", kPattern),
      bus_(bus != nullptr ? bus : SharedBus(args.env)),
      reply_wait_ms_(reply_wait_ms) {}

void MsgBusHandler::PlainStatus(inet::HttpResponse& response, int code) {
  response.SetCode(code);
  if (response.GetBodyLength() != 0)
    return;
  response.SetHeader("Content-Type", "text/html; charset=UTF-8");
  response.SetBody(std::to_string(code) + " " + response.GetCodeText());
}

void MsgBusHandler::HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) {
  msgbus::MsgBusMsg msg(msgbus::MsgBusMsg::MethodCall);

  const std::string path = request.GetPath();
  if (path.compare(0, std::strlen(kPrefix), kPrefix) != 0)
    return PlainStatus(response, 404);
  const std::string rest = path.substr(std::strlen(kPrefix));
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos)
    return PlainStatus(response, 404);
  const std::string interface = rest.substr(0, slash);
  const std::string method = rest.substr(slash + 1);
  if (method.find('/') != std::string::npos)
    return PlainStatus(response, 404);

  std::string object_path = "/" + interface;
  for (char& c : object_path) {
    if (c == '.')
      c = '/';
  }
  try {
    msg.SetMsgDestination(interface);
    msg.SetMsgInterface(interface);
    msg.SetMsgPath(object_path);
    msg.SetMsgName(method);
  } catch (const std::exception&) {
    // Names the bus cannot carry name nothing that could answer.
    return PlainStatus(response, 404);
  }

  if (!Accepted(request.GetHeader("Accept"))) {
    response.SetHeader("Allow", "application/json");
    return PlainStatus(response, 415);
  }

  const char* payload = request.GetQueryParameter("payload");
  if (payload == nullptr)
    return PlainStatus(response, 400);
  std::vector<MsgBusPayload::Argument> arguments;
  if (!MsgBusPayload::Parse(payload, arguments))
    return PlainStatus(response, 400);
  try {
    MsgBusPayload::Append(arguments, msg);
  } catch (const std::exception&) {
    return PlainStatus(response, 400);
  }

  if (request.GetQueryParameter("noreply") != nullptr) {
    try {
      bus_->SendMsg(msg);
    } catch (const std::exception&) {
      return PlainStatus(response, 500);
    }
    return PlainStatus(response, 200);
  }

  std::unique_ptr<msgbus::MsgBusMsg> reply;
  try {
    msgbus::MsgBusMsg* received = nullptr;
    bus_->SendMsgWaitForReply(msg, received, reply_wait_ms_);
    reply.reset(received);
  } catch (const std::exception&) {
    return PlainStatus(response, 500);
  }
  if (!reply)
    return PlainStatus(response, 500);
  response.SetBody(msgbus::MsgBusMsgArgumentDumper(*reply).AsJson(false));
  response.SetHeader("Content-Type", "application/json");
  response.SetCode(200);
}

void MsgBusHandler::Refuse(inet::HttpResponse& response) {
  response.SetHeader("Allow", "GET");
  PlainStatus(response, 405);
}

void MsgBusHandler::HandlePut(const inet::HttpRequest&, inet::HttpResponse& response) {
  Refuse(response);
}

void MsgBusHandler::HandlePost(const inet::HttpRequest&, inet::HttpResponse& response) {
  Refuse(response);
}

void MsgBusHandler::HandleDelete(const inet::HttpRequest&, inet::HttpResponse& response) {
  Refuse(response);
}

namespace {
const RestHandlerRegistration<MsgBusHandler> kRegistration;
}  // namespace

}  // namespace tavik::vorlan::rest
