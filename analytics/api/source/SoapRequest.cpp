#include "SoapRequest.h"

#include <exception>

#include "analytics/ProfileFaults.h"
#include "analytics/ProfileManager.h"
#include "soapH.h"

namespace analyticsapi {

namespace {

// A fault's detail is written into the envelope as XML: an exception's text
// goes there as character data.
std::string AsXmlText(const char* text) {
  std::string out;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<analytics::ProfileManager> SoapRequest::m_profileManager;

SoapRequest::SoapRequest(const char* name, soap* context) : m_soap(context), m_name(name) {}

SoapRequest::~SoapRequest() = default;

int SoapRequest::Execute() {
  try {
    return DoExecute();
  } catch (const analytics::ClientFault& fault) {
    return soap_sender_fault(m_soap, fault.what(), nullptr);
  } catch (const analytics::AnalyticsFault& fault) {
    return soap_receiver_fault(m_soap, fault.what(), nullptr);
  } catch (const std::exception& e) {
    return soap_receiver_fault(m_soap, "An exception occurred", AsXmlText(e.what()).c_str());
  } catch (...) {
    return soap_receiver_fault(m_soap, "An exception occurred", "Unknown exception");
  }
}

analytics::ProfileManager* SoapRequest::GetProfileManager() {
  if (!m_profileManager)
    m_profileManager = std::make_unique<analytics::ProfileManager>();
  return m_profileManager.get();
}

bool SoapRequest::Shutdown() {
  m_profileManager.reset();
  return true;
}

}  // namespace analyticsapi
