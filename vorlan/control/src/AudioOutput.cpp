// The AudioOutput service: the VMS's sessions of the camera's line-in audio
// (the audio stream of stream type 2), kept by the stream manager as the
// VideoOutput service's video sessions are, and refused while line-in is
// off. The service holds no state.
#include <list>
#include <string>

#include "OutputSessionService.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/AudioOutputCommand.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"

namespace tavik::vorlan {

namespace {

constexpr char kService[] = "AudioOutput";
constexpr const char* kAudioOutputServiceId = "urn:vantrel-com:serviceId:AudioOutput-1";
constexpr const char* kStreamControlServiceId = "urn:vantrel-com:serviceId:StreamControl-1";
// The catalogue reports the audio stream at this position of the list (the
// third, which the VMS's sessions use).
constexpr std::size_t kCatalogueStream = 2;

using Sessions = OutputSessionService<kService, StreamManager::kAudioSessions, AudioOutputCommand,
                                      &soap_new_AudioOutput__Sessions>;

class AudioOutputConnectCommand : public AudioOutputCommand {
 public:
  AudioOutputConnectCommand(struct soap* soap, AudioOutput__Connect* request,
                            AudioOutput__ConnectResponse* response)
      : AudioOutputCommand("AudioOutput:Connect", soap), request_(request), response_(response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      throw Fault::Generate(Fault::NullRequest);
    Sessions::CopyAsyncId(soap, request_->asyncId, response_->asyncId);
    if (!imp::AudioConfigurationImp::Get()->IsLineInEnabled())
      throw ClientFaultException("Audio is disabled");
    const AudioOutput__StreamParameters* wanted = request_->streamParameters;
    const char* transport =
        wanted != nullptr ? GetUnicastTransportUrl(wanted->streamSession) : nullptr;
    StreamManager& streams = *context.getStreamManager();
    const std::list<StreamDescription> list = Sessions::Streams(streams);
    const StreamDescription& stream = FindMatchingStream(wanted, list);

    AudioOutput__StreamParameters* answer = CreateStreamParameters(stream);
    AudioOutput__StreamSession* session = answer->streamSession;
    const std::string udn = context.getDeviceDescription().getCameraUdn();
    session->sourceURI = context.new_string(udn + "/" + kAudioOutputServiceId);
    session->outputURI = context.new_string(session->sourceURI);
    session->controlURI = context.new_string(udn + "/" + kStreamControlServiceId);
    session->streamState = context.new_string("PAUSED");

    std::string sessionId;
    std::string rtpUrl = transport != nullptr ? transport : "";
    streams.ConnectToStream(stream, sessionId, rtpUrl);
    session->clients = soap_new_int(soap);
    *session->clients = streams.getSessionCount(StreamManager::kAudioSessions);
    session->sessionId = context.new_string(sessionId);
    session->transportURL = context.new_string(rtpUrl);
    response_->streamParameters = answer;
    return 0;
  }

 private:
  AudioOutput__Connect* request_;
  AudioOutput__ConnectResponse* response_;
};

class AudioOutputDisconnectCommand
    : public Sessions::DisconnectCommand<AudioOutput__Disconnect, AudioOutput__DisconnectResponse> {
 public:
  using DisconnectCommand::DisconnectCommand;
};

class AudioOutputGetSessionParametersCommand
    : public Sessions::GetSessionParametersCommand<AudioOutput__GetSessionParameters,
                                                   AudioOutput__GetSessionParametersResponse> {
 public:
  using GetSessionParametersCommand::GetSessionParametersCommand;
};

class AudioOutputQueryCommand : public AudioOutputCommand {
 public:
  AudioOutputQueryCommand(struct soap* soap, AudioOutput__Query* request,
                          AudioOutput__QueryResponse* response)
      : AudioOutputCommand("AudioOutput:Query", soap), request_(request), response_(response) {}

