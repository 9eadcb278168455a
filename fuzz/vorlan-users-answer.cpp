// The security service's answer to GetUsers (outside input from the bus)
// read by the device service's GetUsers: the whole answer text is the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

namespace {

using namespace tavik;

std::string answer;

class Security : public interfaces::ISecurityProvider {
 public:
  std::string GetUsers() override { return answer; }
};

const std::string& Request() {
  static const std::string request = vorlan::testing::HttpPost(
      "/onvif/device_service",
      R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
      R"( xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body><d:GetUsers/></s:Body>)"
      "</s:Envelope>");
  return request;
}

bool Setup() {
  auto* env = new vorlan::VorlanEnv(core::IniFile(), nullptr);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::ISecurityProvider>>(),
              new vorlan::imp::ProviderImp<interfaces::ISecurityProvider>(new Security()));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  answer.assign(reinterpret_cast<const char*>(data), size);
  int error = 0;
  tavik::vorlan::testing::ServeOne(Request(), nullptr, &error);
  return 0;
}
