// Reads arbitrary bytes as one GENA request of the front, as the GENA server
// does: parsed, then handled by the subscription manager. Every answer is
// "HTTP/1.0 ..." or none; the table never passes its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "castrel/events/GenaServer.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* manager = new castrel::events::SubscriptionManager(nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavik::inet::HttpRequest request;
  try {
    std::istringstream in(text);
    tavik::inet::HttpParser().Parse(in, request);
  } catch (const std::exception&) {
    return 0;
  }
  tavik::inet::HttpResponse response;
  try {
    manager->HandleRequest("192.0.2.9", request, response);
  } catch (const std::exception&) {
    return 0;
  }
  std::ostringstream wire;
  tavik::inet::HttpFormatter().Format(wire, response);
  if (wire.str().rfind("HTTP/1.0 ", 0) != 0 ||
      manager->GetSubscriptionCount() > castrel::events::SubscriptionManager::kMaxSubscriptions) {
    std::abort();
  }
  return 0;
}
