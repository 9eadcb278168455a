// Request bytes (HTTP and envelope) through the runtime's serve steps, the
// dispatcher, the test service and the event service (in an environment of
// its own).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (tavik::vorlan::testing::RegisterTestService(), true);
  (void)registered;
  static tavik::vorlan::VorlanEnv env(tavik::core::IniFile(), nullptr);
  // The first byte chooses a forwarded or a local request.
  if (size == 0)
    return 0;
  const bool remote = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, remote ? "camera:80" : nullptr, &error);
  return 0;
}
