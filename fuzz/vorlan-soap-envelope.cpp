// Request envelopes as the web service reads them: HTTP-less SOAP 1.1 and 1.2
// envelopes, the addressing header into its fields, the body into the DOM.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "soapH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  soap* s = soap_new();
  s->is = &in;
  if (!soap_begin_recv(s) && !soap_envelope_begin_in(s) && !soap_recv_header(s) &&
      !soap_body_begin_in(s)) {
    soap_dom_element body(s);
    while (soap_in_xsd__anyType(s, nullptr, &body, nullptr)) {
    }
  }
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
  return 0;
}
