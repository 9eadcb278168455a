#include "tavik/vorlan/HandleSoapFault.h"

#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/SoapData.h"

namespace tavik::vorlan {

namespace {
const char* NullIfEmpty(const std::string& s) {
  return s.empty() ? nullptr : s.c_str();
}
}  // namespace

HandleSoapFault::HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger,
                                 const IFaultException& e)
    : soap_(soap),
      logger_(logger),
      routine_(e.GetFaultRoutine()),
      prefix_(e.IsSenderFault() ? "Client fault: " : "Server fault: "),
      reason_(e.what()),
      subcode_(NullIfEmpty(e.GetSubcode())),
      secondSubcode_(NullIfEmpty(e.GetSecondSubcode())),
      detail_(e.GetDetail()),
      detailType_(e.GetDetailType()) {}

HandleSoapFault::HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger,
                                 const std::exception& e)
    : soap_(soap),
      logger_(logger),
      routine_(&soap_receiver_fault_subcode),
      prefix_("An exception occurred: "),
      reason_(e.what()),
      subcode_(nullptr),
      secondSubcode_(nullptr) {}

HandleSoapFault::HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger)
    : soap_(soap),
      logger_(logger),
      routine_(&soap_receiver_fault_subcode),
      prefix_("An exception occurred: "),
      reason_("Unknown exception"),
      subcode_(nullptr),
      secondSubcode_(nullptr) {}

int HandleSoapFault::Execute() {
  std::string line = std::string(prefix_) + reason_;
  if (subcode_)
    line.append(" (").append(subcode_).append(")");
  if (secondSubcode_) {
    if (!subcode_)
      line.append(" ()");
    line.append(" (").append(secondSubcode_).append(")");
  }
  if (logger_)
    logger_->Error("%s", line.c_str());

  // The runtime keeps the texts it is given until the reply has been sent,
  // while the exception's texts end with the catch block: copies in the
  // request's memory go in.
  const bool soap12 = soap_->version == 2;
  const char* reason = soap_strdup(soap_, reason_);
  const char* subcode = soap12 && subcode_ ? soap_strdup(soap_, subcode_) : nullptr;
  const int status = routine_(soap_, subcode, reason, nullptr);

  if (soap12 && secondSubcode_) {
    soap_fault(soap_);
    SOAP_ENV__Code* code = soap_->fault->SOAP_ENV__Code;
    if (!code)
      code = soap_->fault->SOAP_ENV__Code = soap_new_SOAP_ENV__Code(soap_);
    if (!code->SOAP_ENV__Subcode)
      code->SOAP_ENV__Subcode = soap_new_SOAP_ENV__Code(soap_);
    SOAP_ENV__Code* first = code->SOAP_ENV__Subcode;
    if (!first->SOAP_ENV__Subcode)
      first->SOAP_ENV__Subcode = soap_new_SOAP_ENV__Code(soap_);
    first->SOAP_ENV__Subcode->SOAP_ENV__Value = soap_strdup(soap_, secondSubcode_);
  }
  if (detail_) {
    soap_fault(soap_);
    SOAP_ENV__Detail* detail = soap_new_SOAP_ENV__Detail(soap_);
    detail->__any = soap_new_xsd__anyType(soap_);
    detail->__any->set(detail_, detailType_);
    soap_->fault->SOAP_ENV__Detail = detail;
  }
  SoapData(soap_).SetWsaFaultTo();
  return status;
}

// The detail goes in as plain text: the runtime's own detail text is not
// taken by this program's detail record.
int NotImplementedFault(struct soap* soap, const char* reason) {
  const int status = soap_receiver_fault(soap, reason, nullptr);
  soap_fault(soap);
  auto* detail = soap_new_SOAP_ENV__Detail(soap);
  detail->__any = soap_new_xsd__anyType(soap);
  detail->__any->text = soap_strdup(soap, "This operation is not implemented");
  if (soap->version == 2)
    soap->fault->SOAP_ENV__Detail = detail;
  else
    soap->fault->detail = detail;
  return status;
}

}  // namespace tavik::vorlan