 protected:
  int DoExecute() override {
    if (request_ != nullptr)
      Sessions::CopyAsyncId(soap, request_->asyncId, response_->asyncId);
    auto* catalog = soap_new_AudioOutput__StreamCatalog(soap);
    catalog->entries = soap_new_AudioOutput__Entries(soap);
    catalog->entries->streamParameters = soap_new_AudioOutput__StreamParameters(soap, 1);
    int count = 0;
    if (imp::AudioConfigurationImp::Get()->IsLineInEnabled()) {
      const std::list<StreamDescription> list = Sessions::Streams(*context.getStreamManager());
      if (list.size() > kCatalogueStream) {
        const StreamDescription& stream = *std::next(list.begin(), kCatalogueStream);
        if (stream.getFramesPerKiloSecond() > 0) {
          FillStreamParameters(&catalog->entries->streamParameters[0], stream);
          count = 1;
        }
      }
    }
    logger->Trace("Returning %d streams", count);
    catalog->entries->__sizestreamParameters = count;
    response_->streamCatalog = catalog;
    return 0;
  }

 private:
  AudioOutput__Query* request_;
  AudioOutput__QueryResponse* response_;
};

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"Connect", &soap_serve___AudioOutput__Connect},
      {"Disconnect", &soap_serve___AudioOutput__Disconnect},
      {"RefreshSession", &soap_serve___AudioOutput__RefreshSession},
      {"GetSessionParameters", &soap_serve___AudioOutput__GetSessionParameters},
      {"GetActiveSessions", &soap_serve___AudioOutput__GetActiveSessions},
      {"GetActiveSessionIds", &soap_serve___AudioOutput__GetActiveSessionIds},
      {"Query", &soap_serve___AudioOutput__Query},
      {"SetStreamPriority", &soap_serve___AudioOutput__SetStreamPriority},
      {"GetStreamPriority", &soap_serve___AudioOutput__GetStreamPriority},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __AudioOutput__Connect(struct soap* soap, AudioOutput__Connect* request,
                           AudioOutput__ConnectResponse* response) {
  return AudioOutputConnectCommand(soap, request, response).Execute();
}

int __AudioOutput__Disconnect(struct soap* soap, AudioOutput__Disconnect* request,
                              AudioOutput__DisconnectResponse* response) {
  return AudioOutputDisconnectCommand(soap, request, response).Execute();
}

int __AudioOutput__RefreshSession(struct soap* soap, AudioOutput__RefreshSession* request,
                                  AudioOutput__RefreshSessionResponse*) {
  return Sessions::RefreshSession(soap, request);
}

int __AudioOutput__GetSessionParameters(struct soap* soap,
                                        AudioOutput__GetSessionParameters* request,
                                        AudioOutput__GetSessionParametersResponse* response) {
  return AudioOutputGetSessionParametersCommand(soap, request, response).Execute();
}

int __AudioOutput__GetActiveSessions(struct soap* soap, AudioOutput__GetActiveSessions*,
                                     AudioOutput__GetActiveSessionsResponse* response) {
  return Sessions::GetActiveSessions(soap, response);
}

int __AudioOutput__GetActiveSessionIds(struct soap* soap, AudioOutput__GetActiveSessionIds*,
                                       AudioOutput__GetActiveSessionIdsResponse* response) {
  return Sessions::GetActiveSessionIds(soap, response);
}

int __AudioOutput__Query(struct soap* soap, AudioOutput__Query* request,
                         AudioOutput__QueryResponse* response) {
  return AudioOutputQueryCommand(soap, request, response).Execute();
}

int __AudioOutput__SetStreamPriority(struct soap* soap, AudioOutput__SetStreamPriority*,
                                     AudioOutput__SetStreamPriorityResponse*) {
  return Sessions::EmptyAnswer(soap, "SetStreamPriority");
}

int __AudioOutput__GetStreamPriority(struct soap* soap, AudioOutput__GetStreamPriority*,
                                     AudioOutput__GetStreamPriorityResponse*) {
  return Sessions::EmptyAnswer(soap, "GetStreamPriority");
}
