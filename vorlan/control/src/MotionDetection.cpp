// The MotionDetection service: the grid size, regions and alarm silence of
// the motion-detection manager over SOAP.
#include <string>

#include "MDUtil.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "MotionDetection";
constexpr int kMaxSensitivity = 100;

// The frame of one operation: the command named "MotionDetection:<Op>" over
// the call's request and response; the manager is summoned before the work.
template <class Request, class Response>
class MotionDetectionCommand : public SoapCommand {
 public:
  MotionDetectionCommand(const char* name, struct soap* soap, Request* request, Response* response)
      : SoapCommand(name, soap, kService), request_(request), response_(response) {}

 protected:
  int DoExecute() override {
    MotionDetectionManager& manager = MotionDetectionManager::Get(context.getEnv());
    Work(manager);
    return SOAP_OK;
  }
  virtual void Work(MotionDetectionManager& manager) = 0;

  // The request's asyncId copied into the response (in the request's memory).
  void EchoAsyncId() {
    if (request_ == nullptr || response_ == nullptr || request_->asyncId == nullptr)
      return;
    response_->asyncId = static_cast<int*>(context.MemDup(request_->asyncId, sizeof(int)));
  }

  Request* request_;
  Response* response_;
};

int AlarmState(const MotionDetectionConfiguration& configuration) {
  for (const Region& region : configuration.regions) {
    if (region.alarmEnabled != 0)
      return 1;
  }
  return 0;
}

#define VORLAN_MD_COMMAND(Op)                                                                   \
  class Op##Command                                                                             \
      : public MotionDetectionCommand<MotionDetection__##Op, MotionDetection__##Op##Response> { \
   public:                                                                                      \
    Op##Command(struct soap* soap, MotionDetection__##Op* request,                              \
                MotionDetection__##Op##Response* response)                                      \
        : MotionDetectionCommand("MotionDetection:" #Op, soap, request, response) {}            \
                                                                                                \
   protected:                                                                                   \
    void Work(MotionDetectionManager& manager) override;                                        \
  };

VORLAN_MD_COMMAND(ClearMDRegions)
VORLAN_MD_COMMAND(GetAlarmState)
VORLAN_MD_COMMAND(GetEnabled)
VORLAN_MD_COMMAND(GetGridSize)
VORLAN_MD_COMMAND(GetMDConfiguration)
VORLAN_MD_COMMAND(GetMDRegions)
VORLAN_MD_COMMAND(GetMaxRegions)
VORLAN_MD_COMMAND(GetMaxSensitivity)
VORLAN_MD_COMMAND(SetEnabled)
#undef VORLAN_MD_COMMAND

// Its logger keeps the service's historical spelling.
class SetMDRegionsCommand : public MotionDetectionCommand<MotionDetection__SetMDRegions,
                                                          MotionDetection__SetMDRegionsResponse> {
 public:
  SetMDRegionsCommand(struct soap* soap, MotionDetection__SetMDRegions* request,
                      MotionDetection__SetMDRegionsResponse* response)
      : MotionDetectionCommand("MotionDetection:SetMdRegions", soap, request, response) {}

 protected:
  void Work(MotionDetectionManager& manager) override {
    MDUtil(context, manager).SetRegions(request_ ? request_->regionList : nullptr);
    EchoAsyncId();
  }
};

void ClearMDRegionsCommand::Work(MotionDetectionManager& manager) {
  EchoAsyncId();
  MDUtil(context, manager).ClearRegions();
}

void GetAlarmStateCommand::Work(MotionDetectionManager& manager) {
  response_->alarmState = AlarmState(manager.GetConfiguration());
}

void GetEnabledCommand::Work(MotionDetectionManager& manager) {
  response_->enabled = manager.GetConfiguration().silence ? 0 : 1;
  EchoAsyncId();
}

void GetGridSizeCommand::Work(MotionDetectionManager& manager) {
  const MotionDetectionConfiguration configuration = manager.GetConfiguration();
  response_->rows = configuration.map.GetRows();
  response_->columns = configuration.map.GetColumns();
  EchoAsyncId();
}

void GetMDConfigurationCommand::Work(MotionDetectionManager& manager) {
  const MotionDetectionConfiguration configuration = manager.GetConfiguration();
  auto* config = soap_new_MotionDetection__MDConfig(soap);
  if (config == nullptr)
    throw std::bad_alloc();
  config->rows = configuration.map.GetRows();
  config->columns = configuration.map.GetColumns();
  config->maxSensitivity = kMaxSensitivity;
  config->maxRegions = static_cast<int>(MotionDetectionManager::MaxRegions());
  config->alarmEnabled = AlarmState(configuration);
  response_->mdConfig = config;
}

