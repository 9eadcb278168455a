#include "tavik/vorlan/rest/ResponseStatus.h"

#include "tavik/xml/XmlWriter.h"

namespace tavik::vorlan::rest {

int ResponseStatus::GetResponseCode() const {
  switch (status_code_) {
    case kOk:
    case kRebootRequired:
      return 200;
    case kDeviceBusy:
      return 503;
    case kInvalidOperation:
      return 405;
    case kInvalidXmlFormat:
    case kInvalidXmlContent:
      return 400;
    default:
      return 500;
  }
}

const char* ResponseStatus::DefaultStatusString(int code) {
  switch (code) {
    case kOk:
      return "OK";
    case kDeviceBusy:
      return "Device Busy";
    case kDeviceError:
      return "Device Error";
    case kInvalidOperation:
      return "Invalid Operation";
    case kInvalidXmlFormat:
      return "Invalid XML Format";
    case kInvalidXmlContent:
      return "Invalid XML Content";
    case kRebootRequired:
      return "Reboot Required";
    default:
      return "Unknown Status";
  }
}

void ResponseStatus::WriteXml(std::ostream& out) const {
  xml::XmlWriter writer(&out);
  writer.WriteStartElement("ResponseStatus", "urn:psialliance-org");
  writer.WriteAttributeString("version", "1.0");
  writer.WriteElementString("requestURL", request_url_);
  writer.WriteElementValue("statusCode", status_code_);
  writer.WriteElementString(
      "statusString", status_string_.empty() ? DefaultStatusString(status_code_) : status_string_);
  writer.WriteEndElement();
  writer.Flush();
}

}  // namespace tavik::vorlan::rest
