// The serializer of tt:SearchScope, which the code generator leaves to us
// (an extern type of interfaces/soap/Search.h). It reads and writes the
// scope's members like a generated sequence and, in addition, saves the
// namespace bindings in scope under "SearchScope" while the element's start
// tag is open: a client may declare the prefixes of its
// RecordingInformationFilter on the SearchScope element itself, and those
// declarations end with it.
#include <vector>

#include "soapH.h"
#include "tavik/vorlan/SoapData.h"

SOAP_FMAC3 void SOAP_FMAC4 soap_default_tt__SearchScope(struct soap*, tt__SearchScope* a) {
  a->__sizeIncludedSources = 0;
  a->IncludedSources = nullptr;
  a->__sizeIncludedRecordings = 0;
  a->IncludedRecordings = nullptr;
  a->RecordingInformationFilter = nullptr;
}

SOAP_FMAC3 void SOAP_FMAC4 soap_serialize_tt__SearchScope(struct soap* soap,
                                                          const tt__SearchScope* a) {
#ifndef WITH_NOIDREF
  for (int i = 0; a->IncludedSources != nullptr && i < a->__sizeIncludedSources; ++i)
    soap_serialize_tt__SourceReference(soap, a->IncludedSources + i);
  for (int i = 0; a->IncludedRecordings != nullptr && i < a->__sizeIncludedRecordings; ++i)
    soap_serialize_string(soap, a->IncludedRecordings + i);
  soap_serialize_string(soap, &a->RecordingInformationFilter);
#else
  (void)soap;
  (void)a;
#endif
}

SOAP_FMAC3 int SOAP_FMAC4 soap_out_tt__SearchScope(struct soap* soap, const char* tag, int id,
                                                   const tt__SearchScope* a, const char* type) {
  if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_tt__SearchScope),
                             type))
    return soap->error;
  for (int i = 0; a->IncludedSources != nullptr && i < a->__sizeIncludedSources; ++i) {
    if (soap_out_tt__SourceReference(soap, "tt:IncludedSources", -1, a->IncludedSources + i, ""))
      return soap->error;
  }
  for (int i = 0; a->IncludedRecordings != nullptr && i < a->__sizeIncludedRecordings; ++i) {
    if (soap_out_string(soap, "tt:IncludedRecordings", -1, a->IncludedRecordings + i, ""))
      return soap->error;
  }
  if (a->RecordingInformationFilter != nullptr &&
      soap_out_string(soap, "tt:RecordingInformationFilter", -1, &a->RecordingInformationFilter,
                      ""))
    return soap->error;
  return soap_element_end_out(soap, tag);
}

SOAP_FMAC3 tt__SearchScope* SOAP_FMAC4 soap_in_tt__SearchScope(struct soap* soap, const char* tag,
                                                               tt__SearchScope* a, const char*) {
  if (soap_element_begin_in(soap, tag, 0, nullptr))
    return nullptr;
  // The scope's start tag has been read: its own declarations are in scope
  // until its end tag.
  tavik_vorlan_soapdata_save_namespaces(soap, "SearchScope");
  a = static_cast<tt__SearchScope*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_tt__SearchScope,
                                                  sizeof(tt__SearchScope), nullptr, nullptr,
                                                  nullptr, nullptr));
  if (a == nullptr)
    return nullptr;
  soap_default_tt__SearchScope(soap, a);
  if (!soap->body || *soap->href == '#') {
    a = static_cast<tt__SearchScope*>(soap_id_forward(
        soap, soap->href, a, 0, SOAP_TYPE_tt__SearchScope, SOAP_TYPE_tt__SearchScope,
        sizeof(tt__SearchScope), 0, soap_finsert, nullptr));
    if (soap->body && soap_element_end_in(soap, tag))
      return nullptr;
    return a;
  }
  std::vector<tt__SourceReference> sources;
  std::vector<char*> recordings;
  bool filter_read = false;
  for (;;) {
    soap->error = SOAP_TAG_MISMATCH;
    tt__SourceReference source;
    soap_default_tt__SourceReference(soap, &source);
    if (soap_in_tt__SourceReference(soap, "tt:IncludedSources", &source, "tt:SourceReference")) {
      sources.push_back(source);
      continue;
    }
    if (soap->error == SOAP_TAG_MISMATCH) {
      char* recording = nullptr;
      if (soap_in_string(soap, "tt:IncludedRecordings", &recording, "xsd:string")) {
        recordings.push_back(recording);
        continue;
      }
    }
    if (soap->error == SOAP_TAG_MISMATCH && !filter_read &&
        soap_in_string(soap, "tt:RecordingInformationFilter", &a->RecordingInformationFilter,
                       "xsd:string")) {
      filter_read = true;
      continue;
    }
    if (soap->error == SOAP_TAG_MISMATCH)
      soap->error = soap_ignore_element(soap);
    if (soap->error == SOAP_NO_TAG)
      break;
    if (soap->error != SOAP_OK)
      return nullptr;
  }
  if (!sources.empty()) {
    a->IncludedSources =
        static_cast<tt__SourceReference*>(soap_malloc(soap, sources.size() * sizeof(sources[0])));
    if (a->IncludedSources == nullptr)
      return nullptr;
    for (std::size_t i = 0; i < sources.size(); ++i)
      a->IncludedSources[i] = sources[i];
    a->__sizeIncludedSources = static_cast<int>(sources.size());
  }
  if (!recordings.empty()) {
    a->IncludedRecordings =
        static_cast<char**>(soap_malloc(soap, recordings.size() * sizeof(recordings[0])));
    if (a->IncludedRecordings == nullptr)
      return nullptr;
    for (std::size_t i = 0; i < recordings.size(); ++i)
      a->IncludedRecordings[i] = recordings[i];
    a->__sizeIncludedRecordings = static_cast<int>(recordings.size());
  }
  if (soap_element_end_in(soap, tag))
    return nullptr;
  return a;
}
