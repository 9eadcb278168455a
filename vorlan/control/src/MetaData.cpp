// The MetaData service: the overlay text of the metadata stream.
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/imp/MetaDataImp.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "MetaData";

// SetText and ClearText alike: the request's values to the metadata object.
class SetText : public SoapCommand {
 public:
  SetText(struct soap* soap, const MetaData__SetText* request)
      : SoapCommand("MetaData:SetText", soap, kService), request_(request) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      throw ClientFaultException("Missing: request");
    imp::MetaDataImp::SetText(context.getEnv(), request_->X, request_->Y, request_->TIME,
                              request_->TEXT ? request_->TEXT : "");
    return SOAP_OK;
  }

 private:
  const MetaData__SetText* request_;
};

[[maybe_unused]] const bool registered =
    RegisterSoapOperation(kService, "SetText", &soap_serve___MetaData__SetText) &&
    RegisterSoapOperation(kService, "ClearText", &soap_serve___MetaData__ClearText);

}  // namespace
}  // namespace tavik::vorlan

int __MetaData__SetText(struct soap* soap, MetaData__SetText* request, MetaData__SetTextResponse*) {
  return tavik::vorlan::SetText(soap, request).Execute();
}

int __MetaData__ClearText(struct soap* soap, MetaData__ClearText*, MetaData__ClearTextResponse*) {
  MetaData__SetText cleared{};
  return tavik::vorlan::SetText(soap, &cleared).Execute();
}
