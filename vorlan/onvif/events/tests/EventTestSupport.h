#pragma once

#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/vorlan/SoapData.h"

namespace tavik::vorlan::onvif::eventing::test {

// A clock the test sets; the environment owns it, the test keeps a pointer.
class TestClock : public osa::ITimeSource {
 public:
  explicit TestClock(unsigned seconds) : now_(seconds, 0) {}
  void GetTime(osa::TimeStruct& out) const override { out = now_; }
  void Set(unsigned seconds, unsigned microseconds = 0) {
    now_ = osa::TimeStruct(seconds, microseconds);
  }

 private:
  osa::TimeStruct now_;
};

// A request context over a received envelope. Read moves through the
// envelope to the first child of the body; the record is destroyed with the
// context.
class Request {
 public:
  Request() : soap_(soap_new()) { soap_set_namespaces(soap_, namespaces); }
  ~Request() {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The wsnt:Filter of a wsnt:Subscribe body (null when it has none or the
  // envelope does not parse).
  wsnt__FilterType* ReadSubscribeFilter(const std::string& envelope) {
    in_.str(envelope);
    soap_->is = &in_;
    if (soap_begin_recv(soap_) || soap_envelope_begin_in(soap_) || soap_recv_header(soap_) ||
        soap_body_begin_in(soap_) || soap_element_begin_in(soap_, "wsnt:Subscribe", 0, nullptr))
      return nullptr;
    return soap_in_wsnt__FilterType(soap_, "wsnt:Filter", nullptr, nullptr);
  }

  struct soap* get() const {
    return soap_;
  }

 private:
  struct soap* soap_;
  std::istringstream in_;
};

// A Subscribe request around `filter` (the wsnt:Filter element's text);
// `envelope_attributes` go on the Envelope element.
inline std::string SubscribeEnvelope(const std::string& filter,
                                     const std::string& envelope_attributes = "") {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"" +
         (envelope_attributes.empty() ? "" : " " + envelope_attributes) +
         "><s:Body><wsnt:Subscribe>" + filter + "</wsnt:Subscribe></s:Body></s:Envelope>";
}

}  // namespace tavik::vorlan::onvif::eventing::test
