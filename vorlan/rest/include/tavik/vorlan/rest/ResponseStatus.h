#pragma once

#include <ostream>
#include <string>

namespace tavik::vorlan::rest {

// The outcome of one REST request as a PSIA "ResponseStatus" record: the
// request path, a status code and a status string. A value type.
class ResponseStatus {
 public:
  enum StatusCode : int {
    kOk = 1,
    kDeviceBusy = 2,
    kDeviceError = 3,
    kInvalidOperation = 4,
    kInvalidXmlFormat = 5,
    kInvalidXmlContent = 6,
    kRebootRequired = 7,
  };

  explicit ResponseStatus(const std::string& request_url) : request_url_(request_url) {}

  // The HTTP status of the code: 200, 503, 500, 405, 400, 400, 200; 500 for
  // any other value.
  int GetResponseCode() const;
  // "OK", "Device Busy", ...; "Unknown Status" for any other value.
  static const char* DefaultStatusString(int code);

  // The document, without XML declaration:
  //   <ResponseStatus xmlns="urn:psialliance-org" version="1.0"><requestURL>
  //   <statusCode><statusString></ResponseStatus>
  // with the code's default text when the status string is empty. Throws
  // tavik::xml::XmlException when the writer refuses.
  void WriteXml(std::ostream& out) const;

  const std::string& GetRequestUrl() const { return request_url_; }
  int GetStatusCode() const { return status_code_; }
  void SetStatusCode(int code) { status_code_ = code; }
  const std::string& GetStatusString() const { return status_string_; }
  void SetStatusString(const std::string& text) { status_string_ = text; }

 private:
  std::string request_url_;
  int status_code_ = kOk;
  std::string status_string_;
};

}  // namespace tavik::vorlan::rest
