// Reads arbitrary bytes as a VMS service's answer to the camera: the first
// byte picks the operation (GetDevices, DeviceAlive2, DeviceByeBye, Log,
// GetLocation, GetProfileList), the rest is the HTTP answer read by the
// generated reader of that operation. Every answer is either taken or
// refused with an error; nothing is left allocated.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "stdsoap2.h"
#pragma push_macro("WITH_NOGLOBAL")
#undef WITH_NOGLOBAL
#include "envStub.h"
#pragma pop_macro("WITH_NOGLOBAL")
#include "VmsDeviceRegistryProxy.h"
#include "VmsSystemLogProxy.h"
#include "VmsSystemManagerLocatorProxy.h"
#include "VmsVideoAnalyticsProxy.h"

namespace {

template <class Proxy, class Response, class Receive>
void Read(const std::string& answer, Receive receive) {
  Proxy proxy;
  // As the camera's clients read them: a document/literal answer is a tree,
  // its "id" attributes are the profiles' own, never multi-reference ids.
  proxy.soap->imode |= SOAP_XML_TREE;
  std::istringstream in(answer);
  proxy.soap->is = &in;
  Response response;
  (proxy.*receive)(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      Read<Vms::DeviceRegistryProxy, Vms::_DeviceRegistry__GetDevicesResponse>(
          answer, &Vms::DeviceRegistryProxy::recv_GetDevices);
      break;
    case 1:
      Read<Vms::DeviceRegistryProxy, Vms::_DeviceRegistry__DeviceAlive2Response>(
          answer, &Vms::DeviceRegistryProxy::recv_DeviceAlive2);
      break;
    case 2:
      Read<Vms::DeviceRegistryProxy, Vms::_DeviceRegistry__DeviceByeByeResponse>(
          answer, &Vms::DeviceRegistryProxy::recv_DeviceByeBye);
      break;
    case 3:
      Read<Vms::SystemLogProxy, Vms::SystemLog__LogResponseType>(answer,
                                                                 &Vms::SystemLogProxy::recv_Log);
      break;
    case 4:
      Read<Vms::SystemManagerLocatorProxy, Vms::_SystemManagerLocator__GetLocationResponse>(
          answer, &Vms::SystemManagerLocatorProxy::recv_GetLocation);
      break;
    default:
      Read<Vms::VideoAnalyticsProxy, Vms::_VideoAnalytics__GetProfileListResponse>(
          answer, &Vms::VideoAnalyticsProxy::recv_GetProfileList);
      break;
  }
  return 0;
}
