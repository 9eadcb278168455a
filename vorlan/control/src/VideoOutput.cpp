// The VideoOutput service: the VMS's live video sessions, kept by the stream
// manager (this service holds no state), and the catalogue of the streams
// it may connect to.
#include <list>
#include <string>

#include "OutputSessionService.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/VideoOutputCommand.h"

namespace tavik::vorlan {

namespace {

constexpr char kService[] = "VideoOutput";
constexpr const char* kVideoOutputServiceId = "urn:vantrel-com:serviceId:VideoOutput-1";
constexpr const char* kStreamControlServiceId = "urn:vantrel-com:serviceId:StreamControl-1";

using Sessions = OutputSessionService<kService, StreamManager::kVideoSessions, VideoOutputCommand,
                                      &soap_new_VideoOutput__Sessions>;

class VideoOutputConnectCommand : public VideoOutputCommand {
 public:
  VideoOutputConnectCommand(struct soap* soap, VideoOutput__Connect* request,
                            VideoOutput__ConnectResponse* response)
      : VideoOutputCommand("VideoOutput:Connect", soap), request_(request), response_(response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      throw Fault::Generate(Fault::NullRequest);
    Sessions::CopyAsyncId(soap, request_->asyncId, response_->asyncId);
    const VideoOutput__StreamParameters* wanted = request_->streamParameters;
    const char* transport =
        wanted != nullptr ? GetUnicastTransportUrl(wanted->streamSession) : nullptr;
    StreamManager& streams = *context.getStreamManager();
    const std::list<StreamDescription> list = Sessions::Streams(streams);
    const StreamDescription& stream = FindMatchingStream(wanted, list);

    VideoOutput__StreamParameters* answer = CreateStreamParameters(stream);
    VideoOutput__StreamSession* session = answer->streamSession;
    const std::string udn = context.getDeviceDescription().getCameraUdn();
    session->sourceURI = context.new_string(udn + "/" + kVideoOutputServiceId);
    session->outputURI = context.new_string(session->sourceURI);
    session->controlURI = context.new_string(udn + "/" + kStreamControlServiceId);
    session->streamState = context.new_string("PAUSED");

    std::string sessionId;
    std::string rtpUrl = transport != nullptr ? transport : "";
    streams.ConnectToStream(stream, sessionId, rtpUrl);
    session->clients = soap_new_unsignedInt(soap);
    *session->clients =
        static_cast<unsigned>(streams.getSessionCount(StreamManager::kVideoSessions));
    session->sessionId = context.new_string(sessionId);
    session->transportURL = context.new_string(rtpUrl);
    response_->streamParameters = answer;
    return 0;
  }

 private:
  VideoOutput__Connect* request_;
  VideoOutput__ConnectResponse* response_;
};

class VideoOutputDisconnectCommand
    : public Sessions::DisconnectCommand<VideoOutput__Disconnect, VideoOutput__DisconnectResponse> {
 public:
  using DisconnectCommand::DisconnectCommand;
};

class VideoOutputGetSessionParametersCommand
    : public Sessions::GetSessionParametersCommand<VideoOutput__GetSessionParameters,
                                                   VideoOutput__GetSessionParametersResponse> {
 public:
  using GetSessionParametersCommand::GetSessionParametersCommand;
};

class VideoOutputQueryCommand : public VideoOutputCommand {
 public:
  VideoOutputQueryCommand(struct soap* soap, VideoOutput__Query* request,
                          VideoOutput__QueryResponse* response)
      : VideoOutputCommand("VideoOutput:Query", soap), request_(request), response_(response) {}

 protected:
  int DoExecute() override {
    if (request_ != nullptr)
      Sessions::CopyAsyncId(soap, request_->asyncId, response_->asyncId);
    const std::list<StreamDescription> list = Sessions::Streams(*context.getStreamManager());
    logger->Trace("There are %u streams", static_cast<unsigned>(list.size()));
    auto* catalog = soap_new_VideoOutput__StreamCatalog(soap);
    catalog->entries = soap_new_VideoOutput__Entries(soap);
    catalog->entries->streamParameters =
        soap_new_VideoOutput__StreamParameters(soap, static_cast<int>(list.size()));
    int count = 0;
    for (const auto& stream : list) {
      if (stream.getRtspMulticastUrl().rfind("rtsp", 0) != 0)
        continue;
      FillStreamParameters(&catalog->entries->streamParameters[count], stream);
      ++count;
    }
    catalog->entries->__sizestreamParameters = count;
    response_->streamCatalog = catalog;
    return 0;
  }

 private:
  VideoOutput__Query* request_;
  VideoOutput__QueryResponse* response_;
};

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"Connect", &soap_serve___VideoOutput__Connect},
      {"Disconnect", &soap_serve___VideoOutput__Disconnect},
      {"RefreshSession", &soap_serve___VideoOutput__RefreshSession},
      {"GetSessionParameters", &soap_serve___VideoOutput__GetSessionParameters},
      {"GetActiveSessions", &soap_serve___VideoOutput__GetActiveSessions},
      {"GetActiveSessionIds", &soap_serve___VideoOutput__GetActiveSessionIds},
      {"Query", &soap_serve___VideoOutput__Query},
      {"SetStreamPriority", &soap_serve___VideoOutput__SetStreamPriority},
      {"GetStreamPriority", &soap_serve___VideoOutput__GetStreamPriority},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __VideoOutput__Connect(struct soap* soap, VideoOutput__Connect* request,
                           VideoOutput__ConnectResponse* response) {
  return VideoOutputConnectCommand(soap, request, response).Execute();
}

int __VideoOutput__Disconnect(struct soap* soap, VideoOutput__Disconnect* request,
                              VideoOutput__DisconnectResponse* response) {
  return VideoOutputDisconnectCommand(soap, request, response).Execute();
}

int __VideoOutput__RefreshSession(struct soap* soap, VideoOutput__RefreshSession* request,
                                  VideoOutput__RefreshSessionResponse*) {
  return Sessions::RefreshSession(soap, request);
}

int __VideoOutput__GetSessionParameters(struct soap* soap,
                                        VideoOutput__GetSessionParameters* request,
                                        VideoOutput__GetSessionParametersResponse* response) {
  return VideoOutputGetSessionParametersCommand(soap, request, response).Execute();
}

int __VideoOutput__GetActiveSessions(struct soap* soap, VideoOutput__GetActiveSessions*,
                                     VideoOutput__GetActiveSessionsResponse* response) {
  return Sessions::GetActiveSessions(soap, response);
}

int __VideoOutput__GetActiveSessionIds(struct soap* soap, VideoOutput__GetActiveSessionIds*,
                                       VideoOutput__GetActiveSessionIdsResponse* response) {
  return Sessions::GetActiveSessionIds(soap, response);
}

int __VideoOutput__Query(struct soap* soap, VideoOutput__Query* request,
                         VideoOutput__QueryResponse* response) {
  return VideoOutputQueryCommand(soap, request, response).Execute();
}

int __VideoOutput__SetStreamPriority(struct soap* soap, VideoOutput__SetStreamPriority*,
                                     VideoOutput__SetStreamPriorityResponse*) {
  return Sessions::EmptyAnswer(soap, "SetStreamPriority");
}

int __VideoOutput__GetStreamPriority(struct soap* soap, VideoOutput__GetStreamPriority*,
                                     VideoOutput__GetStreamPriorityResponse*) {
  return Sessions::EmptyAnswer(soap, "GetStreamPriority");
}
