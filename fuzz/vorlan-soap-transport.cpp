// Request bytes through the web service's transport as a connection
// delivers them: the header hooks (token, forwarded host and scheme), the
// serve steps, the dispatcher and the test service, the status line and
// challenge of the reply. With the first byte odd, the rest is read as one
// XML element instead (the transport's XML text parser).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

namespace {

using tavik::vorlan::imp::SoapIO;

SoapIO& Transport() {
  static SoapIO* io = [] {
    // No system bus: the security and network services are absent.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vorlan-fuzz-bus", 1);
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kFatal, true);
    tavik::vorlan::testing::RegisterTestService();
    auto* env = new tavik::vorlan::VorlanEnv(tavik::core::IniFile(), nullptr);
    env->ReplaceServiceRegistry(tavik::vorlan::ServiceRegistry::getInst());
    return &env->SummonImpAs<SoapIO>();
  }();
  return *io;
}

constexpr std::size_t kMaxRequest = 32 * 1024;  // well inside a socket's buffer

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxRequest)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    struct soap* soap = soap_new();
    SoapIO::ParseXmlString(soap, rest);
    SoapIO::Destroy(soap, false);
    return 0;
  }
  SoapIO& io = Transport();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return 0;
  if (!rest.empty() && write(pair[0], rest.data(), rest.size()) < 0) {
    close(pair[0]);
    close(pair[1]);
    return 0;
  }
  shutdown(pair[0], SHUT_WR);
  tavik::osa::TcpSocket* socket = nullptr;
  try {
    socket = new tavik::osa::TcpSocket(static_cast<tavik::osa::SOCKET>(pair[1]), 1024, nullptr);
  } catch (...) {
    close(pair[1]);
  }
  if (socket)
    io.ServeConnection(socket);
  // Requests taken over for a later answer are answered and let go now.
  tavik::vorlan::testing::AnswerLaterRequests();
  char reply[4096];
  while (recv(pair[0], reply, sizeof reply, MSG_DONTWAIT) > 0) {
  }
  close(pair[0]);
  return 0;
}
