#include "tavik/vorlan/testing/TestService.h"

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "soapH.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/MetaDataImp.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::testing {

namespace {

int later = 0;
std::vector<struct soap*> pending;  // duplicates waiting for their answer

int WriteEcho(struct soap* soap, const char* text) {
  soap->encodingStyle = nullptr;
  soap_serializeheader(soap);
  auto body = [&]() {
    return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
           soap_element_begin_out(soap, "Test:EchoResponse", 0, nullptr) ||
           soap_element_begin_out(soap, "text", 0, nullptr) || soap_string_out(soap, text, 0) ||
           soap_element_end_out(soap, "text") || soap_element_end_out(soap, "Test:EchoResponse") ||
           soap_body_end_out(soap) || soap_envelope_end_out(soap);
  };
  if (soap_begin_count(soap))
    return soap->error;
  if ((soap->mode & SOAP_IO_LENGTH) && body())
    return soap->error;
  if (soap_end_count(soap) || soap_response(soap, SOAP_OK) || body() || soap_end_send(soap)) {
    return soap->error;
  }
  return SOAP_OK;
}

// Reads <tag><text>...</text></tag> and the rest of the request.
int ReadText(struct soap* soap, const char* tag, char** text) {
  *text = nullptr;
  if (soap_element_begin_in(soap, tag, 0, nullptr))
    return soap->error;
  // An empty element (<t:Op/>) has no children and no end tag to read.
  const bool body = soap->body != 0;
  if (body && !soap_in_string(soap, "text", text, "xsd:string") &&
      soap->error != SOAP_TAG_MISMATCH && soap->error != SOAP_NO_TAG) {
    return soap->error;
  }
  soap->error = SOAP_OK;
  if ((body && soap_element_end_in(soap, tag)) || soap_body_end_in(soap) ||
      soap_envelope_end_in(soap) || soap_end_recv(soap)) {
    return soap->error;
  }
  return SOAP_OK;
}

int ServeEcho(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Echo", &text))
    return soap->error;
  return WriteEcho(soap, text ? text : "");
}

int ServeFault(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Fault", &text))
    return soap->error;
  try {
    throw Fault::Generate(static_cast<Fault::FaultType>(std::atoi(text ? text : "0")), "text");
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
}

// Answers the request's token (or "NO_TOKEN") when its user holds the
// permission named in <text>; else the fault NotAuthorized.
int ServePermission(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Permission", &text))
    return soap->error;
  try {
    onvif::OnvifSoapContext context(soap, "Test", text ? text : "");
    const char* token = SoapData(soap).GetGatrolToken();
    return WriteEcho(soap, token ? token : "NO_TOKEN");
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
}

// Answers the scheme and host by which the client reached the service.
int ServeWhere(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Where", &text))
    return soap->error;
  const std::string where = SoapContext(soap).getSchemeAndHost();
  return WriteEcho(soap, where.c_str());
}

// A job that asks the service to stop.
class StopJob : public imp::IJob {
 public:
  bool Execute() override { return true; }
  std::string ToString() override { return "stop the service"; }
};

// Answers, then leaves a post-request job that asks the service to stop.
int ServeStop(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Stop", &text))
    return soap->error;
  VorlanEnv* env = SoapData(soap).GetEnv();
  if (!env)
    return soap_sender_fault(soap, "No environment", nullptr);
  imp::JobQueueManager::SummonFrom(env).RegisterJob(new StopJob(),
                                                    imp::JobQueueManager::PostRequest);
  return WriteEcho(soap, "stopping");
}

int ServeLater(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Later", &text))
    return soap->error;
  ++later;
  // The job that answers later works on a duplicate of the request.
  struct soap* copy = SoapData(soap).Duplicate();
  if (!copy)
    return SOAP_EOM;
  copy->os = soap->os;  // in memory here; the transport's socket in the camera
  pending.push_back(copy);
  return kAnswerLater;
}

// Keeps <text> as the overlay text at 5, 6 and makes its repetition due, so
// that the main loop's next pass sends it again.
int ServeMetaText(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:MetaText", &text))
    return soap->error;
  try {
    VorlanEnv* env = SoapData(soap).GetEnv();
    if (!env)
      return soap_sender_fault(soap, "No environment", nullptr);
    imp::MetaDataImp::SetText(env, 5, 6, 0, text ? text : "");
    imp::MetaDataImp::TrySummonFrom(env)->SetLastSent(0);
    return WriteEcho(soap, "due");
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
}

// Registers the test topic on the environment's topic set once, then
// publishes one message on it with <text> as its data item "text".
int ServePublish(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Publish", &text))
    return soap->error;
  try {
    VorlanEnv* env = SoapData(soap).GetEnv();
    if (!env)
      return soap_sender_fault(soap, "No environment", nullptr);
    static const onvif::eventing::TopicSet* registered = nullptr;
    if (registered != env->topicSet.get()) {
      env->topicSet->Register(kTestTopic)
          .AddSourceDescription("source", "xsd:string", true)
          .AddDataDescription("text", "xsd:string", true);
      registered = env->topicSet.get();
    }
    onvif::eventing::Message message(env, onvif::eventing::WsTopic(kTestTopic, false, nullptr),
                                     env->Now());
    message.AddSource("source", "test").AddData("text", text ? text : "");
    onvif::eventing::SubscriptionManagerImp::SummonFrom(env).OnMessage(message);
    return WriteEcho(soap, "published");
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
}

// The wall clock moved on by what AdvanceClock added: the clock of the test
// host's environment.
std::atomic<long long> clock_shift_us{0};

class ShiftedClock : public osa::ITimeSource {
 public:
  void GetTime(osa::TimeStruct& out) const override {
    out = osa::TimeStruct(true);
    out += clock_shift_us.load();
  }
};

osa::ITimeSource* MakeShiftedClock() {
  return new ShiftedClock();
}

// Moves the environment's clock on by <text> seconds (a whole number from 0
// to 86400); answers the clock's new time.
int ServeAdvanceClock(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:AdvanceClock", &text))
    return soap->error;
  const std::string seconds = text ? text : "";
  if (seconds.empty() || seconds.size() > 5 ||
      seconds.find_first_not_of("0123456789") != std::string::npos || std::stol(seconds) > 86400)
    return soap_sender_fault(soap, "Bad number of seconds", nullptr);
  clock_shift_us += std::stoll(seconds) * 1000000;
  VorlanEnv* env = SoapData(soap).GetEnv();
  return WriteEcho(soap, env ? env->Now().ToXsd(false).c_str() : "");
}

}  // namespace

void RegisterTestService() {
  VorlanEnv::SetClockFactory(&MakeShiftedClock);
  RegisterSoapService("Test", {{"/control/Test-", false}});
  RegisterSoapOperation("Test", "Echo", &ServeEcho);
  RegisterSoapOperation("Test", "Fault", &ServeFault);
  RegisterSoapOperation("Test", "Later", &ServeLater);
  RegisterSoapOperation("Test", "MetaText", &ServeMetaText);
  RegisterSoapOperation("Test", "Permission", &ServePermission);
  RegisterSoapOperation("Test", "Where", &ServeWhere);
  RegisterSoapOperation("Test", "Stop", &ServeStop);
  RegisterSoapOperation("Test", "Publish", &ServePublish);
  RegisterSoapOperation("Test", "AdvanceClock", &ServeAdvanceClock);
}

int LaterCount() {
  return later;
}

int AnswerLaterRequests() {
  int answered = 0;
  for (struct soap* copy : pending) {
    if (WriteEcho(copy, "later") == SOAP_OK)
      ++answered;
    SoapData(copy).Destroy();
    soap_destroy(copy);
    soap_end(copy);
    soap_free(copy);
  }
  pending.clear();
  return answered;
}

std::string ServeOne(const std::string& request, const char* xhost, int* error) {
  struct soap* s = soap_new();
  std::istringstream in(request);
  std::ostringstream out;
  s->is = &in;
  s->os = &out;
  if (xhost)
    SoapData(s).SaveXHost(xhost);
  if (soap_begin_serve(s) == SOAP_OK) {
    if (soap_serve_request(s) && s->error && s->error < SOAP_STOP)
      soap_send_fault(s);
  }
  if (error)
    *error = s->error;
  SoapData(s).Destroy();
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
  // Jobs answer after the request's own context has ended.
  AnswerLaterRequests();
  return out.str();
}

std::string HttpPost(const std::string& path, const std::string& envelope) {
  return "POST " + path + " HTTP/1.1\r\nHost: camera\r\nContent-Type: text/xml\r\n" +
         "Content-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}

}  // namespace tavik::vorlan::testing
