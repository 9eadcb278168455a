// Reads arbitrary text as a topic expression of a client's filter: the first
// byte chooses whether "//." is allowed and whether the request's own prefix
// bindings apply, the rest is the expression. A parsed topic matches itself,
// is matched against the registered topics, and its written form reads back
// to the same component names where the names survive being written. (The
// namespaces need not: a component written without prefix resets nothing,
// so a later repeated prefix may then be stored empty.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

using tavik::vorlan::onvif::eventing::TopicSet;
using tavik::vorlan::onvif::eventing::WsTopic;

namespace {

Namespace kRequestTable[] = {
    {"my", "urn:example:my", nullptr, nullptr},
    {"tt", "urn:example:rebound", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TopicSet& Registered() {
  static TopicSet* topics = [] {
    auto* set = new TopicSet();
    for (const char* path :
         {"tns1:Monitoring/ProcessorUsage", "tns1:Monitoring/OperatingTime/LastReboot",
          "tns1:Device/OperationMode/ShutdownInitiated", "tns1:Device/Trigger/DigitalInput"})
      set->Register(path);
    return set;
  }();
  return *topics;
}

bool Writable(const WsTopic& topic) {
  for (const auto& item : topic.Items()) {
    if (item.name.empty() || item.name.find(':') != std::string::npos)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool descendants = (data[0] & 1) != 0;
  const Namespace* table = (data[0] & 2) != 0 ? kRequestTable : nullptr;
  // Expressions reach the parser as the SOAP layer's C strings.
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  try {
    const WsTopic topic(text, descendants, table);
    if (topic.Items().empty() || !topic.Matches(topic))
      std::abort();
    (void)Registered().Matches(topic);

    struct soap* soap = soap_new();
    {
      tavik::vorlan::SoapContext ctx(soap);
      const wsnt__TopicExpressionType* record = topic.ToExpression(ctx, nullptr, table);
      if (record == nullptr || record->__item == nullptr || record->Dialect == nullptr)
        std::abort();
      if (Writable(topic)) {
        const WsTopic back(record->__item, true, table);
        if (back.Items().size() != topic.Items().size())
          std::abort();
        for (std::size_t i = 0; i < back.Items().size(); ++i) {
          if (back.Items()[i].name != topic.Items()[i].name)
            std::abort();
        }
      }
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  } catch (const tavik::osa::Exception&) {
  }
  return 0;
}
