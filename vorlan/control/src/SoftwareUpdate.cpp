// The SoftwareUpdate service: the module catalog the VMS reads (what the
// camera runs and where its manifest lies) and the start of a firmware
// update, both over the firmware update service and the device description.
#include <string>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/UpdateService.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "SoftwareUpdate";

// Starts the update that a manifest allows, for the camera's own model only
// (compared exactly). Waits for the update service's answer.
class Update : public SoapCommand {
 public:
  Update(struct soap* soap, SoftwareUpdate__Update* request,
         SoftwareUpdate__UpdateResponse* response)
      : SoapCommand("SoftwareUpdate:Update", soap, kService),
        request_(request),
        response_(response) {}

 protected:
  int DoExecute() override {
    const char* model = request_ ? request_->modelName : nullptr;
    if (model == nullptr || context.getDeviceDescription().getModelName() != model)
      throw osa::Exception("Invalid modelName element");
    if (request_->manifestURL == nullptr)
      throw ServerFaultException("Missing: manifestURL");
    if (request_->updateURL == nullptr)
      throw ServerFaultException("Missing: updateURL");
    const bool started =
        context.getUpdateService().BeginUpdate(model, request_->manifestURL, request_->updateURL);
    response_->updating = started ? 1 : 0;
    return SOAP_OK;
  }

 private:
  SoftwareUpdate__Update* request_;
  SoftwareUpdate__UpdateResponse* response_;
};

// The catalog: fixed update policy and platform, the model, the installed
// version and the manifest address as the client reached the camera.
class GetModules : public SoapCommand {
 public:
  GetModules(struct soap* soap, SoftwareUpdate__GetModulesResponse* response)
      : SoapCommand("SoftwareUpdate:GetModules", soap, kService), response_(response) {}

 protected:
  int DoExecute() override {
    SoftwareUpdate__ModuleCatalog* catalog = response_->moduleCatalog;
    if (catalog == nullptr) {
      catalog = static_cast<SoftwareUpdate__ModuleCatalog*>(
          context.AllocInit(sizeof(SoftwareUpdate__ModuleCatalog)));
      response_->moduleCatalog = catalog;
    }
    catalog->modules = nullptr;  // an empty element
    catalog->modelName = context.new_string(context.getDeviceDescription().getModelName());
    catalog->failInterval = 600;
    catalog->forceUpdate = 1;
    catalog->platform = context.new_string("arm");
    catalog->os = context.new_string("Linux");
    UpdateService& updates = context.getUpdateService();
    catalog->resultURL = context.new_string(updates.GetManifestUrl(soap));
    catalog->packageVersion = context.new_string(updates.GetCurrentPackageVersion());
    return SOAP_OK;
  }

 private:
  SoftwareUpdate__GetModulesResponse* response_;
};

[[maybe_unused]] const bool registered =
    RegisterSoapOperation(kService, "Update", &soap_serve___SoftwareUpdate__Update) &&
    RegisterSoapOperation(kService, "GetModules", &soap_serve___SoftwareUpdate__GetModules);

}  // namespace
}  // namespace tavik::vorlan

int __SoftwareUpdate__Update(struct soap* soap, SoftwareUpdate__Update* request,
                             SoftwareUpdate__UpdateResponse* response) {
  return tavik::vorlan::Update(soap, request, response).Execute();
}

int __SoftwareUpdate__GetModules(struct soap* soap, SoftwareUpdate__GetModules*,
                                 SoftwareUpdate__GetModulesResponse* response) {
  return tavik::vorlan::GetModules(soap, response).Execute();
}