void GetMDRegionsCommand::Work(MotionDetectionManager& manager) {
  response_->regionList = MDUtil(context, manager).GetRegions();
  EchoAsyncId();
}

void GetMaxRegionsCommand::Work(MotionDetectionManager&) {
  response_->maxRegions = static_cast<int>(MotionDetectionManager::MaxRegions());
  EchoAsyncId();
}

void GetMaxSensitivityCommand::Work(MotionDetectionManager&) {
  response_->maxSensitivity = kMaxSensitivity;
  EchoAsyncId();
}

void SetEnabledCommand::Work(MotionDetectionManager& manager) {
  manager.SetSilence(request_->enabled == 0);
  EchoAsyncId();
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"ClearMDRegions", &soap_serve___MotionDetection__ClearMDRegions},
      {"GetAlarmState", &soap_serve___MotionDetection__GetAlarmState},
      {"GetEnabled", &soap_serve___MotionDetection__GetEnabled},
      {"GetGridSize", &soap_serve___MotionDetection__GetGridSize},
      {"GetMDConfiguration", &soap_serve___MotionDetection__GetMDConfiguration},
      {"GetMDRegions", &soap_serve___MotionDetection__GetMDRegions},
      {"GetMaxRegions", &soap_serve___MotionDetection__GetMaxRegions},
      {"GetMaxSensitivity", &soap_serve___MotionDetection__GetMaxSensitivity},
      {"ResetMDConfiguration", &soap_serve___MotionDetection__ResetMDConfiguration},
      {"SetEnabled", &soap_serve___MotionDetection__SetEnabled},
      {"SetMDConfiguration", &soap_serve___MotionDetection__SetMDConfiguration},
      {"SetMDRegions", &soap_serve___MotionDetection__SetMDRegions},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

// A missing response record cannot be answered; the runtime always passes one.
#define VORLAN_MD_OPERATION(Op, Reset)                                           \
  int __MotionDetection__##Op(struct soap* soap, MotionDetection__##Op* request, \
                              MotionDetection__##Op##Response* response) {       \
    if (response == nullptr)                                                     \
      return soap_receiver_fault(soap, "Missing: response", nullptr);            \
    Reset;                                                                       \
    return Op##Command(soap, request, response).Execute();                       \
  }

VORLAN_MD_OPERATION(ClearMDRegions, response->asyncId = nullptr)
VORLAN_MD_OPERATION(GetAlarmState, response->alarmState = 0)
VORLAN_MD_OPERATION(GetEnabled, response->asyncId = nullptr)
VORLAN_MD_OPERATION(GetGridSize, response->asyncId = nullptr)
VORLAN_MD_OPERATION(GetMDConfiguration, response->mdConfig = nullptr)
VORLAN_MD_OPERATION(GetMDRegions, (response->regionList = nullptr, response->asyncId = nullptr))
VORLAN_MD_OPERATION(GetMaxRegions, response->asyncId = nullptr)
VORLAN_MD_OPERATION(GetMaxSensitivity, response->asyncId = nullptr)
VORLAN_MD_OPERATION(SetMDRegions, response->asyncId = nullptr)
#undef VORLAN_MD_OPERATION

int __MotionDetection__SetEnabled(struct soap* soap, MotionDetection__SetEnabled* request,
                                  MotionDetection__SetEnabledResponse* response) {
  if (response == nullptr)
    return soap_receiver_fault(soap, "Missing: response", nullptr);
  response->asyncId = nullptr;
  if (request == nullptr)
    return soap_sender_fault(soap, "Missing: request", nullptr);
  return SetEnabledCommand(soap, request, response).Execute();
}

int __MotionDetection__ResetMDConfiguration(struct soap* soap,
                                            MotionDetection__ResetMDConfiguration*,
                                            MotionDetection__ResetMDConfigurationResponse*) {
  return NotImplementedFault(soap, "Not implemented");
}

int __MotionDetection__SetMDConfiguration(struct soap* soap, MotionDetection__SetMDConfiguration*,
                                          MotionDetection__SetMDConfigurationResponse*) {
  return NotImplementedFault(soap, "Not implemented");
}
