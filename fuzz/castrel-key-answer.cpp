// Reads arbitrary bytes as the system manager's key registration answer:
// either the manager's URL, a piece of the answer that starts with "http"
// and holds no line feed, or the refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "castrel/events/KeyManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  try {
    const std::string url = castrel::events::KeyManager::ExtractDmUrl(answer);
    if (url.rfind("http", 0) != 0 || url.find('\n') != std::string::npos ||
        answer.find(url) == std::string::npos) {
      std::abort();
    }
  } catch (const std::exception&) {
    // Refused.
  }
  return 0;
}
