// The operations of the event service and of the WS-Notification interfaces
// it serves, registered under the dispatch keys "Event" and "wsnt".

#include "tavik/vorlan/onvif/eventing/EventService.h"

#include <cstring>
#include <memory>
#include <optional>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/EventFaultGenerator.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/FilterParser.h"
#include "tavik/vorlan/onvif/eventing/NotifyAsync.h"
#include "tavik/vorlan/onvif/eventing/PullMessagesAsync.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"

namespace tavik::vorlan::onvif::eventing {

namespace {

constexpr char kPermission[] = "{b369a510-be31-46a2-8c36-8f2048d06474}";

const std::set<std::string>& EventNamespaces() {
  static const std::set<std::string> ids{"Event", "wsnt", "wsrfr", "wsrfbf", "wstop"};
  return ids;
}

// The request context of every event operation.
class OnvifEventSoapContext : public OnvifSoapContext {
 public:
  explicit OnvifEventSoapContext(struct soap* soap) : OnvifSoapContext(soap, EventNamespaces()) {}
  OnvifEventSoapContext(struct soap* soap, const std::string& permission)
      : OnvifSoapContext(soap, EventNamespaces(), permission) {}
};

enum class Needs { kNothing, kRequest, kResponse, kBoth };

// The frame of every operation: the trace line, the context (with the
// permission check), the record checks, and every exception as the reply's
// fault.
template <class Work>
int Frame(struct soap* soap, const char* name, bool permission, Needs needs, const void* request,
          const void* response, Work work) {
  const core::Logger* logger = core::Logger::GetLogger(name);
  logger->Trace("Executing soap request");
  try {
    std::optional<OnvifEventSoapContext> ctx;
    if (permission)
      ctx.emplace(soap, kPermission);
    else
      ctx.emplace(soap);
    if ((needs == Needs::kRequest || needs == Needs::kBoth) && !request)
      throw ClientFaultException("No Tag", "ter:Tag", "ter:request");
    if ((needs == Needs::kResponse || needs == Needs::kBoth) && !response)
      throw ClientFaultException("No Tag", "ter:Tag", "ter:response");
    return work(*ctx, logger);
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

VorlanEnv& Env(SoapContext& ctx) {
  VorlanEnv* env = ctx.getEnv();
  if (!env)
    throw tavik::osa::Exception("No environment");
  return *env;
}

IFaultException EventFault(SoapContext& ctx, EventFaultGenerator::FaultType type,
                           const std::string& reason = "") {
  return EventFaultGenerator(ctx).Generate(type, reason);
}

std::string QueryParameter(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return equals == std::string::npos ? "" : inet::Url::Decode(pair.substr(equals + 1));
    start = end + 1;
  }
  return {};
}

// The subscription the request addresses: its SubscriptionId header, else
// the "id" query parameter of its wsa:To address.
std::string GetRequestSubscriptionId(SoapContext& ctx) {
  SoapData data(ctx.getSoap());
  if (const char* id = data.GetSubscriptionId(); id && *id)
    return id;
  if (const char* to = data.GetWsaTo()) {
    try {
      const std::string id = QueryParameter(inet::Url(to).GetQuery(), "id");
      if (!id.empty())
        return id;
    } catch (const std::exception&) {
      // An unreadable address names no subscription.
    }
  }
  throw EventFault(ctx, EventFaultGenerator::PullMessagesFault, "Invalid endpoint reference");
}

// The length of a requested termination: none gives -1 s (the manager's
// default), "P..." a duration, else an absolute time minus `now`.
Duration ParseTerminationTime(const char* text, SoapContext& ctx, const VorlanTime& now,
                              const Duration& maximum) {
  if (!text)
    return Duration::FromSeconds(-1);
  Duration duration;
  try {
    if (text[0] == 'P')
      duration = Duration(std::string(text));
    else
      duration = VorlanTime(std::string(text)) - now;
  } catch (...) {
    throw EventFault(ctx, EventFaultGenerator::InvalidTerminationTime);
  }
  if (duration < Duration::Zero())
    throw EventFault(ctx, EventFaultGenerator::TerminationTimeInPast);
  if (duration > maximum)
    throw EventFault(ctx, EventFaultGenerator::TerminationTimeTooLate);
  return duration;
}

// A policy with content is refused, naming its first element.
void RefusePolicy(SoapContext& ctx, int size, soap_dom_element* elements) {
  if (size < 1 || !elements)
    return;
  ctx.getSoap()->dom = &elements[0];
  throw EventFault(ctx, EventFaultGenerator::UnrecognizedPolicyRequest);
}

char* Text(SoapContext& ctx, const VorlanTime& time) {
  return ctx.new_string(time.ToXsd(true));
}

char** Texts(SoapContext& ctx, int* size, std::initializer_list<const char*> texts) {
  auto** array =
      static_cast<char**>(ctx.AllocInit(static_cast<unsigned>(texts.size() * sizeof(char*))));
  int i = 0;
  for (const char* t : texts)
    array[i++] = ctx.new_string(t);
  *size = i;
  return array;
}

template <class T>
T* New(SoapContext& ctx, const T& value) {
  auto* p = static_cast<T*>(ctx.AllocInit(sizeof(T)));
  *p = value;
  return p;
}

// The prefixes the topic set's namespaces have in the program's table, with
// "tns1" for the topics themselves.
std::map<std::string, std::string> TopicNamespaces(struct soap* soap, const TopicSet& topics) {
  std::map<std::string, std::string> ids{{"tns1", ""}};
  for (const std::string& uri : topics.GetNamespaces()) {
    for (const Namespace* n = soap->namespaces; n && n->id; ++n) {
      if (n->ns && uri == n->ns) {
        ids[n->id] = uri;
        break;
      }
    }
  }
  return ids;
}

int Unsupported(struct soap* soap, const char* name, Needs needs, const void* request,
                const void* response) {
  return Frame(soap, name, true, needs, request, response,
               [&](SoapContext& ctx, const core::Logger*) -> int {
                 throw EventFault(ctx, EventFaultGenerator::ResourceUnavailable);
               });
}

}  // namespace

int NotificationConsumerNotify(struct soap* soap, void* request) {
  return Unsupported(soap, "Event:ConsumerNotify", Needs::kRequest, request, nullptr);
}

int PausableRenew(struct soap* soap, void* request, void* response) {
  return Unsupported(soap, "Event:PausableRenew", Needs::kBoth, request, response);
}

int PausableUnsubscribe(struct soap* soap) {
  return Unsupported(soap, "Event:PausableUnsubscribe", Needs::kNothing, nullptr, nullptr);
}

}  // namespace tavik::vorlan::onvif::eventing

using tavik::core::Logger;
using tavik::vorlan::Duration;
using tavik::vorlan::SoapContext;
using tavik::vorlan::SoapData;
using tavik::vorlan::VorlanEnv;
using tavik::vorlan::VorlanTime;
using namespace tavik::vorlan::onvif::eventing;

int __Event__GetEventProperties(struct soap* soap, _Event__GetEventProperties* request,
                                _Event__GetEventPropertiesResponse* response) {
  return Frame(soap, "Event:GetEventProperties", false, Needs::kResponse, request, response,
               [&](SoapContext& ctx, const Logger*) {
                 VorlanEnv* env = VorlanEnv::Get();
                 const TopicSet* topics = env ? env->topicSet.get() : nullptr;
                 if (topics)
                   ctx.SetNamespaces(TopicNamespaces(soap, *topics));
                 response->TopicNamespaceLocation =
                     Texts(ctx, &response->__sizeTopicNamespaceLocation,
                           {"http://www.onvif.org/onvif/ver10/topics/topicns.xml"});
                 response->wsnt__FixedTopicSet = true;
                 response->wstop__TopicSet = soap_new_wstop__TopicSetType(soap);
                 if (!response->wstop__TopicSet)
                   throw std::bad_alloc();
                 // A copy: the reply is written after this returns, while
                 // producers may still describe topics.
                 if (topics) {
                   response->wstop__TopicSet->__any =
                       topics->Copy(soap, response->wstop__TopicSet->__size);
                 }
                 response->wsnt__TopicExpressionDialect =
                     Texts(ctx, &response->__sizeTopicExpressionDialect,
                           {"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                            "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete"});
                 response->MessageContentFilterDialect =
                     Texts(ctx, &response->__sizeMessageContentFilterDialect,
                           {"http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter"});
                 response->MessageContentSchemaLocation =
                     Texts(ctx, &response->__sizeMessageContentSchemaLocation,
                           {"http://www.onvif.org/ver10/schema/onvif.xsd"});
                 return SOAP_OK;
               });
}

int __Event__GetServiceCapabilities(struct soap* soap, _Event__GetServiceCapabilities* request,
                                    _Event__GetServiceCapabilitiesResponse* response) {
  return Frame(soap, "Event:GetServiceCapabilities", false, Needs::kResponse, request, response,
               [&](SoapContext& ctx, const Logger*) {
                 SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(ctx.getEnv());
                 auto* caps = soap_new_Event__Capabilities(soap);
                 if (!caps)
                   throw std::bad_alloc();
                 caps->WSSubscriptionPolicySupport = New(ctx, false);
                 caps->WSPullPointSupport = New(ctx, true);
                 caps->WSPausableSubscriptionManagerInterfaceSupport = New(ctx, false);
                 caps->MaxNotificationProducers = New(ctx, 1);
                 caps->MaxPullPoints = New(ctx, manager.GetMaxSubscriptions());
                 caps->PersistentNotificationStorage = New(ctx, false);
                 response->Capabilities = caps;
                 return SOAP_OK;
               });
}

int __Event__CreatePullPointSubscription(struct soap* soap,
                                         _Event__CreatePullPointSubscription* request,
                                         _Event__CreatePullPointSubscriptionResponse* response) {
  return Frame(soap, "Event:CreatePullPointSubscription", true, Needs::kBoth, request, response,
               [&](SoapContext& ctx, const Logger*) {
                 if (request->SubscriptionPolicy)
                   RefusePolicy(ctx, request->SubscriptionPolicy->__size,
                                request->SubscriptionPolicy->__any);
                 SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(ctx.getEnv());
                 const VorlanTime now = Env(ctx).Now();
                 Duration duration = ParseTerminationTime(request->InitialTerminationTime, ctx, now,
                                                          manager.GetMaxSubscribeTimeout());
                 std::unique_ptr<Filter> filter = FilterParser(ctx, request->Filter).CreateFilter();
                 std::string id;
                 try {
                   id = manager.CreatePullPointSubscription(std::move(filter), duration);
                 } catch (const std::exception& e) {
                   throw EventFault(ctx, EventFaultGenerator::SubscribeCreationFailed, e.what());
                 }
                 response->wsnt__CurrentTime = Text(ctx, now);
                 response->wsnt__TerminationTime = Text(ctx, now + duration);
                 response->SubscriptionReference = manager.CreateReference(ctx, id);
                 if (!response->SubscriptionReference)
                   throw EventFault(ctx, EventFaultGenerator::SubscribeCreationFailed,
                                    "out of memory");
                 return SOAP_OK;
               });
}

int __Event__PullMessages(struct soap* soap, _Event__PullMessages* request,
                          _Event__PullMessagesResponse* response) {
  return Frame(soap, "Event:PullMessages", true, Needs::kNothing, request, response,
               [&](SoapContext& ctx, const Logger*) {
                 auto refuse = [&](const char* reason) {
                   return EventFault(ctx, EventFaultGenerator::PullMessagesFault, reason);
                 };
                 SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(ctx.getEnv());
                 Duration timeout;
                 try {
                   if (!request || !request->Timeout)
                     throw std::invalid_argument("no timeout");
                   timeout = Duration(std::string(request->Timeout));
                 } catch (...) {
                   throw refuse("Invalid timeout");
                 }
                 if (timeout <= Duration::Zero())
                   throw refuse("Timeout non-positive");
                 if (timeout > manager.GetMaxPullPointTimeout())
                   throw refuse("Timeout exceeds maximum");
                 if (request->MessageLimit < 1)
                   throw refuse("Non-positive message limit");
                 const std::string id = GetRequestSubscriptionId(ctx);
                 try {
                   auto* later = new PullMessagesAsync(soap);
                   manager.PullMessagesAsync(id, static_cast<unsigned>(request->MessageLimit),
                                             timeout, later, SoapData(soap).GetSocket());
                 } catch (const std::exception&) {
                   throw refuse("Failed to retrieve message");
                 }
                 return tavik::vorlan::kAnswerLater;
               });
}

int __Event__SetSynchronizationPoint(struct soap* soap, _Event__SetSynchronizationPoint* request,
                                     _Event__SetSynchronizationPointResponse* response) {
  return Frame(soap, "Event:SetSynchronizationPoint", true, Needs::kNothing, request, response,
               [&](SoapContext& ctx, const Logger*) {
                 // A reference that names nothing is answered as success.
                 try {
                   const std::string id = GetRequestSubscriptionId(ctx);
                   SubscriptionManagerImp::SummonFrom(ctx.getEnv()).Synchronize(id);
                 } catch (...) {
                 }
                 return SOAP_OK;
               });
}

int __Event__Seek(struct soap* soap, _Event__Seek* request, _Event__SeekResponse* response) {
  return Frame(soap, "PullPointSubscription:Seek", true, Needs::kRequest, request, response,
               [&](SoapContext&, const Logger*) -> int {
                 throw tavik::vorlan::Fault::Generate(tavik::vorlan::Fault::ActionNotImplemented);
               });
}

int __wsnt__Subscribe(struct soap* soap, _wsnt__Subscribe* request,
                      _wsnt__SubscribeResponse* response) {
  return Frame(
      soap, "Event:Subscribe", true, Needs::kNothing, request, response,
      [&](SoapContext& ctx, const Logger*) {
        SubscriptionManagerImp* manager = SubscriptionManagerImp::TrySummonFrom(ctx.getEnv());
        if (!manager)
          throw EventFault(ctx, EventFaultGenerator::SubscribeCreationFailed,
                           "Internal server error");
        if (request->SubscriptionPolicy)
          RefusePolicy(ctx, request->SubscriptionPolicy->__size,
                       request->SubscriptionPolicy->__any);
        const VorlanTime now = Env(ctx).Now();
        Duration duration = ParseTerminationTime(request->InitialTerminationTime, ctx, now,
                                                 manager->GetMaxSubscribeTimeout());
        FilterParser parser(ctx, request->Filter);
        auto consumer = std::make_unique<NotifyAsync>(soap, request->ConsumerReference);
        std::unique_ptr<Filter> filter = parser.CreateFilter();
        NotifyAsync* kept = consumer.get();
        const std::string id = manager->Subscribe(std::move(filter), consumer.release(), duration);
        response->CurrentTime = Text(ctx, now);
        response->TerminationTime = Text(ctx, now + duration);
        response->SubscriptionReference = manager->CreateReference(ctx, id);
        if (!response->SubscriptionReference)
          throw EventFault(ctx, EventFaultGenerator::SubscribeCreationFailed, "out of memory");
        kept->SetSubscriptionEndpoint(response->SubscriptionReference);
        return SOAP_OK;
      });
}

int __wsnt__Renew(struct soap* soap, _wsnt__Renew* request, _wsnt__RenewResponse* response) {
  return Frame(soap, "Event:Renew", true, Needs::kBoth, request, response,
               [&](SoapContext& ctx, const Logger* logger) {
                 SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(ctx.getEnv());
                 const std::string id = GetRequestSubscriptionId(ctx);
                 const VorlanTime now = Env(ctx).Now();
                 const Duration duration = ParseTerminationTime(request->TerminationTime, ctx, now,
                                                                manager.GetMaxSubscribeTimeout());
                 if (duration <= Duration::Zero())
                   throw EventFault(ctx, EventFaultGenerator::InvalidTerminationTime);
                 const VorlanTime termination = now + duration;
                 try {
                   manager.Renew(id, termination);
                   response->TerminationTime = Text(ctx, termination);
                   response->CurrentTime = Text(ctx, now);
                   if (!soap->header)
                     soap->header = soap_new_SOAP_ENV__Header(soap);
                   if (!soap->header)
                     throw std::bad_alloc();
                   soap->header->wsa5__ReferenceParameters =
                       manager.CreateReference(ctx, id)->ReferenceParameters;
                 } catch (const tavik::vorlan::IFaultException&) {
                   throw;
                 } catch (const std::exception& e) {
                   logger->Error("SubscriptionManagerImp::Renew failed: %s", e.what());
                   throw EventFault(ctx, EventFaultGenerator::ResourceUnknown, e.what());
                 }
                 return SOAP_OK;
               });
}

int __wsnt__Unsubscribe(struct soap* soap, _wsnt__Unsubscribe* request,
                        _wsnt__UnsubscribeResponse* response) {
  return Frame(soap, "Event:Unsubscribe", true, Needs::kNothing, request, response,
               [&](SoapContext& ctx, const Logger* logger) {
                 try {
                   const std::string id = GetRequestSubscriptionId(ctx);
                   if (!SubscriptionManagerImp::SummonFrom(ctx.getEnv()).Unsubscribe(id))
                     throw EventFault(ctx, EventFaultGenerator::UnableToDestroySubscription,
                                      "Nonexistent subscription");
                 } catch (const tavik::vorlan::IFaultException&) {
                   throw;
                 } catch (const std::exception& e) {
                   logger->Error("Got exception: %s", e.what());
                   throw EventFault(ctx, EventFaultGenerator::UnableToDestroySubscription,
                                    e.what());
                 }
                 return SOAP_OK;
               });
}

int __wsnt__GetCurrentMessage(struct soap* soap, _wsnt__GetCurrentMessage* request,
                              _wsnt__GetCurrentMessageResponse* response) {
  return Unsupported(soap, "Event:GetCurrentMessage", Needs::kResponse, request, response);
}

int __wsnt__CreatePullPoint(struct soap* soap, _wsnt__CreatePullPoint* request,
                            _wsnt__CreatePullPointResponse* response) {
  return Unsupported(soap, "Event:CreatePullPoint", Needs::kResponse, request, response);
}

int __wsnt__DestroyPullPoint(struct soap* soap, _wsnt__DestroyPullPoint* request,
                             _wsnt__DestroyPullPointResponse* response) {
  return Unsupported(soap, "Event:DestroyPullPoint", Needs::kResponse, request, response);
}

int __wsnt__GetMessages(struct soap* soap, _wsnt__GetMessages* request,
                        _wsnt__GetMessagesResponse* response) {
  return Unsupported(soap, "Event:GetMessages", Needs::kBoth, request, response);
}

int __wsnt__Notify(struct soap* soap, _wsnt__Notify* request, _wsnt__NotifyResponse* response) {
  return Unsupported(soap, "Event:Notify", Needs::kRequest, request, response);
}

int __wsnt__PauseSubscription(struct soap* soap, _wsnt__PauseSubscription* request,
                              _wsnt__PauseSubscriptionResponse* response) {
  return Unsupported(soap, "Event:PauseSubscription", Needs::kNothing, request, response);
}

int __wsnt__ResumeSubscription(struct soap* soap, _wsnt__ResumeSubscription* request,
                               _wsnt__ResumeSubscriptionResponse* response) {
  return Unsupported(soap, "Event:ResumeSubscription", Needs::kNothing, request, response);
}

namespace {

const bool registered = [] {
  using tavik::vorlan::RegisterSoapOperation;
  bool ok = true;
  ok &=
      RegisterSoapOperation("Event", "GetEventProperties", &soap_serve___Event__GetEventProperties);
  ok &= RegisterSoapOperation("Event", "GetServiceCapabilities",
                              &soap_serve___Event__GetServiceCapabilities);
  ok &= RegisterSoapOperation("Event", "CreatePullPointSubscription",
                              &soap_serve___Event__CreatePullPointSubscription);
  ok &= RegisterSoapOperation("Event", "PullMessages", &soap_serve___Event__PullMessages);
  ok &= RegisterSoapOperation("Event", "SetSynchronizationPoint",
                              &soap_serve___Event__SetSynchronizationPoint);
  ok &= RegisterSoapOperation("Event", "Seek", &soap_serve___Event__Seek);
  ok &= RegisterSoapOperation("wsnt", "Subscribe", &soap_serve___wsnt__Subscribe);
  ok &= RegisterSoapOperation("wsnt", "GetCurrentMessage", &soap_serve___wsnt__GetCurrentMessage);
  ok &= RegisterSoapOperation("wsnt", "Renew", &soap_serve___wsnt__Renew);
  ok &= RegisterSoapOperation("wsnt", "Unsubscribe", &soap_serve___wsnt__Unsubscribe);
  ok &= RegisterSoapOperation("wsnt", "CreatePullPoint", &soap_serve___wsnt__CreatePullPoint);
  ok &= RegisterSoapOperation("wsnt", "DestroyPullPoint", &soap_serve___wsnt__DestroyPullPoint);
  ok &= RegisterSoapOperation("wsnt", "GetMessages", &soap_serve___wsnt__GetMessages);
  ok &= RegisterSoapOperation("wsnt", "Notify", &soap_serve___wsnt__Notify);
  ok &= RegisterSoapOperation("wsnt", "PauseSubscription", &soap_serve___wsnt__PauseSubscription);
  ok &= RegisterSoapOperation("wsnt", "ResumeSubscription", &soap_serve___wsnt__ResumeSubscription);
  return ok;
}();

}  // namespace
