#include "tavik/vorlan/onvif/eventing/EventFaultGenerator.h"

#include <cstring>
#include <new>
#include <set>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

enum class Reason { Caller, Empty, Fixed, TooLate };
enum class Detail { PullMessages, Base, InvalidFilter, UnrecognizedPolicy, UnsupportedPolicy };

struct FaultRow {
  bool sender;
  Reason reason;
  const char* fixed_reason;
  Detail detail;
  int type;  // the runtime's type of the detail element
};

// Indexed by EventFaultGenerator::FaultType.
const FaultRow kRows[] = {
    {true, Reason::Caller, nullptr, Detail::PullMessages,
     SOAP_TYPE__Event__PullMessagesFaultResponse},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsrfr__ResourceUnknownFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsrfr__ResourceUnavailableFault},
    {true, Reason::Empty, nullptr, Detail::InvalidFilter, SOAP_TYPE__wsnt__InvalidFilterFault},
    {true, Reason::Caller, nullptr, Detail::Base,
     SOAP_TYPE__wsnt__TopicExpressionDialectUnknownFault},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__InvalidTopicExpressionFault},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__TopicNotSupportedFault},
    {true, Reason::Caller, nullptr, Detail::Base,
     SOAP_TYPE__wsnt__InvalidProducerPropertiesExpressionFault},
    {true, Reason::Caller, nullptr, Detail::Base,
     SOAP_TYPE__wsnt__InvalidMessageContentExpressionFault},
    {true, Reason::Caller, nullptr, Detail::UnrecognizedPolicy,
     SOAP_TYPE__wsnt__UnrecognizedPolicyRequestFault},
    {true, Reason::Empty, nullptr, Detail::UnsupportedPolicy,
     SOAP_TYPE__wsnt__UnsupportedPolicyRequestFault},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__NotifyMessageNotSupportedFault},
    {true, Reason::Fixed, "Requested timeout is in the past", Detail::Base,
     SOAP_TYPE__wsnt__UnacceptableInitialTerminationTimeFault},
    {true, Reason::TooLate, "Requested timeout exceeds maximum of ", Detail::Base,
     SOAP_TYPE__wsnt__UnacceptableInitialTerminationTimeFault},
    {true, Reason::Fixed, "Invalid specification", Detail::Base,
     SOAP_TYPE__wsnt__UnacceptableInitialTerminationTimeFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__SubscribeCreationFailedFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__UnableToCreatePullPointFault},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__MultipleTopicsSpecifiedFault},
    {true, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__NoCurrentMessageOnTopicFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__PauseFailedFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__ResumeFailedFault},
    {false, Reason::Caller, nullptr, Detail::Base,
     SOAP_TYPE__wsnt__UnableToDestroySubscriptionFault},
    {true, Reason::Caller, nullptr, Detail::Base,
     SOAP_TYPE__wsnt__UnacceptableTerminationTimeFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__UnableToDestroyPullPointFault},
    {false, Reason::Caller, nullptr, Detail::Base, SOAP_TYPE__wsnt__UnableToGetMessagesFault},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
static_assert(kRowCount == EventFaultGenerator::UnableToGetMessages + 1);

template <class T>
T* New(const SoapContext& ctx) {
  auto* record = static_cast<T*>(ctx.AllocInit(sizeof(T)));
  if (record == nullptr)
    throw std::bad_alloc();
  return record;
}

char** OneEntry(const SoapContext& ctx, const std::string& text) {
  auto** entries = static_cast<char**>(ctx.AllocInit(sizeof(char*)));
  if (entries == nullptr)
    throw std::bad_alloc();
  entries[0] = ctx.new_string(text);
  return entries;
}

const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The qualified name of the request's current DOM element (the offending
// policy element), prefixed as the context's table binds its namespace;
// the slot is cleared. Empty when the slot holds no named element.
std::string TakeCurrentElementName(struct soap* soap) {
  soap_dom_element* element = soap->dom;
  soap->dom = nullptr;
  if (element == nullptr || element->name == nullptr)
    return "";
  std::string name = LocalName(element->name);
  if (element->nstr != nullptr) {
    for (const Namespace* n = soap->namespaces; n != nullptr && n->id != nullptr; ++n) {
      if (n->ns != nullptr && std::strcmp(n->ns, element->nstr) == 0)
        return std::string(n->id) + ":" + name;
    }
  }
  return name;
}

}  // namespace

