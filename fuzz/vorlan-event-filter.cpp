// Reads arbitrary bytes as a Subscribe request and turns its wsnt:Filter into
// an event filter, as the event service does with a client's request: the
// filter's reader saves each child's namespace bindings, the parser builds
// topic and message-content expressions or a fault. A filter that is made is
// matched against two messages; a message-content expression may fail on a
// message with the XML layer's exception, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/FilterParser.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "tavik/xml/XmlException.h"

namespace eventing = tavik::vorlan::onvif::eventing;

namespace {

struct World {
  World() : env(tavik::core::IniFile(), nullptr) {
    env.AddImp(tavik::vorlan::TypeInfo::Of<tavik::vorlan::imp::SoapIO>(),
               new tavik::vorlan::imp::SoapIO(&env));
    for (const char* topic : {"tns1:Monitoring/ProcessorUsage", "tns1:Device/Trigger/DigitalInput"})
      env.topicSet->Register(topic);
    for (const char* topic :
         {"tns1:Monitoring/ProcessorUsage", "tns1:Device/Trigger/DigitalInput"}) {
      eventing::Message message(&env, eventing::WsTopic(topic, false, nullptr),
                                tavik::vorlan::VorlanTime(1394187330L));
      message.AddSource("Token", "a").AddData("Value", "1");
      message.ToXml();
      messages.push_back(message);
    }
  }
  tavik::vorlan::VorlanEnv env;
  std::vector<eventing::Message> messages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  soap->is = &in;
  if (!soap_begin_recv(soap) && !soap_envelope_begin_in(soap) && !soap_recv_header(soap) &&
      !soap_body_begin_in(soap) && !soap_element_begin_in(soap, "wsnt:Subscribe", 0, nullptr)) {
    wsnt__FilterType* filter = soap_in_wsnt__FilterType(soap, "wsnt:Filter", nullptr, nullptr);
    tavik::vorlan::SoapContext ctx(soap);
    try {
      std::unique_ptr<eventing::Filter> made = eventing::FilterParser(ctx, filter).CreateFilter();
      for (const eventing::Message& message : world->messages) {
        try {
          made->Matches(message);
        } catch (const tavik::xml::XmlException&) {
        }
      }
    } catch (const tavik::vorlan::IFaultException&) {
    }
  }
  tavik::vorlan::SoapData(soap).Destroy();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return 0;
}
