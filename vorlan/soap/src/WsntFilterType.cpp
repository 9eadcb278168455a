// The serializer of wsnt:FilterType, which the code generator leaves to us
// (an extern type of interfaces/soap/wsnt.h). It reads and writes the
// filter's child elements as DOM elements, like a generated sequence of
// xsd:any, and in addition saves the namespace bindings in scope at each
// child under the child's local name while the child's start tag is open:
// a client may declare the prefixes of its topic expression on the
// TopicExpression element itself, and those declarations end with it.
#include <cstring>

#include "soapH.h"
#include "tavik/vorlan/SoapData.h"

namespace {

const char* LocalName(const char* tag) {
  if (tag == nullptr)
    return "";
  const char* colon = std::strrchr(tag, ':');
  return colon != nullptr ? colon + 1 : tag;
}

}  // namespace

SOAP_FMAC3 void SOAP_FMAC4 soap_default_wsnt__FilterType(struct soap*, wsnt__FilterType* a) {
  a->__size = 0;
  a->__any = nullptr;
}

SOAP_FMAC3 void SOAP_FMAC4 soap_serialize_wsnt__FilterType(struct soap* soap,
                                                           const wsnt__FilterType* a) {
#ifndef WITH_NOIDREF
  for (int i = 0; a->__any != nullptr && i < a->__size; ++i)
    soap_serialize_xsd__anyType(soap, a->__any + i);
#else
  (void)soap;
  (void)a;
#endif
}

SOAP_FMAC3 int SOAP_FMAC4 soap_out_wsnt__FilterType(struct soap* soap, const char* tag, int id,
                                                    const wsnt__FilterType* a, const char* type) {
  if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_wsnt__FilterType),
                             type))
    return soap->error;
  for (int i = 0; a->__any != nullptr && i < a->__size; ++i) {
    if (soap_out_xsd__anyType(soap, "-any", -1, a->__any + i, ""))
      return soap->error;
  }
  return soap_element_end_out(soap, tag);
}

SOAP_FMAC3 wsnt__FilterType* SOAP_FMAC4 soap_in_wsnt__FilterType(struct soap* soap, const char* tag,
                                                                 wsnt__FilterType* a, const char*) {
  if (soap_element_begin_in(soap, tag, 0, nullptr))
    return nullptr;
  a = static_cast<wsnt__FilterType*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_wsnt__FilterType,
                                                   sizeof(wsnt__FilterType), nullptr, nullptr,
                                                   nullptr, nullptr));
  if (a == nullptr)
    return nullptr;
  soap_default_wsnt__FilterType(soap, a);
  if (!soap->body || *soap->href == '#') {
    a = static_cast<wsnt__FilterType*>(soap_id_forward(
        soap, soap->href, a, 0, SOAP_TYPE_wsnt__FilterType, SOAP_TYPE_wsnt__FilterType,
        sizeof(wsnt__FilterType), 0, soap_finsert, nullptr));
    if (soap->body && soap_element_end_in(soap, tag))
      return nullptr;
    return a;
  }
  struct soap_blist* children = nullptr;
  soap_dom_element* child = nullptr;
  for (;;) {
    soap->error = soap_peek_element(soap);
    if (soap->error == SOAP_NO_TAG)
      break;
    if (soap->error != SOAP_OK)
      return nullptr;
    // The child's start tag has been read: its own declarations are in
    // scope until its end tag.
    tavik_vorlan_soapdata_save_namespaces(soap, LocalName(soap->tag));
    if (children == nullptr)
      children = soap_alloc_block(soap);
    child = soap_block<struct soap_dom_element>::push(soap, children);
    if (child == nullptr)
      return nullptr;
    soap_default_xsd__anyType(soap, child);
    if (soap_in_xsd__anyType(soap, "-any", child, "xsd:anyType") == nullptr)
      return nullptr;
    ++a->__size;
    child = nullptr;
  }
  if (a->__size > 0) {
    a->__any = soap_new_xsd__anyType(soap, a->__size);
    if (a->__any == nullptr)
      return nullptr;
    soap_block<struct soap_dom_element>::save(soap, children, a->__any);
  } else if (children != nullptr) {
    soap_block<struct soap_dom_element>::end(soap, children);
  }
  if (soap_element_end_in(soap, tag))
    return nullptr;
  return a;
}
