#pragma once

#include <list>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"

namespace tavik::vorlan {

// What the VMS's session services over the stream manager (VideoOutput for
// the video streams, AudioOutput for the line-in audio) do alike: operations
// whose work differs only in the service's gSOAP records and in which of the
// stream manager's sessions they look at. The services hold no state; each
// operation runs on its request's thread and answers in the service's
// namespace.
//
// `kName` is the service's name and namespace ("VideoOutput"), `kSessions`
// the sessions it keeps, `Command` the base of its commands (constructed with
// "<kName>:<Operation>" and the gSOAP context) and `NewSessions` the gSOAP
// allocator of its Sessions record.
template <const char* kName, StreamManager::tAvType kSessions, class Command, auto NewSessions>
struct OutputSessionService {
  // What GetActiveSessions reports as the most sessions.
  static constexpr int kMaxSessions = 8;

  // The session id a request names; a request without one is refused before
  // anything reads it.
  static std::string SessionId(const char* id) {
    if (id == nullptr)
      throw ServerFaultException("Missing: sessionId");
    return id;
  }

  static void CopyAsyncId(struct soap* soap, const int* from, int*& to) {
    if (from == nullptr)
      return;
    to = soap_new_int(soap);
    *to = *from;
  }

  // The descriptions of the streams the service's sessions connect to.
  static std::list<StreamDescription> Streams(const StreamManager& streams) {
    std::list<StreamDescription> list;
    streams.PopulateStreamDescriptionList(list, kSessions);
    return list;
  }

  // A command of the service over one request and its response.
  template <class Request, class Response>
  class RequestCommand : public Command {
   protected:
    RequestCommand(const char* operation, struct soap* soap, Request* request, Response* response)
        : Command((std::string(kName) + ":" + operation).c_str(), soap),
          request_(request),
          response_(response) {}

    Request* request_;
    Response* response_;
  };

  template <class Request, class Response>
  class DisconnectCommand : public RequestCommand<Request, Response> {
   public:
    DisconnectCommand(struct soap* soap, Request* request, Response* response)
        : RequestCommand<Request, Response>("Disconnect", soap, request, response) {}

   protected:
    int DoExecute() override {
      if (this->request_ == nullptr)
        throw Fault::Generate(Fault::NullRequest);
      CopyAsyncId(this->soap, this->request_->asyncId, this->response_->asyncId);
      this->context.getStreamManager()->Disconnect(SessionId(this->request_->sessionId));
      return 0;
    }
  };

  template <class Request, class Response>
  class GetSessionParametersCommand : public RequestCommand<Request, Response> {
   public:
    GetSessionParametersCommand(struct soap* soap, Request* request, Response* response)
        : RequestCommand<Request, Response>("GetSessionParameters", soap, request, response) {}

   protected:
    int DoExecute() override {
      if (this->request_ == nullptr)
        throw Fault::Generate(Fault::NullRequest);
      const std::string id = SessionId(this->request_->sessionId);
      StreamDescription description(static_cast<tMedia::Type>(-1), static_cast<tStream::Type>(-1));
      this->context.getStreamManager()->GetSessionParameters(id, description);
      this->response_->streamParameters = this->CreateStreamParameters(description);
      return 0;
    }
  };

  template <class Request>
  static int RefreshSession(struct soap* soap, const Request* request) {
    return RunSoapCommand(kName, "RefreshSession", soap, [request](const SoapContext& context) {
      if (request == nullptr)
        throw Fault::Generate(Fault::NullRequest);
      context.getStreamManager()->KeepaliveSession(SessionId(request->sessionId));
    });
  }

  template <class Response>
  static int GetActiveSessions(struct soap* soap, Response* response) {
    return RunSoapCommand(kName, "GetActiveSessions", soap, [response](const SoapContext& context) {
      response->activeSessions = context.getStreamManager()->getSessionCount(kSessions);
      response->maxSessions = kMaxSessions;
    });
  }

  template <class Response>
  static int GetActiveSessionIds(struct soap* soap, Response* response) {
    return RunSoapCommand(kName, "GetActiveSessionIds", soap,
                          [soap, response](const SoapContext& context) {
                            std::list<std::string> ids;
                            context.getStreamManager()->PopulateSessionList(ids, kSessions);
                            auto* sessions = NewSessions(soap, -1);
                            context.CopyArray(&sessions->session, &sessions->__sizesession,
                                              std::vector<std::string>(ids.begin(), ids.end()));
                            response->sessionIds = sessions;
                          });
  }

  // SetStreamPriority and GetStreamPriority: accepted, answered empty.
  static int EmptyAnswer(struct soap* soap, const char* operation) {
    return RunSoapCommand(kName, operation, soap, [](const SoapContext&) {});
  }
};

}  // namespace tavik::vorlan