EventFaultGenerator::EventFaultGenerator(SoapContext& ctx) : ctx_(ctx) {}

EventFaultGenerator::~EventFaultGenerator() = default;

IFaultException EventFaultGenerator::Generate(FaultType type, const std::string& reason,
                                              const char* extra) const {
  if (type < 0 || type >= kRowCount)
    throw osa::Exception("Unknown fault type %d", static_cast<int>(type));
  const FaultRow& row = kRows[type];
  VorlanEnv* env = ctx_.getEnv();

  std::string text;
  switch (row.reason) {
    case Reason::Caller:
      text = reason;
      break;
    case Reason::Empty:
      break;
    case Reason::Fixed:
      text = row.fixed_reason;
      break;
    case Reason::TooLate:
      text = std::string(row.fixed_reason) +
             SubscriptionManagerImp::SummonFrom(env).GetMaxSubscribeTimeout().ToString();
      break;
  }

  // The reply declares what the detail element names.
  if (row.detail == Detail::PullMessages) {
    ctx_.SetNamespace("Event");
  } else {
    const bool resource = row.type == SOAP_TYPE__wsrfr__ResourceUnknownFault ||
                          row.type == SOAP_TYPE__wsrfr__ResourceUnavailableFault;
    ctx_.SetNamespaces(std::set<std::string>{resource ? "wsrfr" : "wsnt", "wsrfbf"});
  }

  void* detail = nullptr;
  if (row.detail == Detail::PullMessages) {
    const SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(env);
    auto* limits = New<_Event__PullMessagesFaultResponse>(ctx_);
    limits->MaxTimeout = ctx_.new_string(manager.GetMaxPullPointTimeout().ToString());
    limits->MaxMessageLimit = manager.GetMaxMessages();
    detail = limits;
  } else {
    char* timestamp = ctx_.new_string(env->Now().ToXsd(true));
    if (row.detail == Detail::InvalidFilter) {
      auto* fault = New<wsnt__InvalidFilterFaultType>(ctx_);
      fault->wsrfbf__Timestamp = timestamp;
      fault->__sizeUnknownFilter = 1;
      fault->UnknownFilter = OneEntry(ctx_, extra != nullptr ? extra : "undefined");
      detail = fault;
    } else if (row.detail == Detail::UnrecognizedPolicy) {
      auto* fault = New<wsnt__UnrecognizedPolicyRequestFaultType>(ctx_);
      fault->wsrfbf__Timestamp = timestamp;
      const std::string name = TakeCurrentElementName(ctx_.getSoap());
      if (!name.empty()) {
        fault->__sizeUnrecognizedPolicy = 1;
        fault->UnrecognizedPolicy = OneEntry(ctx_, name);
      }
      detail = fault;
    } else if (row.detail == Detail::UnsupportedPolicy) {
      auto* fault = New<wsnt__UnsupportedPolicyRequestFaultType>(ctx_);
      fault->wsrfbf__Timestamp = timestamp;
      const std::string name = TakeCurrentElementName(ctx_.getSoap());
      if (!name.empty()) {
        fault->__sizeUnsupportedPolicy = 1;
        fault->UnsupportedPolicy = OneEntry(ctx_, name);
      }
      detail = fault;
    } else {
      auto* fault = New<wsrfbf__BaseFaultType>(ctx_);
      fault->wsrfbf__Timestamp = timestamp;
      detail = fault;
    }
  }

  IFaultException fault = row.sender ? IFaultException(ClientFaultException(text))
                                     : IFaultException(ServerFaultException(text));
  fault.SetDetail(detail, row.type);
  return fault;
}

IFaultException EventFaultGenerator::Generate(FaultType type, const std::string& reason) const {
  return Generate(type, reason, nullptr);
}

IFaultException EventFaultGenerator::Generate(FaultType type) const {
  return Generate(type, "", nullptr);
}

}  // namespace tavik::vorlan::onvif::eventing
